// raycases-batch: writes a batch of raycases runs, each the run of its second.
//
//   raycases-batch [--linux | --windows] [--first SECOND] COUNT|@FILE DIR
//
// Writes DIR/SECOND/.1.in to .5.out for COUNT consecutive seconds from FIRST
// on (or for the seconds that the list FILE names, one a line), each byte for byte the run that raycases
// (--linux: glibc's rand, LF lines) or raycases.exe (--windows: the Windows runtimes' rand, CR LF lines)
// writes at that second, with that second as the ten files' and the run
// directory's modification time. The platform is the one it runs on unless
// an option names the other. FIRST is now, or one after the last second of
// the runs already in DIR where that is later, so that a further batch
// shares no second with the ones before. Seconds go from 0 to 4294967295, the
// seeds of raycases, each drawing other cases. DIR is made where it is
// missing. A run directory that is there already is refused before anything
// is written; each run is written into DIR/SECOND.partial and renamed into
// place without replacing anything, and on a failure that half-written run
// is removed: the runs written before it stay whole. Errors go to standard
// error in one line naming the file, status 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "platform/list.h"
#include "platform/options.h"
#include "store/runs.h"
#include "store/staging.h"

static const char usage[] = "usage: raycases-batch [--linux | --windows] [--first SECOND] COUNT|@FILE DIR";

static char dir[PATH];      // DIR, without trailing separators
static bool dir_made;       // DIR was missing, and made here: nothing in it to scan
static char partial[PATH];  // the run being written, until it is whole

static const char *const names[10] = {".1.in",  ".1.out", ".2.in",  ".2.out", ".3.in",
                                      ".3.out", ".4.in",  ".4.out", ".5.in",  ".5.out"};

void fail(const char *message)
{
    (void)print(stderr, "raycases-batch: %s\n", message);
    unstage();  // the run half-written, and DIR where it was made for no run yet
    std::exit(1);
}

// A second or a count as digits alone, from 0 to LAST_SECOND + 1; -1 otherwise.
static long long number(const char *text)
{
    size_t length = std::strlen(text);
    if (length == 0 || length > 10 || std::strspn(text, "0123456789") != length) return -1;
    long long value = std::strtoll(text, nullptr, 10);
    return value <= LAST_SECOND + 1 ? value : -1;
}

// What is in DIR already: the last second of its runs, and the first name
// in the seconds to write (a run, or a run half-written).
struct scan {
    long long last;          // -1 where it holds no run
    long long first, count;  // the seconds to write; count 0 while FIRST is not known
    char taken[PATH];        // the first name there among them, or ""
    bool half;               // that one is a SECOND.partial
};

static void scan_entry(const char *name, void *context)
{
    auto &s = *static_cast<scan *>(context);
    size_t length = std::strlen(name);
    const size_t suffix = std::strlen(".partial");
    bool half = length > suffix && std::strcmp(name + length - suffix, ".partial") == 0;
    long long second = run_second(name, half ? length - suffix : length);
    if (second < 0) return;
    if (s.count == 0 && !half && second > s.last) {
        char path[PATH];
        join_path(path, sizeof path, "%s" SEP "%s", dir, name);
        if (is_directory(path)) s.last = second;
    }
    if (s.count > 0 && s.taken[0] == '\0' && second >= s.first && second - s.first < s.count) {
        join_path(s.taken, sizeof s.taken, "%s" SEP "%.255s", dir, name);
        s.half = half;
    }
}

// Sets dir from the argument DIR, making it where it is missing.
static void name_dir(char *arg)
{
    arg = path_argument(arg);
    size_t length = trimmed(arg);
    if (length == 0) fail("DIR is empty: name the directory to write the runs into");
    if (length > ARGUMENT_PATH) fail("the name DIR is too long");
    join_path(dir, sizeof dir, "%.*s", static_cast<int>(length), arg);
    if (is_directory(dir)) return;
    if (exists(dir)) failf("%s is not a directory: DIR holds the runs, each in a directory of its own", dir);
    if (stage_directory(dir) != 0) failf("cannot make %s: %s", dir, error_text(errno));
    dir_made = true;
}

