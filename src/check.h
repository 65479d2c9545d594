// What raycases-check works on, shared by its reading of the command line
// and the places (check.cpp) and its report (report.cpp): the solutions, the
// cases and the rows of the table, and what each solution did on each row.
#pragma once

#include <cstddef>

#include "judge.h"
#include "list.h"

// What a solution must do, as judges tag solutions: be right on every case,
// or get the role's verdict on at least one (REJECTED: any but OK).
enum role : unsigned char { RIGHT, WRONG, TOO_SLOW, CRASHING, REJECTED };
extern const char *const ROLES[];  // "right", "wrong", "time-limit-exceeded", ...

struct solution {
    const char *command;
    role what;
};

// A case: its path, its bytes as read and checked, its answer, its row.
struct test_case {
    char *path;
    char *text;
    size_t size;
    int answer;
    size_t row;
    bool setter;  // the setter's own, not in raycases' form
};

// A row of the table: a run (its five cases) or one case of an export.
struct row {
    const char *name;
    bool run;
};

// What one solution did on one row: how many of its cases were not OK, the
// first such verdict, and whether one of them had the solution's role's verdict.
struct cell {
    unsigned short bad;
    verdict first;
    bool caught;
};

extern list<solution> solutions;
extern list<test_case> cases;
extern list<row> rows;
extern limits limit;

// A count for printf's %lu, which every C runtime knows (msvcrt.dll has no %zu).
inline unsigned long ul(size_t n)
{
    return static_cast<unsigned long>(n);
}
