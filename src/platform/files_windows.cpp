// The file layer on Windows: UTF-8 names as wide ones; see files.h.
#include "platform/files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <windows.h>

#include "platform/list.h"

enum { WIDE_PATH = 32768 };

// path as a wide string, in one of two buffers (a rename needs both).
static wchar_t *wide(const char *path, int slot)
{
    static wchar_t buffers[2][WIDE_PATH];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, buffers[slot], WIDE_PATH) == 0) {
        errno = EINVAL;
        return nullptr;
    }
    return buffers[slot];
}

static char *narrow(const wchar_t *text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    char *result = size > 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(size))) : nullptr;
    if (result == nullptr || WideCharToMultiByte(CP_UTF8, 0, text, -1, result, size, nullptr, nullptr) == 0)
        fail(error_text(ENOMEM));
    return result;
}

// errno for the Windows error code of a file call that failed: EBUSY where
// another program holds the file, else fallback.
static int file_errno(unsigned long code, int fallback)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ? EBUSY : fallback;
}

const char *error_text(int error)
{
    return error == EBUSY ? "it is used by another program" : std::strerror(error);
}

std::FILE *open_file(const char *path, const char *mode)
{
    wchar_t wide_mode[8];
    size_t k = 0;
    for (; mode[k] != '\0' && k + 1 < sizeof wide_mode / sizeof *wide_mode; k++)
        wide_mode[k] = static_cast<wchar_t>(mode[k]);
    wide_mode[k] = L'\0';
    wchar_t *name = wide(path, 0);
    std::FILE *file = name == nullptr ? nullptr : _wfopen(name, wide_mode);
    if (name != nullptr && file == nullptr) errno = file_errno(_doserrno, errno);
    return file;
}

int make_directory(const char *path)
{
    wchar_t *name = wide(path, 0);
    return name == nullptr ? -1 : _wmkdir(name);
}

int remove_directory(const char *path)
{
    wchar_t *name = wide(path, 0);
    return name == nullptr ? -1 : _wrmdir(name);
}

int remove_file(const char *path)
{
    wchar_t *name = wide(path, 0);
    int rc = name == nullptr ? -1 : _wremove(name);
    if (name != nullptr && rc != 0) errno = file_errno(_doserrno, errno);
    return rc;
}

static int status(const char *path, struct _stat64 &st)
{
    wchar_t *name = wide(path, 0);
    return name == nullptr ? -1 : _wstat64(name, &st);
}

