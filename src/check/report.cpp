// raycases-check's report: see report.h.
#include "check/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

enum { DETAILS = 10 };  // cases shown of a right solution that fails

// The verdict that a solution of each role must get on some case (RIGHT: none).
static const verdict WANTED[] = {NONE, WA, TL, RE, NONE};

// What is counted of each solution over all cases.
struct totals {
    size_t seen;
    size_t counts[VERDICT_COUNT];
    size_t caught;  // cases with its role's verdict
    double cpu;     // its slowest case, in processor time
    size_t cpu_case;
    long long memory;  // its largest peak memory
    size_t memory_case;
    size_t shown;  // of a right solution: its first cases not OK, kept for its line
    size_t shown_case[DETAILS];
    char details[DETAILS][600];
};

static const check_plan *plan;  // what the report is of, from report_open on
static report_options options;
static list<cell> cells;  // solution s on row r at s * rows.size + r
static list<totals> sums;
static size_t done;
static size_t failing;         // cases of right solutions not OK so far
static size_t unjudged;        // cases that could not be run for want of processes or memory
static size_t own_clock_runs;  // judged by their own clock: past its limit only by waiting
static size_t own_clock_s;     // the first of them, by solution and case
static size_t own_clock_c;
static size_t alone_runs;    // judged again alone: over the clock's limit within their processor time
static size_t alone_passed;  // of them, under the limit alone
static size_t alone_kept;    // of them, not run again: their solution over the limit alone too
static bool progress;        // standard error is a terminal
static double shown_at;      // when the progress was last shown, in seconds
static bool progress_shown;  // the progress line is on the terminal

static void write_failed()
{
    failf("cannot write the standard output: %s", error_text(errno));
}

static bool caught_by(size_t s, verdict v)
{
    role r = plan->solutions.items[s].what;
    return r == REJECTED ? v != OK : r != RIGHT && v == WANTED[r];
}

void report_open(const check_plan &what, const report_options &opt)
{
    plan = &what;
    options = opt;
    fill(cells, plan->solutions.size * plan->rows.size, cell{0, OK, 0, false});
    fill(sums, plan->solutions.size, totals{});
    progress = is_terminal(stderr);
    shown_at = now() - 1;  // the first is shown at once
    if (options.tsv &&
        std::printf("solution\trole\tcase\tverdict\tprinted\texpected\twhy\tcpu\twall\tmemory\n") < 0)
        write_failed();
}

static void print_tsv(size_t s, size_t c, verdict v, const measured &m, const matcher &mt, const char *why)
{
    char printed[4 * OUTPUT_KEPT + 8];
    printed_text(mt, printed, sizeof printed);
    report_erase_progress();
    if (std::printf("%s\t%s\t%s\t%s\t%s\t%d\t%s\t%.3f\t%.3f\t%lld\n", plan->solutions.items[s].command,
                    ROLES[plan->solutions.items[s].what], case_path(*plan, c), VERDICTS[v], printed,
                    plan->cases.items[c].answer, v == WA ? "" : why, m.cpu, m.wall, m.memory) < 0 ||
        std::fflush(stdout) != 0)
        write_failed();
}

void report_erase_progress()
{
    if (!progress_shown) return;
    (void)print(stderr, "\r%*s\r", 72, "");
    (void)std::fflush(stderr);
    progress_shown = false;
}

void report_drawing(size_t drawn, size_t all)
{
    double time = now();
    if (time - shown_at < 0.1 || !is_terminal(stderr)) return;
    shown_at = time;
    (void)print(stderr, "\rraycases-check: %lu of %lu runs of the range drawn", ul(drawn), ul(all));
    (void)std::fflush(stderr);
    progress_shown = true;
}

// Shows the progress, at most ten times a second; last: erases it for good.
static void show_progress(bool last)
{
    double time = now();
    if (last) {
        report_erase_progress();
        return;
    }
    if (time - shown_at < 0.1) return;
    shown_at = time;
    size_t all = plan->solutions.size * plan->cases.size;
    (void)print(stderr, "\rraycases-check: %lu of %lu done, right solutions not OK on %lu", ul(done), ul(all),
                ul(failing));
    (void)std::fflush(stderr);
    progress_shown = true;
}

