// What the file layer's two platforms share: see files.h.
#include "platform/files.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "platform/list.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// A printf-like message, its arguments checked by the format attribute.
void failf(const char *format, ...)  // NOLINT(cert-dcl50-cpp)
{
    // A message longer than this buffer is cut by vsnprintf, not refused.
    static char message[8192];
    va_list args;
    va_start(args, format);
    (void)std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    fail(message);
}

// vsnprintf returns the length the whole path needs, without its '\0', so a length equal to size
// already means a cut path: a buffer of 16 takes 15 characters and fails at 16.
void join_path(char *buffer, size_t size, const char *format, ...)  // NOLINT(cert-dcl50-cpp)
{
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (length < 0 || static_cast<size_t>(length) >= size) failf("the path %.64s... is too long", buffer);
}

// Seconds on a clock that is never set back; its zero is arbitrary, so only the difference of two
// calls means something.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool is_terminal(std::FILE *stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

int regular_or_fail(int fd, const char *path, unsigned kind, const char *what)
{
    int error = errno;
    if (kind == S_IFREG) return fd;
    if (fd >= 0) (void)close(fd);
    if (kind != 0) error = kind == S_IFDIR ? EISDIR : 0;
    if (error == ENOENT) failf("%s is missing", path);
    if (error == EISDIR) failf("%s is a directory, not %s", path, what);
    if (error == 0) failf("%s is not a regular file (a device or a FIFO), so not %s", path, what);
    failf("cannot read %s: %s", path, error_text(error));
}

void pack_name(list<char> &names, const char *name)
{
    size_t length = std::strlen(name);
    for (size_t k = 0; k <= length; k++) push(names, name[k]);  // with its '\0'
}

