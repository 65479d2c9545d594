// The file layer on POSIX systems: see files.h.
#include "platform/files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/list.h"

std::FILE *open_file(const char *path, const char *mode)
{
    return std::fopen(path, mode);
}

int make_directory(const char *path)
{
    // The process's umask takes bits away from 0777, so under umask 022 the directory gets mode
    // 0755.
    return mkdir(path, 0777);
}

int remove_directory(const char *path)
{
    return rmdir(path);
}

int remove_file(const char *path)
{
    return unlink(path);
}

bool is_directory(const char *path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a directory counts as one; exists uses lstat and
    // sees the link itself.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const char *path)
{
    struct stat st {};
    return lstat(path, &st) == 0;
}

long long modified(const char *path)
{
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
}

int set_modified(const char *path, long long second)
{
    timespec times[2] = {{static_cast<time_t>(second), 0}, {static_cast<time_t>(second), 0}};
    return utimensat(AT_FDCWD, path, times, 0);
}

int set_file_modified(std::FILE *file, long long second)
{
    // Access time first, then modification time. Bytes still in the stream's buffer move the
    // modification time again when they are written, so flush before this call.
    timespec times[2] = {{static_cast<time_t>(second), 0}, {static_cast<time_t>(second), 0}};
    return futimens(fileno(file), times);
}

int rename_new(const char *from, const char *to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean that the flag or the call is unsupported; others, EEXIST among
    // them, go to the caller with errno as it is.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system that cannot rename without replacing (some FUSE ones):
    // the check and the rename are then two steps.
    if (exists(to)) {
        errno = EEXIST;
        return -1;
    }
    // A plain rename would replace a file or an empty directory at to, hence the check before it.
    return std::rename(from, to);
}

int replace_file(const char *from, const char *to)
{
    return std::rename(from, to);
}

const char *error_text(int error)
{
    return std::strerror(error);
}

char *from_console_encoding(const char * /*text*/, char * /*encoding*/, size_t /*room*/)
{
    // With nullptr, as_utf8 keeps the list's bytes unchanged and reports them as "bytes, not
    // UTF-8".
    return nullptr;
}

char **utf8_arguments(int & /*argc*/, char **argv, const char *const * /*commands*/)
{
    return argv;
}

void list_directory(const char *dir, void (*each)(const char *name, void *context), void *context)
{
    DIR *listing = opendir(dir);
    if (listing == nullptr) failf("cannot read the directory %s: %s", dir, error_text(errno));
    list<char> names{};
    for (;;) {
        errno = 0;  // readdir sets it only where it fails
        const dirent *entry = readdir(listing);
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            pack_name(names, entry->d_name);
    }
    // Saved before closedir can change errno; 0 here means that the listing reached its end.
    int error = errno;
    (void)closedir(listing);
    if (error != 0) failf("cannot read the directory %s: %s", dir, error_text(error));
    // The callbacks run once the directory is read and closed, so they may add or remove entries
    // without disturbing the listing.
    hand_out(names, each, context);
}

bool separator(char c)
{
    return c == '/';
}

// Opens the regular file at path for reading; fails naming it otherwise.
int open_regular(const char *path, const char *what)
{
    // Not blocking, so that a FIFO is refused rather than waited on.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // fstat asks about the open descriptor, not the path, so the file checked is the one that will
    // be read.
    bool opened = fd >= 0 && fstat(fd, &st) == 0;
    return regular_or_fail(fd, path, opened ? static_cast<unsigned>(st.st_mode & S_IFMT) : 0, what);
}

std::FILE *create_regular(const char *path, const char *what)
{
    // There is no O_TRUNC: the file is emptied only after fstat has shown it to be regular.
    int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st {};
    int error = errno;
    if (fd < 0 && error == ENXIO) error = 0;  // a FIFO that nobody reads
    bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // An error of 0 selects the "not a regular file" message below, as for /dev/null, which opens
    // without trouble.
    if (fd >= 0 && !regular) error = 0;
    // O_NONBLOCK was needed only for the open, so it is cleared before the stream is made.
    if (regular && (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        error = errno;
        regular = false;
    }
    // On success the stream owns fd, and fclose closes it; on failure fd is still open and is
    // closed below.
    std::FILE *file = regular ? fdopen(fd, "wb") : nullptr;
    if (file != nullptr) return file;
    if (regular) error = errno;
    if (fd >= 0) (void)close(fd);
    if (error == 0) failf("%s is not a regular file (a device or a FIFO), so not %s", path, what);
    failf("cannot write %s: %s", path, error_text(error));
}

char *path_argument(char *arg)
{
    return arg;
}

int print(std::FILE *stream, const char *format, ...)  // NOLINT(cert-dcl50-cpp)
{
    va_list args;
    va_start(args, format);
    int rc = std::vfprintf(stream, format, args);
    va_end(args);
    return rc;
}