// Keeps why case c is not OK among the first DETAILS such cases, in the
// order of the cases (not of their ends).
static void keep_detail(totals &sum, size_t c, verdict v, const char *why)
{
    size_t at = sum.shown;
    if (at == DETAILS) {
        at = static_cast<size_t>(std::max_element(sum.shown_case, sum.shown_case + DETAILS) - sum.shown_case);
        if (sum.shown_case[at] < c) return;
    } else {
        sum.shown++;
    }
    sum.shown_case[at] = c;
    (void)std::snprintf(sum.details[at], sizeof sum.details[0], "%s: %s: %s", case_path(*plan, c),
                        VERDICTS[v], why);
}

void report_case(size_t s, size_t c, verdict v, const measured &m, const matcher &mt)
{
    cell &here = cells.items[s * plan->rows.size + plan->cases.items[c].row];
    totals &sum = sums.items[s];
    sum.counts[v]++;
    unsigned char index = plan->cases.items[c].index;
    if (v != OK && (here.bad++ == 0 || index < here.first_at)) {
        here.first = v;
        here.first_at = index;
    }
    if (caught_by(s, v)) {
        here.caught = true;
        sum.caught++;
    }
    // Ties go to the first case, whatever the order the cases end in.
    if (sum.seen++ == 0 || m.cpu > sum.cpu || (m.cpu == sum.cpu && c < sum.cpu_case)) {
        sum.cpu = m.cpu;
        sum.cpu_case = c;
    }
    if (m.memory > sum.memory || (m.memory == sum.memory && c < sum.memory_case)) {
        sum.memory = m.memory;
        sum.memory_case = c;
    }
    bool detail = plan->solutions.items[s].what == RIGHT && v != OK;
    char why[600] = "";
    if (detail || options.tsv) reason(v, m, mt, plan->limit, why, sizeof why);
    if (detail) {
        failing++;
        keep_detail(sum, c, v, why);
    }
    done++;
    if (options.tsv) print_tsv(s, c, v, m, mt, why);
    if (progress) show_progress(false);
}

static const cell &at(size_t s, size_t r)
{
    return cells.items[s * plan->rows.size + r];
}

static bool all_runs()
{
    return std::all_of(begin(plan->rows), end(plan->rows), [](const row &r) { return r.run; });
}

// Why solution s did not do as its role says, or nullptr where it did.
static const char *failure(size_t s)
{
    const totals &sum = sums.items[s];
    size_t answered = sum.counts[OK] + sum.counts[WA];
    switch (plan->solutions.items[s].what) {
    case RIGHT:
        return sum.counts[OK] + sum.counts[NONE] == plan->cases.size ? nullptr : "not right on every case";
    case WRONG:
        return sum.caught > 0                       ? nullptr
               : answered == 0                      ? "printed no answer on any case: not a wrong answer"
               : sum.counts[OK] == plan->cases.size ? "right on every case: no case catches it"
                                                    : "no wrong answer on any case";
    case TOO_SLOW:
        return sum.caught > 0 ? nullptr : "within the time limit on every case";
    case CRASHING:
        return sum.caught > 0 ? nullptr : "no run-time error on any case";
    case REJECTED:
        return sum.caught > 0 ? nullptr : "right on every case: no case catches it";
    }
    return nullptr;
}

static size_t failures()
{
    size_t failed = 0;
    for (size_t s = 0; s < plan->solutions.size; s++) failed += failure(s) != nullptr ? 1U : 0U;
    return failed;
}

// The number of characters (not bytes) of the UTF-8 text.
static size_t letters(const char *text)
{
    size_t count = 0;
    for (; *text != '\0'; text++) count += (static_cast<unsigned char>(*text) & 0xC0) != 0x80 ? 1U : 0U;
    return count;
}

