// raycases-check's report: every verdict counted as it comes, into one matrix
// of solutions against rows, from which the table, the solutions' lines, the
// summary and the picked runs are printed; --tsv lines and the progress on a
// terminal as the cases end.
#pragma once

#include <cstddef>
#include <cstdio>

#include "check/plan.h"

struct report_options {
    bool quiet;             // no table
    bool tsv;               // a line per solution and case, in place of the table and lines
    bool pick;              // the picked rows alone, in place of the table and lines
    const char *pick_into;  // a file to write the picked rows into, beside the report
    std::FILE *pick_file;   // that file, opened when the check starts
};

// Makes ready for the verdicts of every solution on every case of what, a
// plan that stays as it is until report_close.
void report_open(const check_plan &what, const report_options &opt);

// Counts what solution s did on case c, measured m, judged v; prints its
// --tsv line, and the progress on a terminal.
void report_case(size_t s, size_t c, verdict v, const measured &m, const matcher &mt);

// Counts that solution s could not be run on case c, for the reason why
// (NOT_RUN), and names it on standard error.
void report_not_judged(size_t s, size_t c, const char *why);
// Solution s on case c passed the clock's limit only by time that it waited
// for a processor, and was judged by its own time: the summary says so.
void report_judged_by_own_clock(size_t s, size_t c);

// A run over the clock's limit within its processor time was judged again
// alone, v there; NONE where it kept its first verdict, its solution being
// over the clock's limit alone too. The summary counts them.
void report_judged_alone(verdict v);

// On a terminal, while a range of seconds is drawn (before report_open):
// shows that drawn of its all runs are, at most ten times a second.
void report_drawing(size_t drawn, size_t all);

// Erases the progress line where it is shown, so that what is printed next
// starts a line of its own.
void report_erase_progress();

// Prints the report; returns the exit status: 0 where every solution did
// as its role says, 2 where a case was not judged, else 1.
int report_close();
