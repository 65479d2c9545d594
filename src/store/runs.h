// Reading and checking the cases of raycases runs and of their exports, for
// the companion programs: every file is a regular file of
// bounded size, every case is checked line by line and its answer against the
// direction counter, and a run's ten files are proven to be one whole run by
// drawing them again from their second with the C runtime's generator.
#pragma once

#include <cstddef>

#include "core/draw.h"
#include "platform/files.h"

// One input file, read and checked.
struct case_file {
    char text[CASE_MAX];  // its bytes as they are
    size_t size;
    bool crlf;   // its lines end with CR LF (raycases.exe's), else LF
    int answer;  // the direction counter's answer for its points
};

// Reads the input file at path into c and checks it: "0 0 N", 50 <= N <= 100,
// then exactly N lines "x y" with 1 <= x, y <= 100, all ended by one kind of
// line end. Fails naming the file and what is wrong.
void read_case(const char *path, case_file &c);

// Reads the answer file at path and checks that it holds answer, as digits
// alone; with line_end, as a kattis .ans, also followed by one LF.
void read_answer(const char *path, int answer, bool line_end);

// A run of raycases: a directory with its ten files, .1.in to .5.out.
struct run_file {
    case_file cases[5];
    long long second;  // the second that drew the cases; -1 where none proves it
    bool windows;      // drawn by the Windows runtimes' rand, else glibc's
};

// Reads and checks the run in the directory dir. Its cases must be the ones
// that raycases draws from one second, on Linux (LF) or Windows (CR LF): the
// seconds tried are dir's own name when it is a number (a batch's run), then
// .1.in's modification time and the seconds around it (a run that crossed a
// second, zip's 2 seconds), then the same shifted by the difference of any
// two time zones, up to 26 hours, whole hours first (an archive's local
// time). Where none gives the cases it fails saying why, unless answers_only,
// which takes such a run on its answers' check alone (second -1); where the
// cases are a whole run with the other platform's line ends, it says that
// they were converted, and how to convert them back.
void read_run(const char *dir, bool answers_only, run_file &run);

// Whether seeding the platform's rand with seed draws exactly these five cases.
bool draws_cases(unsigned seed, bool windows, const case_file cases[5]);

// The last second that seeds raycases with cases of its own (its seeds are
// 32 bits).
constexpr long long LAST_SECOND = 4294967295LL;

// The second that a directory's name (length bytes at name) is, as a batch
// names its runs: digits alone, no leading zero, from 0 to LAST_SECOND; -1
// for any other name ("01", "4294967296").
long long run_second(const char *name, size_t length);

// The kinds of place that hold cases, as raycases-check takes them.
enum place_kind { NO_PLACE, RUN_PLACE, BATCH_PLACE, KATTIS_PLACE, PLAIN_PLACE };

// What a directory is: a run (it holds .1.in), a batch (it holds runs in
// directories named by their seconds), a kattis export (it holds
// data/secret, or is one: NN.in beside NN.ans), a plain export (NN.in beside
// NN.out), or none of these.
place_kind place_of(const char *dir);

// Calls each(run, context) with the path of every run of the batch dir (its
// directories named by a second that hold a run), in the order of their
// seconds. Fails naming dir where it holds none.
void list_batch(const char *dir, void (*each)(const char *run, void *context), void *context);

// A case of an export as raycases-check reads it: in raycases' exact form,
// or (with setters) a case that the setter wrote. Its bytes are in malloc's
// memory.
struct any_case {
    char *text;
    size_t size;
    int answer;   // the direction counter's answer for its points
    bool setter;  // not in raycases' form: the setter's own
};

// Reads the input file at path into c: a case as read_case takes it or,
// where setters, one that a setter wrote: "X0 Y0 N" and N lines "X Y",
// integers (a sign and leading zeros allowed) one space apart, one kind of
// line end, every line ended; N from 1 to 1,000,000, at most 16 MiB, offsets
// from the observer within int, no point at the observer. Fails naming the
// file and what is wrong (a point at the observer by its line), as read_case
// does.
void read_any_case(const char *path, bool setters, any_case &c);

// A hash of a case's points that its line ends do not change: two cases
// with the same hash are, all but surely, the same case.
unsigned long long case_hash(const char *text, size_t size);

// Whether the bytes at a and b are the same case: the same bytes, but for a
// CR before a LF (a run of raycases.exe is the same as raycases').
bool same_case_text(const char *a, size_t a_size, const char *b, size_t b_size);

// A case among others: the case_hash of its bytes and its index.
struct case_key {
    unsigned long long hash;
    size_t index;
};

// A case that repeats an earlier one (later), and that one (earlier), by
// their indexes; found is false where no case repeats another.
struct repeat {
    bool found;
    size_t earlier, later;
};

// Finds, among the count cases of keys (which it sorts), the first case in
// the order of the indexes that repeats an earlier one, and the first one
// that it repeats: same(a, b, context) tells whether cases a and b, of the
// same hash, are the same.
repeat find_repeat(case_key *keys, size_t count, bool (*same)(size_t a, size_t b, void *context),
                   void *context);

// A copy of text in malloc's memory; running out of memory fails.
char *copy_text(const char *text);

// Fails where the name holds a line end or a tab, which would break a
// line-based output (sources.txt, --pick, --tsv).
void refuse_line_breaks(const char *name);
