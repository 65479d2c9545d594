/*
 * Reads a finished run back from its directory, proves its files agree with each other and looks
 * for the seed second that draws the same cases again. read_run takes each input through
 * read_case, which parses it and works out its answer, then has read_answer hold the stored output
 * against that answer. With all five cases in memory, find_second tries likely seconds through
 * draws_cases, which compares byte for byte. Bad input ends in failf, and the code after such a
 * call relies on its not returning. place_of stands apart and sorts a directory by what it holds.
 */
#include "runs.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "direction.h"

// ---- Reading cases ----

// A decimal number as raycases writes it, the length characters at text:
// digits, no sign, no leading zero, at most three.
static bool number(const char *text, size_t length, int &value)
{
    // A lone "0" passes but "07" does not. Three digits cap the value at 999, so the sum below
    // cannot overflow.
    if (length == 0 || length > 3 || (text[0] == '0' && length > 1)) return false;
    value = 0;
    for (size_t k = 0; k < length; k++) {
        if (text[k] < '0' || text[k] > '9') return false;
        value = value * 10 + (text[k] - '0');
    }
    return true;
}

// Reads a line of count numbers, one space apart and ended by eol, from the
// left characters at text into values, and moves text past it.
static bool line(const char *&text, size_t &left, const char *eol, int count, int *values)
{
    for (int k = 0; k < count; k++) {
        size_t digits = 0;
        while (digits < left && text[digits] >= '0' && text[digits] <= '9') digits++;
        if (!number(text, digits, values[k])) return false;
        // The separator must match exactly: after one space the next pass needs a digit, so a
        // second space gives digits == 0 and number refuses it.
        const char *next = k + 1 < count ? " " : eol;
        size_t length = std::strlen(next);
        // digits never exceeds left, so the subtraction cannot wrap, and testing the length first
        // keeps memcmp inside the text.
        if (left - digits < length || std::memcmp(text + digits, next, length) != 0) return false;
        text += digits + length;
        left -= digits + length;
    }
    return true;
}

void read_case(const char *path, case_file &c)
{
    c.size = read_small(path, c.text, sizeof c.text, "a case");
    const char *text = c.text;
    size_t size = c.size;
    if (size == 0) failf("%s is empty, not a case (a failed run's leftovers?)", path);
    const char *first = static_cast<const char *>(std::memchr(text, '\n', size));
    // The first line end decides for the whole file. A file that mixes both kinds fails later,
    // when line meets an end other than eol.
    c.crlf = first != nullptr && first > text && first[-1] == '\r';
    const char *eol = c.crlf ? "\r\n" : "\n";
    size_t eol_length = std::strlen(eol);
    if (size < eol_length || std::memcmp(text + size - eol_length, eol, eol_length) != 0)
        failf("%s is not a case: its last line has no line end (cut short?)", path);
    int values[3];
    if (!line(text, size, eol, 3, values) || values[0] != 0 || values[1] != 0)
        failf("%s is not a case: its first line is not \"0 0 N\"", path);
    int n = values[2];
    if (n < 50 || n > 100) failf("%s is not a case: its point count %d is not 50 to 100", path, n);
    // Must come before the first count_offset; best is the answer only once every point has been
    // counted.
    start_case();
    for (int k = 0; k < n; k++) {
        if (size == 0) failf("%s is not a case: it has %d point lines, not %d (cut short?)", path, k, n);
        if (!line(text, size, eol, 2, values) || values[0] < 1 || values[0] > 100 || values[1] < 1 ||
            values[1] > 100)
            failf("%s is not a case: line %d is not \"x y\" with x, y from 1 to 100", path, k + 2);
        count_offset(values[0], values[1]);
    }
    if (size != 0)
        failf("%s is not a case: it has more than the %d point lines that its first line says", path, n);
    c.answer = best;
}

void read_answer(const char *path, int answer, bool line_end)
{
    char text[8];
    size_t size = read_small(path, text, sizeof text, "an answer file");
    if (size == 0) failf("%s is empty, not an answer file (a failed run's leftovers?)", path);
    // With line_end, "42\n" has size 3 and digits 2. If the line end is missing, digits equals
    // size and the test below refuses it; an unwanted one stays among the digits, where number
    // refuses it.
    size_t digits = line_end && text[size - 1] == '\n' ? size - 1 : size;
    int value = 0;
    if (!number(text, digits, value) || (line_end && digits == size)) {
        if (line_end)
            failf("%s is not an answer file: it must hold the answer's digits and one line end", path);
        failf("%s is not an answer file: it must hold the answer's digits alone, no line end", path);
    }
    if (value != answer)
        failf("%s holds %d, but the answer of its input file is %d: not that case's answer", path, value,
              answer);
}

// ---- Drawing a run again ----

bool draws_cases(unsigned seed, bool windows, const case_file cases[5])
{
    // One generator runs through all five cases, each drawn from the state the last one left, so
    // they must be drawn in order from .1.in on.
    generator g{};
    seed_generator(g, seed, windows);
    char text[CASE_MAX];
    for (int i = 0; i < 5; i++) {
        size_t size = draw_case(g, text, nullptr);
        if (size != cases[i].size || std::memcmp(text, cases[i].text, size) != 0) return false;
    }
    return true;
}

