// The file system and the command line, with UTF-8 names on every platform
// (wide names underneath on Windows), and the one way the programs fail.
// One file per platform implements it (files_posix.cpp, files_windows.cpp);
// files.cpp holds what both share.
#pragma once

#include <cstddef>
#include <cstdio>

template <typename T> struct list;  // list.h

// The longest path that the programs make, in bytes, with its '\0'; and the
// longest directory that they take as an argument, which leaves room for what
// they add below it (OUT.partial/data/secret/NN.ans and the like).
enum { PATH = 4096, ARGUMENT_PATH = PATH - 64 };

// Prints "PROGRAM: " and the message in one line on standard error, undoes
// what the program has begun and exits; each program defines it.
[[noreturn]] void fail(const char *message);
// fail with a message formatted as printf's.
[[noreturn]] void failf(const char *format, ...)  // NOLINT(cert-dcl50-cpp)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Formats a path as printf does into buffer (size bytes: PATH, the longest
// path taken); fails naming its start where it does not fit.
void join_path(char *buffer, size_t size, const char *format, ...)  // NOLINT(cert-dcl50-cpp)
#ifdef __GNUC__
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Each returns what its C or POSIX namesake returns, with errno set.
std::FILE *open_file(const char *path, const char *mode);
int make_directory(const char *path);
int remove_directory(const char *path);
int remove_file(const char *path);
bool is_directory(const char *path);
bool exists(const char *path);  // anything of that name, a dangling link too
// Renames from to to, never replacing anything that is at to (not even an
// empty directory); 0 or -1 with errno EEXIST where to is there.
int rename_new(const char *from, const char *to);
// Renames from to to, replacing a file at to in one step; 0 or -1.
int replace_file(const char *from, const char *to);
// The modification time of path in seconds, or -1.
long long modified(const char *path);
// Sets the modification (and access) time of the file or directory at
// path, or of the file open at file, to second; 0 or -1 with errno set.
int set_modified(const char *path, long long second);
int set_file_modified(std::FILE *file, long long second);

// Opens the regular file at path for reading and returns its descriptor;
// fails naming it when it is missing or not a regular file (a directory, a
// FIFO, a device). what names the kind of file for the messages ("a case").
int open_regular(const char *path, const char *what);

// Opens the file at path for writing, emptied, where it is a regular file
// or nothing (then made); fails naming it otherwise (a FIFO is refused, not
// waited on). What is written later goes to that file, whatever then takes
// its name. what names the kind of file for the messages.
std::FILE *create_regular(const char *path, const char *what);

// Reads the regular file at path whole into room bytes at text and returns
// its size; fails as open_regular does, and where it is larger than room.
size_t read_small(const char *path, char *text, size_t room, const char *what);

// Calls each(name, context) for the names in the directory dir, sorted as
// text (bytes); "." and ".." are left out. Fails naming dir where it cannot
// be read.
void list_directory(const char *dir, void (*each)(const char *name, void *context), void *context);

// Whether c separates a path's parts: '/', and on Windows '\\' too.
bool separator(char c);
// The length of path without its trailing separators (DIR/ names DIR; "/" stays).
size_t trimmed(const char *path);

// Calls each(place, context) for the place argument arg: arg itself, or for
// "@FILE" each line of FILE, as GCC and javac read their response files: one
// place a line, in UTF-8 with or without a byte order mark, LF or CR LF line
// ends, empty lines skipped, each place as it is written there (a relative one
// relative to the working directory, as raycases-check's picks name them).
// A FILE that is not UTF-8 is read as the platform's console writes it (on
// Windows cmd's "dir /b > FILE" writes the console's code page). Fails naming
// FILE where it cannot be read, or is UTF-16; and naming FILE's line and the
// encoding read where a place that it lists is missing.
void each_place(char *arg, void (*each)(char *place, void *context), void *context);

// Each line of the list at path as each_place reads it (what names the
// list in the messages: "a list of places"), with its number from 1 and the
// encoding read, in UTF-8.
void each_line(const char *path, const char *what,
               void (*each)(char *line, int number, const char *encoding, void *context), void *context);

// For each_place: text, which is not UTF-8, as UTF-8 (in malloc's memory)
// from the encoding that the console writes, with that encoding's name in
// encoding; nullptr where names are bytes, as on Linux.
char *from_console_encoding(const char *text, char *encoding, size_t room);

// The command line's arguments in UTF-8: on Windows from the wide command
// line, elsewhere argv as it is. On Windows a quoted path that ends in a
// backslash ("C:\cases\") is that path wherever it stands, except in the
// values of the options that commands names (nullptr-terminated, or nullptr
// for none), which are commands and split as the C runtime splits them.
// argc becomes the count of the arguments returned: on Windows it can differ
// from the C runtime's, which reads "C:\cases\" rest as one argument.
char **utf8_arguments(int &argc, char **argv, const char *const *commands = nullptr);

// The value of option, text: a decimal number (digits with at most one point
// among them) from low to high; fails naming both, and unit, where it is not.
double decimal_argument(const char *option, const char *text, double low, double high, const char *unit);

// A path argument as the user meant it. On Windows, where a quoted path
// that ends in a backslash ("C:\cases\") reaches the program with a '"' at
// its end (the C runtime's \" rule), that '"' is taken as the backslash it
// was; elsewhere the argument as it is.
char *path_argument(char *arg);

// The separator that the programs' messages join paths with: '\\' on Windows;
// and the quote that makes one argument of words in the platform's shell:
// cmd's and PowerShell's double quote on Windows, elsewhere sh's single quote.
#ifdef _WIN32
#define SEP "\\"
#define QUOTE "\""
#else
#define SEP "/"
#define QUOTE "'"
#endif

// fprintf of UTF-8 text: on a Windows console through WriteConsoleW, so
// that every letter shows as it is; elsewhere fprintf itself.
int print(std::FILE *stream, const char *format, ...)  // NOLINT(cert-dcl50-cpp)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The message of the errno value error, as strerror says it; on Windows
// EBUSY, which the file layer sets where another program holds the file
// (a sharing or lock violation), is "it is used by another program".
const char *error_text(int error);

// Seconds of a steady clock (CLOCK_MONOTONIC on Linux), for durations.
double now();

// Whether the stream is a terminal (a console on Windows).
bool is_terminal(std::FILE *stream);

// For the platforms' open_regular: fd where kind (the S_IFMT bits of the
// file that fd opened, 0 where none was opened, errno telling why) is a
// regular file; else closes fd and fails naming path.
int regular_or_fail(int fd, const char *path, unsigned kind, const char *what);

// For the platforms' list_directory: a directory's names packed one after
// another, each with its '\0', in one block (a name of its own in malloc's
// memory would cost more than the name); pack_name adds one, hand_out hands
// them to each sorted as text, then frees the block.
void pack_name(list<char> &names, const char *name);
void hand_out(list<char> &names, void (*each)(const char *name, void *context), void *context);