// Writes the size bytes at data as the run's file k (names[k]) in partial,
// with the second's time; the messages name it as it will be named, in
// DIR/SECOND.
static void write_run_file(long long second, int k, const char *data, size_t size)
{
    char path[PATH];
    join_path(path, sizeof path, "%s" SEP "%s", partial, names[k]);
    std::FILE *file = stage_file(path, "wb");
    // Unbuffered, the file is written in one call, with no buffer to size.
    bool written = file != nullptr && std::setvbuf(file, nullptr, _IONBF, 0) == 0 &&
                   std::fwrite(data, 1, size, file) == size && std::fflush(file) == 0 &&
                   set_file_modified(file, second) == 0;
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        int error = errno;
        failf("cannot write %s" SEP "%lld" SEP "%s: %s", dir, second, names[k], error_text(error));
    }
}

// Writes the run of the second into DIR/SECOND.partial and renames it into place.
static void write_run(long long second, bool windows)
{
    join_path(partial, sizeof partial, "%s" SEP "%lld.partial", dir, second);
    if (stage_directory(partial) != 0) {
        if (errno == EEXIST)
            failf("%s is there: another batch into %s is running, or one failed (then remove it)", partial,
                  dir);
        failf("cannot make %s: %s", partial, error_text(errno));
    }
    generator g{};
    seed_generator(g, static_cast<unsigned>(second), windows);
    for (int i = 0; i < 5; i++) {
        static char text[CASE_MAX];
        int answer = 0;
        write_run_file(second, 2 * i, text, draw_case(g, text, &answer));
        char digits[8];
        write_run_file(second, 2 * i + 1, digits,
                       static_cast<size_t>(std::snprintf(digits, sizeof digits, "%d", answer)));
    }
    char run[PATH];
    join_path(run, sizeof run, "%s" SEP "%lld", dir, second);
    if (set_modified(partial, second) != 0)
        failf("cannot set the time of %s: %s", partial, error_text(errno));
    if (rename_new(partial, run) != 0)
        failf("cannot rename %s to %s: %s", partial, run,
              errno == EEXIST ? "it appeared while the batch ran, and is left as it was" : error_text(errno));
    staged_done();  // the run, and DIR with it, stay
}

static const char help[] =
    "usage: raycases-batch [--linux | --windows] [--first SECOND] COUNT|@FILE DIR\n"
    "Writes COUNT runs of raycases at consecutive seconds into DIR" SEP "SECOND, each the run that raycases "
    "writes at that second, with that second as its files' modification time; @FILE: the runs of the "
    "seconds that FILE lists, one a line (raycases-check's picks of a range of seconds).\n"
    "  --linux         the runs of the Linux raycases: glibc's rand, LF line ends\n"
    "  --windows       the runs of raycases.exe: the Windows runtimes' rand, CR LF line ends\n"
    "                  (the default is the platform it runs on)\n"
    "  --first SECOND  the first run's second, from 0 to 4294967295 (the default: now, or one after\n"
    "                  the last run in DIR where that is later)\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version and exit\n"
    "A run directory that is there already is refused and left as it was; errors give status 1.\n"
#ifndef _WIN32
    "See man raycases-batch.\n"
#endif
    ;

// What the options ask for.
struct options {
    bool windows;     // the runs of raycases.exe
    long long first;  // the first run's second; -1 where not given
    int count;        // of the operands, COUNT and DIR, left at argv[1] on
};

// The second of --first's value.
static long long first_second(const char *value)
{
    long long first = number(value);
    if (first < 0 || first > LAST_SECOND)
        failf("--first %s is not a second from 0 to 4294967295 (a number of digits alone)", value);
    return first;
}

enum option_index { LINUX, WINDOWS, FIRST };
static const option_spec OPTIONS[] = {
    {"--linux", 0, nullptr}, {"--windows", 0, nullptr}, {"--first", 0, "SECOND"}, {nullptr, 0, nullptr}};