static void print_padded(const char *text, size_t width)
{
    (void)print(stdout, "%s%*s", text, static_cast<int>(width - letters(text)), "");
}

// The lines of the table: its head, a row, and the solutions' figures.
enum table_line { HEAD, ROW, SLOWEST, MEMORY };

// The cell of solution s in the line what (of row r).
static void cell_text(table_line what, size_t r, size_t s,
                      char (&out)[32])  // NOLINT(bugprone-easily-swappable-parameters)
{
    const cell &here = at(s, r);
    if (what == HEAD)
        (void)std::snprintf(out, sizeof out, "#%lu", ul(s + 1));
    else if (what == SLOWEST)
        (void)std::snprintf(out, sizeof out, "%.3fs", sums.items[s].cpu);
    else if (what == MEMORY)
        (void)std::snprintf(out, sizeof out, "%.1fM", static_cast<double>(sums.items[s].memory) / 1048576.0);
    else if (plan->rows.items[r].run && here.bad > 0)
        (void)std::snprintf(out, sizeof out, "%s %u", VERDICTS[here.first], here.bad);
    else
        (void)std::snprintf(out, sizeof out, "%s", VERDICTS[here.first]);
}

static void print_line(const char *label, size_t width, table_line what, size_t r)
{
    print_padded(label, width);
    char text[32];
    for (size_t s = 0; s < plan->solutions.size; s++) {
        cell_text(what, r, s, text);
        (void)std::printf(s + 1 < plan->solutions.size ? "  %-7s" : "  %s", text);
    }
    (void)std::printf("\n");
}

static void print_table()
{
    size_t width = letters("slowest");
    for (const row &r : plan->rows) width = std::max(width, letters(r.name));
    print_line(all_runs() ? "run" : "case", width, HEAD, 0);
    for (size_t r = 0; r < plan->rows.size; r++) print_line(plan->rows.items[r].name, width, ROW, r);
    print_line("slowest", width, SLOWEST, 0);
    print_line("memory", width, MEMORY, 0);
}

// The noun for a count of n: one or many ("1 case", "0 cases").
static const char *noun(size_t n, const char *one, const char *many)
{
    return n == 1 ? one : many;
}

// The line of solution s, "#1 right CMD: wrong on 0 of 5 runs (0 of 25 cases)"
// with its slowest case and largest memory, and for a right solution that
// is not right, its first cases that are not.
static void print_solution(size_t s)
{
    const totals &sum = sums.items[s];
    size_t bad_cases = plan->cases.size - sum.counts[OK] - sum.counts[NONE];
    size_t bad_rows = 0;
    for (size_t r = 0; r < plan->rows.size; r++) bad_rows += at(s, r).bad > 0 ? 1U : 0U;
    (void)print(stdout, "#%lu %s %s: wrong on ", ul(s + 1), ROLES[plan->solutions.items[s].what],
                plan->solutions.items[s].command);
    if (all_runs())
        (void)std::printf("%lu of %lu %s (%lu of %lu %s", ul(bad_rows), ul(plan->rows.size),
                          noun(plan->rows.size, "run", "runs"), ul(bad_cases), ul(plan->cases.size),
                          noun(plan->cases.size, "case", "cases"));
    else
        (void)std::printf("%lu of %lu %s (", ul(bad_cases), ul(plan->cases.size),
                          noun(plan->cases.size, "case", "cases"));
    const char *separator = all_runs() ? ": " : "";
    for (int v = WA; v < VERDICT_COUNT; v++)
        if (sum.counts[v] > 0) {
            (void)std::printf("%s%lu %s", separator, ul(sum.counts[v]), VERDICTS[v]);
            separator = ", ";
        }
    if (!all_runs() && bad_cases == 0) (void)std::printf("all OK");
    (void)print(stdout, "); slowest %.3f s (%s), memory %.1f MiB", sum.cpu, case_path(*plan, sum.cpu_case),
                mib(sum.memory));
    const char *why = failure(s);
    (void)print(stdout, "%s%s\n", why != nullptr ? ": FAILED, " : "", why != nullptr ? why : "");
    size_t order[DETAILS];
    for (size_t k = 0; k < sum.shown; k++) order[k] = k;
    std::sort(order, order + sum.shown,
              [&](size_t a, size_t b) { return sum.shown_case[a] < sum.shown_case[b]; });
    for (size_t k = 0; k < sum.shown; k++) (void)print(stdout, "  %s\n", sum.details[order[k]]);
    if (bad_cases > sum.shown && plan->solutions.items[s].what == RIGHT)
        (void)std::printf("  and %lu more\n", ul(bad_cases - sum.shown));
}