// The second that draws the run's cases, among those where one may be
// found; -1 where none does.
static long long find_second(const char *dir, const run_file &run, long long mtime)
{
    // A negative second is refused before the cast, which would turn it into a large seed.
    auto draws = [&](long long second) {
        return second >= 0 && draws_cases(static_cast<unsigned>(second), run.windows, run.cases);
    };
    // A batch's run is named by its second.
    const char *name = dir + std::strlen(dir);
    while (name > dir && !separator(name[-1])) name--;
    // Fewer than 19 digits always fit a long long. A path ending in a separator leaves an empty
    // name, and the search goes on to the file's time.
    if (*name != '\0' && std::strspn(name, "0123456789") == std::strlen(name) && std::strlen(name) < 19 &&
        draws(std::strtoll(name, nullptr, 10)))
        return std::strtoll(name, nullptr, 10);
    if (mtime < 0) return -1;
    // The run's own second, or the one before it for a run that crossed into
    // the next while it wrote .1.in; zip keeps times to 2 seconds, rounded up.
    const int nearby[] = {0, -1, -2, -3, 1};
    // An archive keeps local time: unpacked in another zone, every time is off
    // by that zone's offset, a multiple of 15 minutes up to 14 hours.
    for (int quarter = 0; quarter <= 2 * 56; quarter++) {
        // Steps outward from no shift, alternating sign: quarters 0, 1, 2, 3 give 0, -900, 900,
        // -1800 seconds, and 112 gives 50400, which is 14 hours.
        long long zone = (quarter % 2 == 0 ? 1 : -1) * 900LL * ((quarter + 1) / 2);
        for (int off : nearby)
            if (draws(mtime + zone + off)) return mtime + zone + off;
    }
    return -1;
}

void read_run(const char *dir, bool answers_only, run_file &run)
{
    if (!exists(dir)) failf("%s: no such directory (a RUN is the directory of a run's ten files)", dir);
    if (!is_directory(dir)) failf("%s is not a directory (a RUN is the directory of a run's ten files)", dir);
    char path[4200];
    for (int i = 0; i < 5; i++) {
        if (std::snprintf(path, sizeof path, "%s/.%d.in", dir, i + 1) >= static_cast<int>(sizeof path))
            failf("the name of the run %.64s... is too long", dir);
        read_case(path, run.cases[i]);
        // The first case sets the line ends for the run, which then choose whose rand find_second
        // draws with.
        if (run.cases[i].crlf != run.cases[0].crlf)
            failf("%s ends its lines otherwise than %s/.1.in: not one run's", path, dir);
        (void)std::snprintf(path, sizeof path, "%s/.%d.out", dir, i + 1);
        read_answer(path, run.cases[i].answer, false);
    }
    run.windows = run.cases[0].crlf;
    (void)std::snprintf(path, sizeof path, "%s/.1.in", dir);
    long long mtime = modified(path);
    run.second = find_second(dir, run, mtime);
    // With answers_only, a run that no second draws is still accepted, and run.second stays -1.
    if (run.second >= 0 || answers_only) return;
    char when[64] = "no modification time";
    time_t t = static_cast<time_t>(mtime);
    // A negative mtime or a null from gmtime leaves the default wording in when.
    const std::tm *utc = mtime >= 0 ? std::gmtime(&t) : nullptr;
    if (utc != nullptr) (void)std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", utc);
    failf("%s is not a whole run of raycases: no second near its .1.in's time (%s) draws its cases with %s's "
          "rand "
          "(a mix of runs, a copy that lost its times, or another C library); --answers-only takes it on its "
          "answers alone",
          dir, when, run.windows ? "Windows" : "glibc");
}

// ---- Places ----

struct place_scan {
    const char *dir;
    // Flags are only ever set during the scan, so the order of the entries does not matter.
    bool ans, out;
};

static void scan_entry(const char *name, void *context)
{
    auto &scan = *static_cast<place_scan *>(context);
    size_t length = std::strlen(name);
    auto ends = [&](const char *suffix) {
        size_t n = std::strlen(suffix);
        // Asking for more than the suffix keeps name + length - n inside the name.
        return length > n && std::strcmp(name + length - n, suffix) == 0;
    };
    // Dot names are passed over, so a run's own .1.out does not make a directory a PLAIN_PLACE.
    if (name[0] == '.') return;
    if (ends(".ans")) scan.ans = true;
    if (ends(".out")) scan.out = true;
}

place_kind place_of(const char *dir)
{
    if (!is_directory(dir)) return NO_PLACE;
    char path[4200];
    (void)std::snprintf(path, sizeof path, "%s/.1.in", dir);
    // Tested first, so a directory with .1.in counts as a run whatever else it holds.
    if (exists(path)) return RUN_PLACE;
    (void)std::snprintf(path, sizeof path, "%s/data/secret", dir);
    if (is_directory(path)) return KATTIS_PLACE;
    place_scan scan{dir, false, false};
    list_directory(dir, scan_entry, &scan);
    // One .ans file outweighs any number of .out files.
    return scan.ans ? KATTIS_PLACE : scan.out ? PLAIN_PLACE : NO_PLACE;
}
