#include "store/runs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/direction.h"
#include "platform/list.h"

// ---- Reading cases ----

// A decimal number as raycases writes it, the length characters at text:
// digits, no sign, no leading zero, at most three.
static bool number(const char *text, size_t length, int &value)
{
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
        const char *next = k + 1 < count ? " " : eol;
        size_t length = std::strlen(next);
        if (left - digits < length || std::memcmp(text + digits, next, length) != 0) return false;
        text += digits + length;
        left -= digits + length;
    }
    return true;
}

static const char bom[] = "\xef\xbb\xbf";

// The line end of a case: CR LF where its first line ends so, else LF.
static bool ends_crlf(const char *text, size_t size)
{
    const char *first = static_cast<const char *>(std::memchr(text, '\n', size));
    return first != nullptr && first > text && first[-1] == '\r';
}

// What raycases_form finds of a case.
struct case_form {
    bool crlf;
    int answer;
    char why[160];  // what is wrong, to follow the file's name in a message
};

static bool within(int coordinate)
{
    return coordinate >= COORDINATE_MIN && coordinate <= COORDINATE_MAX;
}

// Whether the size bytes at text are a case in raycases' exact form.
static bool raycases_form(const char *text, size_t size, case_form &form)
{
    char *why = form.why;
    size_t room = sizeof form.why;
    if (size == 0) {
        (void)std::snprintf(why, room, " is empty, not a case (a failed run's leftovers?)");
        return false;
    }
    if (size >= 3 && std::memcmp(text, bom, 3) == 0) {
        (void)std::snprintf(why, room,
                            " is not a case: it starts with a UTF-8 byte order mark (an editor's): save it "
                            "without one");
        return false;
    }
    form.crlf = ends_crlf(text, size);
    const char *eol = form.crlf ? "\r\n" : "\n";
    size_t eol_length = std::strlen(eol);
    if (size < eol_length || std::memcmp(text + size - eol_length, eol, eol_length) != 0) {
        (void)std::snprintf(why, room, " is not a case: its last line has no line end (cut short?)");
        return false;
    }
    int values[3];
    if (!line(text, size, eol, 3, values) || values[0] != OBSERVER || values[1] != OBSERVER) {
        (void)std::snprintf(why, room, " is not a case: its first line is not \"0 0 N\"");
        return false;
    }
    int n = values[2];
    if (n < POINTS_MIN || n > POINTS_MAX) {
        (void)std::snprintf(why, room, " is not a case: its point count %d is not %d to %d", n, POINTS_MIN,
                            POINTS_MAX);
        return false;
    }
    start_case();
    for (int k = 0; k < n; k++) {
        if (size == 0) {
            (void)std::snprintf(why, room, " is not a case: it has %d point lines, not %d (cut short?)", k,
                                n);
            return false;
        }
        if (!line(text, size, eol, 2, values) || !within(values[0]) || !within(values[1])) {
            (void)std::snprintf(why, room, " is not a case: line %d is not \"x y\" with x, y from %d to %d",
                                k + 2, COORDINATE_MIN, COORDINATE_MAX);
            return false;
        }
        count_offset(values[0] - OBSERVER, values[1] - OBSERVER);
    }
    if (size != 0) {
        (void)std::snprintf(
            why, room, " is not a case: it has more than the %d point lines that its first line says", n);
        return false;
    }
    form.answer = best;
    return true;
}

void read_case(const char *path, case_file &c)
{
    c.size = read_small(path, c.text, sizeof c.text, "a case");
    case_form form{};
    if (!raycases_form(c.text, c.size, form)) failf("%s%s", path, form.why);
    c.crlf = form.crlf;
    c.answer = form.answer;
}

// A setter's case is larger than raycases' but bounded: at most SETTER_MAX
// bytes and SETTER_POINTS points.
static const size_t SETTER_MAX = 16 << 20;
static const int SETTER_POINTS = 1000000;

// An integer of a setter's case: an optional sign, then digits (leading
// zeros allowed, as the problem's readers take them), within int. Moves
// text past it.
static bool setter_number(const char *&text, const char *end, long long &value)
{
    bool minus = text < end && *text == '-';
    if (text < end && (*text == '-' || *text == '+')) text++;
    const char *digits = text;
    value = 0;
    while (text < end && *text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        if (value > INT_MAX + 1LL) return false;
    }
    if (minus) value = -value;
    return text > digits && value >= INT_MIN && value <= INT_MAX;
}

// Reads a setter's line of count integers, one space apart and ended by eol.
static bool setter_line(const char *&text, const char *end, const char *eol, int count, long long *values)
{
    size_t eol_length = std::strlen(eol);
    for (int k = 0; k < count; k++) {
        if (!setter_number(text, end, values[k])) return false;
        if (k + 1 < count) {
            if (text == end || *text != ' ') return false;
            text++;
        } else {
            if (static_cast<size_t>(end - text) < eol_length || std::memcmp(text, eol, eol_length) != 0)
                return false;
            text += eol_length;
        }
    }
    return true;
}