// qsort's order of two names: as text (bytes).
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): qsort fixes the order
static int by_name(const void *a, const void *b)
{
    return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

void hand_out(list<char> &names, void (*each)(const char *name, void *context), void *context)
{
    list<const char *> sorted{};
    for (size_t at = 0; at < names.size; at += std::strlen(names.items + at) + 1)
        push(sorted, static_cast<const char *>(names.items + at));
    if (sorted.size > 1) std::qsort(sorted.items, sorted.size, sizeof(const char *), by_name);
    for (const char *name : sorted) each(name, context);
    release(sorted);
    release(names);
}

// The length of path without its trailing separators; the first character always stays, so "/"
// gives 1, as "a//" does.
size_t trimmed(const char *path)
{
    size_t length = std::strlen(path);
    while (length > 1 && separator(path[length - 1])) length--;
    return length;
}

size_t read_small(const char *path, char *text, size_t room, const char *what)
{
    int fd = open_regular(path, what);
    size_t size = 0;
    for (;;) {
        char extra = 0;
        char *into = size < room ? text + size : &extra;  // one byte more tells a larger file
        auto got = read(fd, into, static_cast<unsigned>(size < room ? room - size : 1));
        int error = errno;
        if (got <= 0 || size + static_cast<size_t>(got) > room) (void)close(fd);
        if (got < 0) failf("cannot read %s: %s", path, error_text(error));
        if (got == 0) return size;
        size += static_cast<size_t>(got);
        if (size > room)
            failf("%s is larger than %s can be (%d bytes at most)", path, what, static_cast<int>(room));
    }
}

// The lists read, whose lines are the program's places until it ends.
static list<char *> lists;

// The length of the UTF-8 sequence at c, 1 to 4 bytes; 0 where there is
// none: a lead byte and its continuation bytes, the shortest form of a code
// point that is not a surrogate.
static int utf8_length(const unsigned char *c)
{
    if (*c < 0x80) return 1;
    int more = *c < 0xc2 ? 0 : *c < 0xe0 ? 1 : *c < 0xf0 ? 2 : *c < 0xf5 ? 3 : 0;
    unsigned point = *c & (0x3fU >> more);
    for (int k = 1; k <= more; k++) {
        if ((c[k] & 0xc0) != 0x80) return 0;
        point = point << 6 | (c[k] & 0x3fU);
    }
    static const unsigned lowest[] = {0x110000, 0x80, 0x800, 0x10000};  // none for no sequence
    bool surrogate = point >= 0xd800 && point < 0xe000;
    return point >= lowest[more] && point <= 0x10ffff && !surrogate ? more + 1 : 0;
}

// Whether text is UTF-8.
static bool is_utf8(const char *text)
{
    for (const auto *c = reinterpret_cast<const unsigned char *>(text); *c != 0;) {
        int length = utf8_length(c);
        if (length == 0) return false;
        c += length;
    }
    return true;
}

// lines, a list's text, after its byte order mark and in UTF-8: as it is
// where it has the mark or is UTF-8, else from the console's encoding;
// returns what it was read as.
static const char *as_utf8(char *&lines)
{
    static char encoding[64];
    bool bom = std::strncmp(lines, "\xef\xbb\xbf", 3) == 0;
    if (bom) lines += 3;
    if (bom || is_utf8(lines)) return "UTF-8";
    char *converted = from_console_encoding(lines, encoding, sizeof encoding);
    if (converted == nullptr) return "bytes, not UTF-8";
    push(lists, lines = converted);
    return encoding;
}

// The whole regular file at path, in malloc's memory kept in lists, ended by
// a '\0'; its size in size.
static char *read_whole(const char *path, size_t &size, const char *what)
{
    int fd = open_regular(path, what);
    size_t room = 4096;
    char *text = static_cast<char *>(std::malloc(room));
    size = 0;
    for (;;) {
        if (text == nullptr) fail(error_text(ENOMEM));
        auto got = read(fd, text + size, static_cast<unsigned>(room - size - 1));
        int error = errno;
        if (got < 0) {
            (void)close(fd);
            failf("cannot read %s: %s", path, error_text(error));
        }
        if (got == 0) break;
        size += static_cast<size_t>(got);
        if (size + 1 == room) text = static_cast<char *>(std::realloc(text, room *= 2));
    }
    (void)close(fd);
    text[size] = '\0';
    push(lists, text);
    return text;
}

void each_line(const char *path, const char *what,
               void (*each)(char *line, int number, const char *encoding, void *context), void *context)
{
    size_t size = 0;
    char *text = read_whole(path, size, what);
    if (size >= 2 && ((text[0] == '\xff' && text[1] == '\xfe') || (text[0] == '\xfe' && text[1] == '\xff')))
        failf("%s is UTF-16 (PowerShell's > and Out-File write it so): save it as UTF-8", path);
    if (std::memchr(text, '\0', size) != nullptr) failf("%s is not %s: it holds a NUL byte", path, what);
    char *line = text;
    const char *encoding = as_utf8(line);
    for (int number = 1; *line != '\0'; number++) {
        char *end = std::strchr(line, '\n');
        char *next = end != nullptr ? end + 1 : line + std::strlen(line);
        if (end == nullptr) end = next;
        if (end > line && end[-1] == '\r') end--;
        *end = '\0';
        if (*line != '\0') each(line, number, encoding, context);
        line = next;
    }
}

// A place of a list, for each_place: it must be there.
struct listed_places {
    const char *path;
    void (*each)(char *place, void *context);
    void *context;
};

static void listed_place(char *place, int number, const char *encoding, void *context)
{
    const auto &l = *static_cast<listed_places *>(context);
    if (!exists(place)) failf("%s, line %d (read as %s): %s is missing", l.path, number, encoding, place);
    l.each(place, l.context);
}

void each_place(char *arg, void (*each)(char *place, void *context), void *context)
{
    if (arg[0] != '@' || arg[1] == '\0') return each(arg, context);
    listed_places l{arg + 1, each, context};
    each_line(arg + 1, "a list of places", listed_place, &l);
}

// The spans admit only digits and one point, so signs, spaces and the exponents or hex that strtod
// takes are refused. "1.5" gives digits 1, fraction 1, length 3; "1e3" stops at length 1, before
// the 'e', and fails. ".5" and "5." pass, "." does not.
double decimal_argument(const char *option, const char *text, double low, double high, const char *unit)
{
    size_t digits = std::strspn(text, "0123456789");
    size_t fraction = text[digits] == '.' ? std::strspn(text + digits + 1, "0123456789") : 0;
    size_t length = digits + (text[digits] == '.' ? 1 + fraction : 0);
    double value = std::strtod(text, nullptr);
    if (digits + fraction == 0 || text[length] != '\0' || length > 12 || !(value >= low) || value > high)
        failf("%s %s: not a decimal number of %s from %.10g to %.10g", option, text, unit, low, high);
    return value;
}
