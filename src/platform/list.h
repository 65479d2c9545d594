// A growing array of plain structs, in malloc's memory: std::vector would
// bring in, through its length_error, parts of the static C++ runtime that
// need a newer C library. Running out of memory fails (files.h).
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

template <typename T> struct list {
    T *items;
    size_t size;
    size_t room;
};

template <typename T> void push(list<T> &l, const T &item)
{
    if (l.size == l.room) {
        size_t room = l.room == 0 ? 16 : 2 * l.room;
        void *more = std::realloc(l.items, room * sizeof(T));
        if (more == nullptr) fail(std::strerror(ENOMEM));
        l.items = static_cast<T *>(more);
        l.room = room;
    }
    l.items[l.size++] = item;
}

// size copies of item.
template <typename T> void fill(list<T> &l, size_t size, const T &item)
{
    l.size = 0;
    for (size_t k = 0; k < size; k++) push(l, item);
}

template <typename T> T *begin(const list<T> &l)
{
    return l.items;
}

template <typename T> T *end(const list<T> &l)
{
    return l.items + l.size;
}

template <typename T> void release(list<T> &l)
{
    std::free(l.items);
    l = list<T>{};
}