// Checks a setter's case, read from path, and counts its answer; fails
// naming path.
static int setter_answer(const any_case &c, const char *path)
{
    const char *text = c.text;
    size_t size = c.size;
    if (size >= 3 && std::memcmp(text, bom, 3) == 0)
        failf("%s is not a case: it starts with a UTF-8 byte order mark (an editor's): save it without one",
              path);
    const char *eol = ends_crlf(text, size) ? "\r\n" : "\n";
    size_t eol_length = std::strlen(eol);
    if (size < eol_length || std::memcmp(text + size - eol_length, eol, eol_length) != 0)
        failf("%s is not a case: its last line has no line end (cut short?)", path);
    const char *end = text + size;
    long long head[3];
    if (!setter_line(text, end, eol, 3, head))
        failf("%s is not a case: its first line is not \"X0 Y0 N\", integers one space apart", path);
    if (head[2] < 1 || head[2] > SETTER_POINTS)
        failf("%s is not a case: its point count %lld is not 1 to %d", path, head[2], SETTER_POINTS);
    start_case();
    for (long long k = 0; k < head[2]; k++) {
        long long point[2];
        if (text == end)
            failf("%s is not a case: it has %lld point lines, not %lld (cut short?)", path, k, head[2]);
        if (!setter_line(text, end, eol, 2, point))
            failf("%s is not a case: line %lld is not \"X Y\", integers one space apart", path, k + 2);
        long long dx = point[0] - head[0];
        long long dy = point[1] - head[1];
        if (dx < -INT_MAX || dx > INT_MAX || dy < -INT_MAX || dy > INT_MAX)
            failf("%s is not a case: line %lld is further from the observer than an int reaches", path,
                  k + 2);
        if (dx == 0 && dy == 0)
            failf("%s is not a case: line %lld is the observer's own point, on no ray", path, k + 2);
        count_offset(static_cast<int>(dx), static_cast<int>(dy));
    }
    if (text != end)
        failf("%s is not a case: it has more than the %lld point lines that its first line says", path,
              head[2]);
    return best;
}

void read_any_case(const char *path, bool setters, any_case &c)
{
    c.text = static_cast<char *>(std::malloc(setters ? SETTER_MAX : size_t{CASE_MAX}));
    if (c.text == nullptr) fail(error_text(ENOMEM));
    c.size = read_small(path, c.text, setters ? SETTER_MAX : size_t{CASE_MAX}, "a case");
    case_form form{};
    c.setter = !raycases_form(c.text, c.size, form);
    c.answer = form.answer;
    if (c.setter && !setters) failf("%s%s", path, form.why);
    if (c.setter) {
        if (c.size == 0) failf("%s is empty, not a case", path);
        c.answer = setter_answer(c, path);
    }
    void *fitted = std::realloc(c.text, c.size > 0 ? c.size : 1);  // the room that it takes, no more
    if (fitted != nullptr) c.text = static_cast<char *>(fitted);
}

bool same_case_text(const char *a, size_t a_size, const char *b, size_t b_size)
{
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        if (i + 1 < a_size && a[i] == '\r' && a[i + 1] == '\n') i++;
        if (j + 1 < b_size && b[j] == '\r' && b[j + 1] == '\n') j++;
        if (i == a_size || j == b_size) return i == a_size && j == b_size;
        if (a[i++] != b[j++]) return false;
    }
}

