// A kattis problem package's own files, as raycases-export edits them and
// raycases-check reads them: its problem.yaml, read line by line as far as
// its top-level keys and the block of limits go, and DOMjudge's .timelimit.
#pragma once

#include <cstddef>

enum { YAML_MAX = 1 << 16 };  // the largest problem.yaml taken

// The time limits, in seconds, that --time-limit takes and a package may give.
constexpr double TIME_LIMIT_LOW = 0.001;
constexpr double TIME_LIMIT_HIGH = 3600;

// The value of --time-limit: seconds from TIME_LIMIT_LOW to TIME_LIMIT_HIGH,
// digits with at most one decimal point; fails naming it where it is not.
double time_limit_argument(const char *text);

// Where the line at line, up to stop, is the top-level key name, the start
// of its value; else nullptr.
const char *value_of_key(const char *line, const char *stop, const char *name);

// The end of the line at line, before its line end, as stop; returns where
// the next line starts (end after the last).
const char *next_line(const char *line, const char *end, const char *&stop);

// Whether the line from p to stop holds nothing but spaces or a comment.
bool blank(const char *p, const char *stop);

// Whether the line from line to stop is YAML's end of a document, "...",
// after which a reader takes nothing more.
bool document_end(const char *line, const char *stop);

// The text of a problem.yaml of size bytes, after its byte order mark.
const char *yaml_start(const char *text, size_t size);

// The time limit that the package dir gives the judges, in seconds: its
// problem.yaml's limits: time_limit, else its .timelimit, with the path of
// the file that gives it in from (room bytes); 0 where neither gives one.
// Fails naming the file and its line where its limit is not a number of
// seconds from TIME_LIMIT_LOW to TIME_LIMIT_HIGH.
double package_time_limit(const char *dir, char *from, size_t room);