bool is_directory(const char *path)
{
    struct _stat64 st {};
    return status(path, st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

bool exists(const char *path)
{
    struct _stat64 st {};
    return status(path, st) == 0;
}

long long modified(const char *path)
{
    struct _stat64 st {};
    return status(path, st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
}

int set_modified(const char *path, long long second)
{
    wchar_t *name = wide(path, 0);
    HANDLE handle = name == nullptr
                        ? INVALID_HANDLE_VALUE
                        : CreateFileW(name, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (name != nullptr) errno = file_errno(GetLastError(), EACCES);
        return -1;
    }
    // FILETIME counts 100 ns from 1601.
    unsigned long long ticks = (static_cast<unsigned long long>(second) + 11644473600ULL) * 10000000ULL;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    bool set = SetFileTime(handle, nullptr, &time, &time) != 0;
    bool closed = CloseHandle(handle) != 0;
    if (set && closed) return 0;
    errno = EIO;
    return -1;
}

int set_file_modified(std::FILE *file, long long second)
{
    __utimbuf64 times{second, second};
    return _futime64(_fileno(file), &times);
}

int rename_new(const char *from, const char *to)
{
    wchar_t *old_name = wide(from, 0);
    wchar_t *new_name = wide(to, 1);
    if (old_name == nullptr || new_name == nullptr) return -1;
    // Without MOVEFILE_REPLACE_EXISTING nothing at to is replaced.
    if (MoveFileExW(old_name, new_name, 0) != 0) return 0;
    DWORD error = GetLastError();
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS      ? EEXIST
            : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
            : error == ERROR_ACCESS_DENIED                                   ? EACCES
                                                                             : file_errno(error, EIO);
    return -1;
}

int replace_file(const char *from, const char *to)
{
    wchar_t *old_name = wide(from, 0);
    wchar_t *new_name = wide(to, 1);
    if (old_name == nullptr || new_name == nullptr) return -1;
    if (MoveFileExW(old_name, new_name, MOVEFILE_REPLACE_EXISTING) != 0) return 0;
    DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED ? EACCES : file_errno(error, EIO);
    return -1;
}

// The program's name as the C runtime takes it: msvcrt's from a quote to
// the next one, or up to a space or any control character; UCRT's with
// quotes anywhere, up to a space or a tab outside them.
static const wchar_t *program_name(const wchar_t *c, wchar_t *&out)
{
#ifdef _UCRT
    for (bool quoted = false; *c != L'\0' && (quoted || (*c != L' ' && *c != L'\t')); c++)
        if (*c == L'"')
            quoted = !quoted;
        else
            *out++ = *c;
#else
    if (*c == L'"') {
        while (*++c != L'"' && *c != L'\0') *out++ = *c;
        if (*c == L'"') c++;
    } else {
        for (; *c > L' '; c++) *out++ = *c;
    }
#endif
    *out++ = L'\0';
    return c;
}

// One argument by the C runtime's rules: 2n backslashes and a quote are n
// backslashes and the quote's toggle, 2n+1 and a quote n and a '"'; "" inside
// quotes is a '"' and the quotes go on (UCRT, and msvcrt as wine and
// today's Windows have it). A path's argument (paths) takes cmd's "C:\dir\"
// as the user means it: inside quotes, backslashes and a quote before a
// space, a tab or the end are those backslashes and the closing quote (no
// name on Windows holds a '"'), wherever the argument stands.
static const wchar_t *argument(const wchar_t *c, wchar_t *&out, bool paths)
{
    for (bool quoted = false;;) {
        size_t slashes = 0;
        while (*c == L'\\') c++, slashes++;
        bool copy = true;
        if (*c == L'"' && paths && quoted && slashes % 2 == 1 &&
            (c[1] == L' ' || c[1] == L'\t' || c[1] == L'\0')) {
            copy = false;
            quoted = false;
        } else if (*c == L'"') {
            if (slashes % 2 == 0) {
                if (quoted && c[1] == L'"') {
                    c++;
                } else {
                    copy = false;
                    quoted = !quoted;
                }
            }
            slashes /= 2;
        }
        for (; slashes > 0; slashes--) *out++ = L'\\';
        if (*c == L'\0' || (!quoted && (*c == L' ' || *c == L'\t'))) break;
        if (copy) *out++ = *c;
        c++;
    }
    *out++ = L'\0';
    return c;
}

// The console's code page, in which cmd writes what it sends to a file; the
// OEM one, its default, where the program has no console.
char *from_console_encoding(const char *text, char *encoding, size_t room)
{
    UINT page = GetConsoleOutputCP();
    if (page == 0) page = GetOEMCP();
    int size = MultiByteToWideChar(page, 0, text, -1, nullptr, 0);
    if (size <= 0) return nullptr;
    auto *wide_text = static_cast<wchar_t *>(std::malloc(static_cast<size_t>(size) * sizeof(wchar_t)));
    if (wide_text == nullptr) fail(error_text(ENOMEM));
    (void)MultiByteToWideChar(page, 0, text, -1, wide_text, size);
    char *result = narrow(wide_text);
    std::free(wide_text);
    (void)std::snprintf(encoding, room, "code page %u", page);
    return result;
}

// Whether the wide argument word is one of the options named in commands,
// or (with_value) one of them with its "=VALUE".
static bool command_option(const wchar_t *word, const char *const *commands, bool with_value)
{
    for (; commands != nullptr && *commands != nullptr; commands++) {
        size_t k = 0;
        while ((*commands)[k] != '\0' && word[k] == static_cast<wchar_t>((*commands)[k])) k++;
        if ((*commands)[k] == '\0' && (with_value ? word[k] == L'=' : word[k] == L'\0')) return true;
    }
    return false;
}

// The wide command line split as the C runtime splits it, in UTF-8: the
// ANSI argv would lose every letter outside the code page. Every argument
// but a command (the value of an option in commands) is split as a path.
char **utf8_arguments(int &argc, char **argv, const char *const *commands)
{
    const wchar_t *line = GetCommandLineW();
    size_t length = std::wcslen(line);
    auto *text = static_cast<wchar_t *>(std::malloc((length + 2) * sizeof(wchar_t)));
    auto **words = static_cast<wchar_t **>(std::malloc((length / 2 + 2) * sizeof(wchar_t *)));
    if (text == nullptr || words == nullptr) fail(error_text(ENOMEM));
    wchar_t *out = text;
    size_t count = 0;
    words[count++] = out;
    const wchar_t *c = program_name(line, out);
    for (;;) {
        while (*c == L' ' || *c == L'\t') c++;
        if (*c == L'\0') break;
        wchar_t *word = out;
        bool command = command_option(words[count - 1], commands, false);
        const wchar_t *next = argument(c, out, !command);
        if (!command && command_option(word, commands, true)) {
            out = word;
            next = argument(c, out, false);
        }
        words[count++] = word;
        c = next;
    }
    char **result = static_cast<char **>(std::calloc(count + 1, sizeof *result));
    if (result == nullptr) fail(error_text(ENOMEM));
    for (size_t k = 0; k < count; k++) result[k] = narrow(words[k]);
    std::free(words);
    std::free(text);
    (void)argv;
    argc = static_cast<int>(count);
    return result;
}

void list_directory(const char *dir, void (*each)(const char *name, void *context), void *context)
{
    char pattern[WIDE_PATH];
    // A backslash, which a \\?\ path needs (it takes no '/'), once.
    size_t length = std::strlen(dir);
    join_path(pattern, sizeof pattern, "%s%s*", dir, length > 0 && separator(dir[length - 1]) ? "" : "\\");
    wchar_t *name = wide(pattern, 0);
    struct _wfinddata64_t found {};
    intptr_t search = name == nullptr ? -1 : _wfindfirst64(name, &found);
    list<char> names{};
    // ENOENT is an empty drive's root, which has no "." either, or no directory at all.
    int error = errno;
    if (search == -1 && (error != ENOENT || !is_directory(dir)))
        failf("cannot read the directory %s: %s", dir, error_text(error));
    for (int more = search == -1 ? -1 : 0; more == 0; more = _wfindnext64(search, &found))
        if (std::wcscmp(found.name, L".") != 0 && std::wcscmp(found.name, L"..") != 0) {
            char *copy = narrow(found.name);
            pack_name(names, copy);
            std::free(copy);
        }
    if (search != -1) (void)_findclose(search);
    hand_out(names, each, context);
}

bool separator(char c)
{
    return c == '/' || c == '\\';
}

// Opens the regular file at path for reading; fails naming it otherwise.
int open_regular(const char *path, const char *what)
{
    wchar_t *name = wide(path, 0);
    int fd = name == nullptr ? -1 : _wopen(name, _O_RDONLY | _O_BINARY);
    if (name != nullptr && fd < 0) errno = file_errno(_doserrno, errno);
    struct _stat64 st {};
    bool opened = fd >= 0 && _fstat64(fd, &st) == 0;
    if (fd < 0 && errno == EACCES && is_directory(path)) errno = EISDIR;  // Windows' word for it
    return regular_or_fail(fd, path, opened ? static_cast<unsigned>(st.st_mode & S_IFMT) : 0, what);
}

std::FILE *create_regular(const char *path, const char * /*what*/)
{
    std::FILE *file = open_file(path, "wb");
    if (file == nullptr) failf("cannot write %s: %s", path, error_text(errno));
    return file;
}

// No name on Windows holds a '"': one at the end is the backslash that
// "...\" gave up to the quote after it.
char *path_argument(char *arg)
{
    size_t length = std::strlen(arg);
    if (length > 0 && arg[length - 1] == '"') arg[length - 1] = '\\';
    return arg;
}

// The console behind stream, or nullptr where it is a file or a pipe.
static HANDLE console(std::FILE *stream)
{
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

int print(std::FILE *stream, const char *format, ...)  // NOLINT(cert-dcl50-cpp)
{
    va_list args;
    va_start(args, format);
    HANDLE screen = console(stream);
    if (screen == nullptr) {
        int rc = std::vfprintf(stream, format, args);
        va_end(args);
        return rc;
    }
    static char text[16384];
    static wchar_t wide_text[16384];
    int size = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (size < 0) return size;
    if (std::fflush(stream) != 0) return -1;  // what the stream holds goes first
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide_text, sizeof wide_text / sizeof *wide_text);
    DWORD written = 0;
    if (length <= 1) return length == 1 ? 0 : -1;
    return WriteConsoleW(screen, wide_text, static_cast<DWORD>(length - 1), &written, nullptr) ? size : -1;
}