// The right solutions' slowest case and largest memory: what a setter sets
// the problem's limits from.
static void print_slowest()
{
    size_t slowest = plan->solutions.size;
    size_t largest = plan->solutions.size;
    for (size_t s = 0; s < plan->solutions.size; s++) {
        if (plan->solutions.items[s].what != RIGHT) continue;
        if (slowest == plan->solutions.size || sums.items[s].cpu > sums.items[slowest].cpu) slowest = s;
        if (largest == plan->solutions.size || sums.items[s].memory > sums.items[largest].memory) largest = s;
    }
    if (slowest == plan->solutions.size) return;
    const totals &a = sums.items[slowest];
    const totals &b = sums.items[largest];
    (void)print(stdout,
                "right solutions: slowest case %.3f s of processor time (#%lu on %s), largest memory %.1f "
                "MiB (#%lu on %s)\n",
                a.cpu, ul(slowest + 1), case_path(*plan, a.cpu_case), mib(b.memory), ul(largest + 1),
                case_path(*plan, b.memory_case));
}

static void print_summary()
{
    size_t setters = 0;
    for (const test_case &c : plan->cases) setters += c.setter ? 1U : 0U;
    (void)std::printf("%lu %s checked", ul(plan->cases.size), noun(plan->cases.size, "case", "cases"));
    if (all_runs()) (void)std::printf(" (%lu %s)", ul(plan->rows.size), noun(plan->rows.size, "run", "runs"));
    if (setters > 0) (void)std::printf(" (%lu of them the setter's own)", ul(setters));
    size_t failed = failures();
    if (failed == 0) {
        if (plan->solutions.size == 1)
            (void)std::printf(": 1 solution as expected\n");
        else
            (void)std::printf(": all %lu solutions as expected\n", ul(plan->solutions.size));
        return;
    }
    (void)std::printf(": FAILED:");
    const char *separator = " ";
    for (size_t s = 0; s < plan->solutions.size; s++) {
        if (failure(s) == nullptr) continue;
        (void)std::printf("%s#%lu", separator, ul(s + 1));
        separator = ", ";
    }
    (void)std::printf(" (%lu of %lu %s)\n", ul(failed), ul(plan->solutions.size),
                      noun(plan->solutions.size, "solution", "solutions"));
}

// Names each solution that failed on standard error, where standard output
// is for a machine.
static void report_failures()
{
    for (size_t s = 0; s < plan->solutions.size; s++) {
        const char *why = failure(s);
        if (why != nullptr)
            (void)print(stderr, "raycases-check: the %s solution #%lu '%s' is %s\n",
                        ROLES[plan->solutions.items[s].what], ul(s + 1), plan->solutions.items[s].command,
                        why);
    }
}

// How many of the solutions not yet done that row r catches; with mark,
// marks them done.
static size_t catches(size_t r, bool *done_by, bool mark)
{
    size_t count = 0;
    for (size_t s = 0; s < plan->solutions.size; s++) {
        if (plan->solutions.items[s].what == RIGHT || done_by[s] || !at(s, r).caught) continue;
        count++;
        if (mark) done_by[s] = true;
    }
    return count;
}