// Takes the options out of the arguments and leaves the operands in their
// order at argv[1] on.
static options read_options(int argc, char **argv)
{
#ifdef _WIN32
    options o{true, -1, 0};
#else
    options o{false, -1, 0};
#endif
    command_line cl{argc, argv, OPTIONS, usage, help, "raycases-batch " RAYCASES_VERSION "\n", 1, false};
    char *value = nullptr;
    for (int i = next_argument(cl, value); i != NO_MORE; i = next_argument(cl, value)) {
        if (i == OPERAND)
            argv[1 + o.count++] = value;
        else if (i == FIRST)
            o.first = first_second(value);
        else
            o.windows = i == WINDOWS;
    }
    return o;
}

// The seconds that the list @FILE names, one a line (the picks of
// raycases-check --pick-into on a range of seconds), in their order.
static list<long long> listed;
static const char *list_path;

static void listed_second(char *line, int number, const char *encoding, void * /*context*/)
{
    long long second = run_second(line, std::strlen(line));
    if (second < 0)
        failf("%s, line %d (read as %s): %s is not a second from 0 to 4294967295 (digits alone)", list_path,
              number, encoding, line);
    push(listed, second);
}

// qsort's order of two seconds.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): qsort fixes the order
static int by_second(const void *a, const void *b)
{
    long long x = *static_cast<const long long *>(a);
    long long y = *static_cast<const long long *>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Reads the list at path into listed, in the order of the seconds; fails
// where it names none, or one twice.
static void read_listed(const char *path)
{
    list_path = path;
    each_line(path, "a list of seconds", listed_second, nullptr);
    if (listed.size == 0) failf("%s lists no second", path);
    std::qsort(listed.items, listed.size, sizeof *listed.items, by_second);
    for (size_t k = 1; k < listed.size; k++)
        if (listed.items[k] == listed.items[k - 1])
            failf("%s lists the second %lld twice", path, listed.items[k]);
}

// Fails where DIR holds a run, whole or half-written, of a listed second.
static void refuse_listed_there()
{
    for (long long second : listed)
        for (const char *end : {"", ".partial"}) {
            char run[PATH];
            join_path(run, sizeof run, "%s" SEP "%lld%s", dir, second, end);
            if (exists(run))
                failf("%s is there already: the list names its second; nothing was written (it is left as it "
                      "was)",
                      run);
        }
}

// The first second where no --first names it: now, or one after the last run
// in DIR where that is later (scanned into s).
static long long first_free(scan &s)
{
    if (!dir_made) list_directory(dir, scan_entry, &s);
    long long now = static_cast<long long>(std::time(nullptr));
    long long first = s.last >= now ? s.last + 1 : now;
    if (first > LAST_SECOND)
        failf("%s holds the run of the last second, 4294967295, or the clock is past it: name the first "
              "second with --first",
              dir);
    return first;
}

int main(int argc, char **argv)
{
    argv = utf8_arguments(argc, argv);
    options o = read_options(argc, argv);
    int arg = 1;
    if (o.count != 2) fail(usage);
    if (argv[arg][0] == '@' && argv[arg][1] != '\0') {
        if (o.first >= 0) fail("--first and a list of seconds both name the runs' seconds: give one of them");
        read_listed(argv[arg] + 1);
        name_dir(argv[arg + 1]);
        refuse_listed_there();
        for (long long second : listed) write_run(second, o.windows);
        return 0;
    }
    long long count = number(argv[arg]);
    if (count <= 0) failf("COUNT %s is not a number of runs from 1 on (digits alone)", argv[arg]);
    name_dir(argv[arg + 1]);

    scan s{-1, 0, 0, "", false};
    long long first = o.first >= 0 ? o.first : first_free(s);
    if (first + count - 1 > LAST_SECOND)
        failf(
            "the batch of %lld runs from %lld on would pass 4294967295, the last second that seeds raycases "
            "with other cases",
            count, first);
    s.first = first;
    s.count = count;
    if (!dir_made) list_directory(dir, scan_entry, &s);
    if (s.half)
        failf("%s is there: another batch into %s is running, or one failed (then remove it); nothing was "
              "written",
              s.taken, dir);
    if (s.taken[0] != '\0')
        failf(
            "%s is there already: the batch from %lld would write that run; nothing was written (it is left "
            "as it was; give another --first or DIR)",
            s.taken, first);
    for (long long k = 0; k < count; k++) write_run(first + k, o.windows);
    return 0;
}
