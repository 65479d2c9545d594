// What raycases-check works on (check_plan): the solutions, the cases and the
// rows of the table, and what each solution did on each row. Its main fills
// the plan from the command line and the places; the report (report.h) reads
// it.
#pragma once

#include <cstddef>

#include "check/judge.h"
#include "platform/list.h"

// What a solution must do, as judges tag solutions: be right on every case,
// or get the role's verdict on at least one (REJECTED: any but OK).
enum role : unsigned char { RIGHT, WRONG, TOO_SLOW, CRASHING, REJECTED };
extern const char *const ROLES[];  // "right", "wrong", "time-limit-exceeded", ...

struct solution {
    const char *command;
    role what;
};

// A case: its row, its answer, the size and hash of its bytes as read and
// checked. When it runs, a case of a run that its second proves is drawn
// again from that second, and any other is read again and must be the same,
// so that the checker stays small however many cases it holds.
struct test_case {
    size_t row;
    size_t size;
    unsigned long long hash;  // case_hash of its bytes
    int answer;
    unsigned char index;  // of a run's case: 1 to 5
    bool setter;          // the setter's own, not in raycases' form
};

// A row of the table: a run (its five cases) or one case of an export,
// named as given (a case by its input file's path).
struct row {
    const char *name;
    bool run;
    bool windows;      // a run's platform
    long long second;  // the second that draws a run's cases, or -1
};

// What one solution did on one row: how many of its cases were not OK, the
// first such case's verdict (in the order of the cases), and whether one of them had the solution's role's
// verdict.
struct cell {
    unsigned short bad;
    verdict first;
    unsigned char first_at;  // the index of its case in its run (1 to 5; 0 in an export)
    bool caught;
};

// What a check works on: its solutions, its cases and the rows of its table,
// and the limits of each run. The main fills it; the report reads it.
struct check_plan {
    list<solution> solutions;
    list<test_case> cases;
    list<row> rows;
    limits limit;
    const char *limit_from;  // the package's file that gave the time limit; nullptr: the option's, or 3 s
};

// The path of the plan's case c's input file, in memory that the next call
// reuses.
const char *case_path(const check_plan &plan, size_t c);

// A count for printf's %lu, which every C runtime knows (msvcrt.dll has no %zu).
inline unsigned long ul(size_t n)
{
    return static_cast<unsigned long>(n);
}