// A few rows that together catch every solution that some row catches: each
// time the row that catches the most not yet caught, the first of those;
// each one's name and a line end to the stream.
static void print_pick(std::FILE *stream, const char *name)
{
    bool *done_by = static_cast<bool *>(std::calloc(plan->solutions.size + 1, sizeof(bool)));
    if (done_by == nullptr) fail(error_text(ENOMEM));
    for (;;) {
        size_t best_row = plan->rows.size;
        size_t best = 0;
        for (size_t r = 0; r < plan->rows.size; r++) {
            size_t count = catches(r, done_by, false);
            if (count > best) {
                best = count;
                best_row = r;
            }
        }
        if (best_row == plan->rows.size) break;
        if (std::fprintf(stream, "%s\n", plan->rows.items[best_row].name) < 0)
            failf("cannot write %s: %s", name, error_text(errno));
        (void)catches(best_row, done_by, true);
    }
    std::free(done_by);
}

static void write_picks(std::FILE *file, const char *path)
{
    print_pick(file, path);
    bool bad = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || bad) failf("cannot write %s: %s", path, error_text(errno));
}

void report_not_judged(size_t s, size_t c, const char *why)
{
    unjudged++;
    sums.items[s].counts[NONE]++;
    done++;
    report_erase_progress();
    (void)print(stderr, "raycases-check: not judged: the solution '%s' on %s: %s\n",
                plan->solutions.items[s].command, case_path(*plan, c), why);
}

void report_judged_by_own_clock(size_t s, size_t c)
{
    if (own_clock_runs++ == 0 || s < own_clock_s || (s == own_clock_s && c < own_clock_c)) {
        own_clock_s = s;
        own_clock_c = c;
    }
}

void report_judged_alone(verdict v)
{
    alone_runs++;
    alone_passed += v != TL && v != NONE ? 1U : 0U;
    alone_kept += v == NONE ? 1U : 0U;
}

// The time limit, where a package gave it.
static void print_limit()
{
    if (plan->limit_from == nullptr) return;
    (void)print(stdout, "time limit %.10g s (the clock's %.10g s), from %s\n", plan->limit.cpu,
                plan->limit.wall, plan->limit_from);
}

// How many runs were judged again alone, where any.
static void print_alone()
{
    if (alone_runs == 0) return;
    (void)print(
        stdout,
        "%lu %s over the clock's limit within the time limit, and judged again alone after the others "
        "(other work may have held the processors): %lu within the clock's limit alone",
        ul(alone_runs), alone_runs == 1 ? "run was" : "runs were", ul(alone_passed));
    if (alone_kept > 0)
        (void)print(stdout, ", %lu kept as TL (their solution over the clock's limit alone too)",
                    ul(alone_kept));
    (void)print(stdout, "\n");
}

// Which runs the clock's limit held to their own time, where any.
static void print_own_clock()
{
    if (own_clock_runs == 0) return;
    (void)print(
        stdout,
        "%lu %s past the clock's limit only by time spent waiting for a processor that other work held, "
        "and judged by %s own time (first: #%lu on %s)\n",
        ul(own_clock_runs), own_clock_runs == 1 ? "run was" : "runs were",
        own_clock_runs == 1 ? "its" : "their", ul(own_clock_s + 1), case_path(*plan, own_clock_c));
}

int report_close()
{
    if (progress) show_progress(true);
    if (options.pick_file != nullptr) write_picks(options.pick_file, options.pick_into);
    if (options.pick) {
        print_pick(stdout, "the standard output");
        report_failures();
    } else if (options.tsv) {
        report_failures();
    } else {
        if (!options.quiet) print_table();
        for (size_t s = 0; s < plan->solutions.size; s++) print_solution(s);
        print_slowest();
        print_limit();
        print_own_clock();
        print_alone();
        print_summary();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) write_failed();
    if (unjudged > 0) {
        (void)print(stderr,
                    "raycases-check: %lu %s not judged: the system had no process or memory to spare\n",
                    ul(unjudged), unjudged == 1 ? "case was" : "cases were");
        return 2;
    }
    return failures() == 0 ? 0 : 1;
}
