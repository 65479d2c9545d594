// Staging: see staging.h.
#include "store/staging.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/list.h"
#include "store/runs.h"

namespace {

enum step_kind : unsigned char { MADE_DIRECTORY, MADE_FILE, RENAMED, REMOVED_DIRECTORY, UNDO };

// The kind decides which fields are set: path is null for UNDO, to is set for RENAMED alone, undo
// for UNDO alone.
struct step {
    step_kind kind;
    char *path;  // what it made or removed; a rename's source
    char *to;    // a rename's target
    void (*undo)();
};

list<step> steps;

void record(step_kind kind, const char *path, const char *to = nullptr, void (*undo)() = nullptr)
{
    // The step owns copies, as a caller's buffer may change before unstage needs the names.
    push(steps, step{kind, path != nullptr ? copy_text(path) : nullptr,
                     to != nullptr ? copy_text(to) : nullptr, undo});
}

}  // namespace

int stage_directory(const char *path)
{
    int made = make_directory(path);
    // A directory that was already there is not recorded, so unstage leaves it alone.
    if (made == 0) record(MADE_DIRECTORY, path);
    return made;
}

std::FILE *stage_file(const char *path, const char *mode)
{
    record(MADE_FILE, path);  // even where the open fails: it may have made the file
    return open_file(path, mode);
}

int stage_rename(const char *from, const char *to)
{
    int renamed = rename_new(from, to);
    if (renamed == 0) record(RENAMED, from, to);
    return renamed;
}

int stage_removal(const char *path)
{
    int removed = remove_directory(path);
    if (removed == 0) record(REMOVED_DIRECTORY, path);
    return removed;
}

void stage_undo(void (*undo)())
{
    // The function gets no arguments, so it must find by itself what to restore.
    record(UNDO, nullptr, nullptr, undo);
}

void unstage()
{
    // Backwards, as later steps rest on earlier ones: with x.partial made, x.partial/f written and
    // x.partial renamed to x, the rename must go back first for f's recorded path to hold again,
    // and f must go before its directory.
    for (size_t k = steps.size; k-- > 0;) {
        const step &s = steps.items[k];
        switch (s.kind) {
        case MADE_DIRECTORY:
            (void)remove_directory(s.path);
            break;
        case MADE_FILE:
            (void)remove_file(s.path);
            break;
        case RENAMED:
            (void)rename_new(s.to, s.path);
            break;
        case REMOVED_DIRECTORY:
            (void)make_directory(s.path);
            break;
        case UNDO:
            s.undo();
            break;
        }
    }
    staged_done();
}

void staged_done()
{
    for (step &s : steps) {
        // Fields that a kind leaves null are fine here: free ignores null.
        std::free(s.path);
        std::free(s.to);
    }
    release(steps);
}