repeat find_repeat(case_key *keys, size_t count, bool (*same)(size_t a, size_t b, void *context),
                   void *context)
{
    std::sort(keys, keys + count, [](const case_key &a, const case_key &b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    repeat found{false, 0, SIZE_MAX};
    size_t group = 0;  // where the keys of keys[k]'s hash start
    for (size_t k = 1; k < count; k++) {
        if (keys[k].hash != keys[group].hash) group = k;
        for (size_t j = group; j < k && keys[k].index < found.later; j++)
            if (same(keys[j].index, keys[k].index, context))
                found = repeat{true, keys[j].index, keys[k].index};
    }
    return found;
}

char *copy_text(const char *text)
{
    size_t size = std::strlen(text) + 1;
    char *made = static_cast<char *>(std::malloc(size));
    if (made == nullptr) fail(error_text(ENOMEM));
    std::memcpy(made, text, size);
    return made;
}

unsigned long long case_hash(const char *text, size_t size)
{
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a of the bytes but CR, its LF form's
    for (size_t k = 0; k < size; k++)
        if (text[k] != '\r') hash = (hash ^ static_cast<unsigned char>(text[k])) * 1099511628211ULL;
    return hash;
}

void refuse_line_breaks(const char *name)
{
    if (std::strpbrk(name, "\r\n\t") == nullptr) return;
    char shown[2 * PATH];  // room for every byte escaped
    size_t at = 0;
    for (const char *c = name; *c != '\0' && at + 3 < sizeof shown; c++) {
        const char *escape = *c == '\n' ? "\\n" : *c == '\r' ? "\\r" : *c == '\t' ? "\\t" : nullptr;
        if (escape != nullptr) {
            std::memcpy(shown + at, escape, 2);
            at += 2;
        } else {
            shown[at++] = *c;
        }
    }
    shown[at] = '\0';
    failf("the name \"%s\" holds a line end or a tab, which would break the lines of sources.txt, --pick and "
          "--tsv: rename it",
          shown);
}

void read_answer(const char *path, int answer, bool line_end)
{
    char text[8];
    size_t size = read_small(path, text, sizeof text, "an answer file");
    if (size == 0) failf("%s is empty, not an answer file (a failed run's leftovers?)", path);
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
    generator g{};
    seed_generator(g, seed, windows);
    char text[CASE_MAX];
    for (int i = 0; i < 5; i++) {
        size_t size = draw_case(g, text, nullptr);
        if (size != cases[i].size || std::memcmp(text, cases[i].text, size) != 0) return false;
    }
    return true;
}

// ---- Reading a run ----

enum { ZONES = 2 * (26 * 4) + 1 };

// The shifts between two time zones (a multiple of 15 minutes, up to 26
// hours: from +14 h to -12 h), the likeliest first: none, whole hours, half
// hours, then quarters.
static const long long *zone_shifts()
{
    static long long shifts[ZONES];
    static int count;
    if (count > 0) return shifts;
    shifts[count++] = 0;
    for (long long step : {3600LL, 1800LL, 900LL})
        for (long long shift = step; shift <= 26LL * 3600; shift += step)
            if (step == 3600 || shift % (2 * step) != 0) {
                shifts[count++] = shift;
                shifts[count++] = -shift;
            }
    return shifts;
}

// The second that draws these cases on the platform, among those where one
// may be found for the run in dir; -1 where none does.
long long run_second(const char *name, size_t length)
{
    if (length == 0 || length > 10 || (name[0] == '0' && length > 1)) return -1;
    for (size_t k = 0; k < length; k++)
        if (name[k] < '0' || name[k] > '9') return -1;
    long long second = std::strtoll(name, nullptr, 10);
    return second <= LAST_SECOND ? second : -1;
}

static long long find_second(const char *dir, const case_file cases[5], bool windows, long long mtime)
{
    auto draws = [&](long long second) {
        return second >= 0 && draws_cases(static_cast<unsigned>(second), windows, cases);
    };
    // A batch's run is named by its second.
    const char *name = dir + std::strlen(dir);
    while (name > dir && !separator(name[-1])) name--;
    long long named = run_second(name, std::strlen(name));
    if (draws(named)) return named;
    if (mtime < 0) return -1;
    // The run's own second, or the one before it for a run that crossed into
    // the next while it wrote .1.in; zip keeps times to 2 seconds, rounded up.
    const int nearby[] = {0, -1, -2, -3, 1};
    // An archive keeps local time: unpacked in another zone than it was
    // packed in, every time is off by the difference of the two zones.
    const long long *shifts = zone_shifts();
    for (int k = 0; k < ZONES; k++)
        for (int off : nearby)
            if (draws(mtime + shifts[k] + off)) return mtime + shifts[k] + off;
    return -1;
}

// The case with its line ends converted to the other kind's: CR LF to LF,
// or LF to CR LF.
static void convert(const case_file &from, case_file &to)
{
    to.size = 0;
    for (size_t k = 0; k < from.size && to.size + 2 <= sizeof to.text; k++) {
        if (from.text[k] == '\r') continue;
        if (from.text[k] == '\n' && !from.crlf) to.text[to.size++] = '\r';
        to.text[to.size++] = from.text[k];
    }
    to.crlf = !from.crlf;
    to.answer = from.answer;
}

// Fails where the run's cases are a whole run with the other platform's
// line ends: a run whose line ends were converted.
static void refuse_converted(const char *dir, const run_file &run, long long mtime)
{
    static case_file other[5];
    for (int i = 0; i < 5; i++) convert(run.cases[i], other[i]);
    long long second = find_second(dir, other, !run.windows, mtime);
    if (second < 0) return;
    failf("%s is a run of raycases%s (second %lld) whose line ends were converted to %s, by a zip tool or "
          "git's "
          "autocrlf: its bytes are not raycases' any more; convert them back (%s %s" SEP
          ".*.in), or unpack or check it out again without converting (unzip without -a, git with "
          "core.autocrlf false)",
          dir, run.windows ? "" : ".exe", second, run.windows ? "CR LF" : "LF",
          run.windows ? "dos2unix" : "unix2dos", dir);
}

void read_run(const char *dir, bool answers_only, run_file &run)
{
    if (!exists(dir)) failf("%s: no such directory (a RUN is the directory of a run's ten files)", dir);
    if (!is_directory(dir)) failf("%s is not a directory (a RUN is the directory of a run's ten files)", dir);
    char path[PATH];
    for (int i = 0; i < 5; i++) {
        join_path(path, sizeof path, "%s" SEP ".%d.in", dir, i + 1);
        read_case(path, run.cases[i]);
        if (run.cases[i].crlf != run.cases[0].crlf)
            failf("%s ends its lines otherwise than %s" SEP ".1.in: not one run's", path, dir);
        join_path(path, sizeof path, "%s" SEP ".%d.out", dir, i + 1);
        read_answer(path, run.cases[i].answer, false);
    }
    run.windows = run.cases[0].crlf;
    join_path(path, sizeof path, "%s" SEP ".1.in", dir);
    long long mtime = modified(path);
    run.second = find_second(dir, run.cases, run.windows, mtime);
    if (run.second >= 0 || answers_only) return;
    refuse_converted(dir, run, mtime);
    char when[64] = "no modification time";
    time_t t = static_cast<time_t>(mtime);
    const std::tm *utc = mtime >= 0 ? std::gmtime(&t) : nullptr;
    if (utc != nullptr) (void)std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", utc);
    failf("%s is not a whole run of raycases: no second near its .1.in's time (%s) draws its cases with %s's "
          "rand "
          "(a mix of runs, a copy that lost its times, or another C library); --answers-only takes it on its "
          "answers alone",
          dir, when, run.windows ? "Windows" : "glibc");
}

// ---- Places ----

// Whether dir/name is the directory of a run.
static bool holds_run(const char *dir, const char *name)
{
    char path[PATH];
    join_path(path, sizeof path, "%s" SEP "%s" SEP ".1.in", dir, name);
    return exists(path);
}

struct place_scan {
    const char *dir;
    bool ans, out, runs;
};

static void scan_entry(const char *name, void *context)
{
    auto &scan = *static_cast<place_scan *>(context);
    size_t length = std::strlen(name);
    auto ends = [&](const char *suffix) {
        size_t n = std::strlen(suffix);
        return length > n && std::strcmp(name + length - n, suffix) == 0;
    };
    if (name[0] == '.') return;
    if (ends(".ans")) scan.ans = true;
    if (ends(".out")) scan.out = true;
    if (!scan.runs && run_second(name, length) >= 0 && holds_run(scan.dir, name)) scan.runs = true;
}

place_kind place_of(const char *dir)
{
    if (!is_directory(dir)) return NO_PLACE;
    char path[PATH];
    join_path(path, sizeof path, "%s" SEP ".1.in", dir);
    if (exists(path)) return RUN_PLACE;
    join_path(path, sizeof path, "%s" SEP "data" SEP "secret", dir);
    if (is_directory(path)) return KATTIS_PLACE;
    place_scan scan{dir, false, false, false};
    list_directory(dir, scan_entry, &scan);
    return scan.ans ? KATTIS_PLACE : scan.out ? PLAIN_PLACE : scan.runs ? BATCH_PLACE : NO_PLACE;
}

// A run of a batch: its second and its directory's name.
struct batch_run {
    long long second;
    char *name;
};

struct batch_scan {
    const char *dir;
    list<batch_run> runs;
};

static void batch_entry(const char *name, void *context)
{
    auto &scan = *static_cast<batch_scan *>(context);
    long long second = run_second(name, std::strlen(name));
    if (second < 0 || !holds_run(scan.dir, name)) return;
    push(scan.runs, batch_run{second, copy_text(name)});
}

void list_batch(const char *dir, void (*each)(const char *run, void *context), void *context)
{
    batch_scan scan{dir, {}};
    list_directory(dir, batch_entry, &scan);
    if (scan.runs.size == 0)
        failf("%s holds no run: a batch is a directory of runs, each in a directory named by its second",
              dir);
    // In the order of their seconds as numbers (999 before 1000), not of
    // their names as text.
    std::sort(begin(scan.runs), end(scan.runs),
              [](const batch_run &a, const batch_run &b) { return a.second < b.second; });
    char path[PATH];
    for (batch_run &run : scan.runs) {
        join_path(path, sizeof path, "%s" SEP "%s", dir, run.name);
        each(path, context);
        std::free(run.name);
    }
    release(scan.runs);
}
