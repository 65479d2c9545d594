// raycases-export: puts the cases of raycases runs into a judge's layout.
//
//   raycases-export [--answers-only] [--time-limit SECONDS] [--] kattis|plain OUT PLACE...
//
// Each PLACE is a run, a directory that holds one whole run's ten files,
// .1.in to .5.out, or a batch, a directory of runs named by their seconds,
// which stands for its runs in the order of their seconds. The cases are
// numbered from 1 in the order given (a run's .1 to .5, then the next run's),
// zero-padded to one width, so that their names sort as text in that order.
// - kattis: OUT/data/secret/NN.in with LF line ends and OUT/data/secret/NN.ans,
//   the answer with a line end (a problem package of Kattis, DOMjudge and
//   problemtools). Where OUT is a problem package already (it holds the
//   setter's problem.yaml), data/secret is added to it. Where OUT has no
//   input_validators (nor the format's old input_format_validators), one is
//   added too: input_validators/validate.py, which accepts exactly the cases
//   that raycases writes, with LF line ends (core/validate.py.in). With
//   --time-limit, the limit goes where the judges read it: a package of the
//   format's current version (its problem.yaml names one, such as 2023-07)
//   gets it as limits: time_limit in its problem.yaml, which DOMjudge reads
//   too; any other kattis OUT as OUT/.timelimit, DOMjudge's file (the legacy
//   version has no key for it: Kattis sets the limit from the solutions);
// - plain: OUT/NN.in and OUT/NN.out, the run's files byte for byte.
// Both write OUT/sources.txt, a line "NN RUN/.i.in SECOND PLATFORM" for each
// case, where no judge reads it. Every run is checked first (runs.h): each
// case and its answer, and that the run is one whole run of raycases, drawn
// from its second; no two cases may be the same. On bad input it writes
// nothing; the cases are written into a directory beside their place, named
// with ".partial", and renamed at the end without replacing anything, so a
// failure leaves nothing (staging.h). It reads one run at a time: its memory
// stays small however many runs it exports. Errors go to standard error in
// one line, status 1.
// Like raycases it uses C's files and strings alone: std::string would bring
// in parts of the static C++ runtime that need a newer C library.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/list.h"
#include "platform/options.h"
#include "store/package.h"
#include "store/runs.h"
#include "store/staging.h"
#include "validator.h"  // validator: input_validators/validate.py, as the build wrote it

static const char usage[] =
    "usage: raycases-export [--answers-only] [--time-limit SECONDS] [--] kattis|plain OUT PLACE...";

static bool kattis;
static char out[PATH];                 // OUT, as the messages name it
static char target[PATH];              // where the cases go: OUT, or a package's OUT/data/secret
static char partial[PATH];             // target, until it is whole
static char cases_dir[16];             // the cases' directory below partial ("" or "data/secret")
static char validators[PATH];          // where the validator goes: "" where it does not
static char validators_partial[PATH];  // a package's validators, until the end; else ""
static bool into_package;
static bool secret_was_empty;  // a package's data/secret was there, empty
static std::FILE *sources;     // sources.txt below partial, while it is written
static int width;              // of the cases' numbers

// The time limit of --time-limit, and where it goes.
static char time_limit[32];          // the seconds, as written; "" without --time-limit
static char limit_file[PATH];        // OUT/problem.yaml or OUT/.timelimit
static bool limit_in_yaml;           // into a package's problem.yaml, not .timelimit
static char yaml_was[YAML_MAX];      // that problem.yaml as it was
static size_t yaml_was_size;         //
static char yaml_new[2 * YAML_MAX];  // and with the time limit
static size_t yaml_new_size;         //

// The path of the k-th file written (from 0: NN.in, NN.ans or NN.out in
// turn) below base: partial, or for the messages target.
static void written_name(char *path, size_t size, const char *base, int k)
{
    const char *ext = k % 2 == 0 ? "in" : kattis ? "ans" : "out";
    join_path(path, size, "%s" SEP "%s%s%0*d.%s", base, cases_dir, cases_dir[0] != '\0' ? SEP : "", width,
              k / 2 + 1, ext);
}

#define VALIDATORS "input_validators"  // the validators' directory of a package
static const char validator_file[] = SEP "validate.py";

// Where the time limit is written below partial, until it is put in place.
static void staged_limit(char *path, size_t size)
{
    join_path(path, size, "%s" SEP "%s", partial, limit_in_yaml ? "problem.yaml" : ".timelimit");
}

// Gives a package's problem.yaml back its bytes as they were, after the
// export replaced it with one that has the time limit.
static void put_yaml_back()
{
    char path[PATH];
    staged_limit(path, sizeof path);
    std::FILE *file = open_file(path, "wb");
    bool written = file != nullptr && std::fwrite(yaml_was, 1, yaml_was_size, file) == yaml_was_size;
    if (file == nullptr || std::fclose(file) != 0 || !written || replace_file(path, limit_file) != 0)
        (void)print(stderr, "raycases-export: cannot put %s back as it was: %s\n", limit_file,
                    error_text(errno));
}

void fail(const char *message)
{
    (void)print(stderr, "raycases-export: %s\n", message);
    if (sources != nullptr) (void)std::fclose(sources);  // some file systems keep a removed open file
    sources = nullptr;
    unstage();  // all that the export wrote, and OUT as it was
    std::exit(1);
}

// Fails unless the directory that OUT goes into is there.
static void check_parent()
{
    char parent[PATH];
    size_t length = std::strlen(out);
    while (length > 0 && !separator(out[length - 1])) length--;
    if (length == 0) return;  // the current directory
    join_path(parent, sizeof parent, "%.*s", static_cast<int>(length > 1 ? length - 1 : 1), out);
    if (!is_directory(parent))
        failf("cannot make %s: %s is %s", out, parent, exists(parent) ? "not a directory" : "missing");
}

static void count_entry(const char * /*name*/, void *context)
{
    ++*static_cast<int *>(context);
}

// Where a kattis export puts its validator: OUT/input_validators, unless a
// package has its own (by that name or by the format's old one,
// input_format_validators); a package's is made beside it, as partial.
static void name_validators()
{
    char old_name[PATH];
    join_path(old_name, sizeof old_name, "%s" SEP "input_format_validators", out);
    join_path(validators, sizeof validators, "%s" SEP VALIDATORS, out);
    if (!into_package) return;
    if (exists(validators) || exists(old_name)) {
        validators[0] = '\0';  // the setter's own, left as it is
        return;
    }
    join_path(validators_partial, sizeof validators_partial, "%s.partial", validators);
    if (exists(validators_partial))
        failf("%s.partial is there: another export into %s is running, or one failed (then remove it)",
              validators, out);
}

// Whether the problem.yaml in yaml_was names a version of the format other
// than legacy (the one without it).
static bool current_format()
{
    const char *end = yaml_was + yaml_was_size;
    for (const char *line = yaml_start(yaml_was, yaml_was_size), *stop = nullptr; line < end;) {
        const char *next = next_line(line, end, stop);
        const char *value = value_of_key(line, stop, "problem_format_version");
        if (value != nullptr) {
            if (*value == '"' || *value == '\'') value++;
            size_t length = std::strcspn(value, " \t\r\n#\"'");
            return length > 0 && static_cast<size_t>(stop - value) >= length &&
                   !(length == 6 && std::strncmp(value, "legacy", 6) == 0);
        }
        line = next;
    }
    return false;
}

// Where time_limit goes in yaml_was, the problem.yaml at path: after its
// line "limits:", and indent set to its block's; nullptr where it has no
// limits, and tail set to where a block of its own goes: before the end
// marker "..." of its document, which ends what the judges read, where it
// has one. Fails where it has a time_limit there, or its limits in one line.
static const char *limits_block(const char *path, int &indent, const char *&tail)
{
    const char *end = yaml_was + yaml_was_size;
    const char *at = nullptr;
    bool first = false;  // the block's first line is still to come
    int number = 1;
    tail = end;
    for (const char *line = yaml_start(yaml_was, yaml_was_size), *stop = nullptr; line < end; number++) {
        const char *next = next_line(line, end, stop);
        if (document_end(line, stop)) {
            tail = line;
            break;
        }
        auto spaces = static_cast<int>(std::strspn(line, " "));
        if (at != nullptr && spaces == 0 && !blank(line, stop)) break;  // past the block
        if (at != nullptr && !blank(line, stop)) {
            if (first) indent = spaces;
            first = false;
            if (value_of_key(line + spaces, stop, "time_limit") != nullptr)
                failf(
                    "%s has a time limit already (line %d): the package is left as it was (change it there, "
                    "or leave out --time-limit)",
                    path, number);
        }
        const char *value = value_of_key(line, stop, "limits");
        if (value != nullptr && !blank(value, stop))
            failf(
                "%s has its limits on one line (line %d): the package is left as it was (add time_limit: %s "
                "to them there, or leave out --time-limit)",
                path, number, time_limit);
        if (value != nullptr) at = next, first = true;
        line = next;
    }
    return at;
}

// yaml_new: the problem.yaml of yaml_was, named path, with time_limit added
// to its limits block (after the line "limits:", indented as the block is),
// or with a limits block of its own at its end (before its "..."); in its
// own line ends.
static void add_time_limit(const char *path)
{
    const char *eol = std::strstr(yaml_was, "\r\n") != nullptr ? "\r\n" : "\n";
    int indent = 2;
    const char *tail = nullptr;
    const char *at = limits_block(path, indent, tail);
    auto head = static_cast<size_t>((at != nullptr ? at : tail) - yaml_was);
    bool ended = head == 0 || yaml_was[head - 1] == '\n';  // the text before it
    std::memcpy(yaml_new, yaml_was, head);
    size_t room = sizeof yaml_new - yaml_was_size;
    int added = at == nullptr ? std::snprintf(yaml_new + head, room, "%slimits:%s  time_limit: %s%s",
                                              ended ? "" : eol, eol, time_limit, eol)
                              : std::snprintf(yaml_new + head, room, "%s%*stime_limit: %s%s",
                                              ended ? "" : eol, indent, "", time_limit, eol);
    if (added < 0 || static_cast<size_t>(added) >= room)
        failf("%s is indented too deep to add a time limit", path);
    std::memcpy(yaml_new + head + added, yaml_was + head, yaml_was_size - head);
    yaml_new_size = yaml_was_size + static_cast<size_t>(added);
}

// Where --time-limit's limit goes (see the top): the problem.yaml of a package
// of the current format, read and changed in yaml_new, or OUT/.timelimit.
static void name_limit()
{
    if (time_limit[0] == '\0') return;
    char path[PATH];
    join_path(path, sizeof path, "%s" SEP "problem.yaml", out);
    if (into_package) {
        yaml_was_size = read_small(path, yaml_was, sizeof yaml_was - 1, "a problem.yaml");
        yaml_was[yaml_was_size] = '\0';
        limit_in_yaml = current_format();
    }
    if (limit_in_yaml) {
        join_path(limit_file, sizeof limit_file, "%s" SEP ".timelimit", out);
        if (exists(limit_file))
            failf(
                "%s is there beside %s, which takes the limit in this format: the package is left as it was "
                "(remove %s: DOMjudge refuses a package whose two limits conflict)",
                limit_file, path, limit_file);
        join_path(limit_file, sizeof limit_file, "%s", path);
        add_time_limit(path);
        return;
    }
    join_path(limit_file, sizeof limit_file, "%s" SEP ".timelimit", out);
    if (into_package && exists(limit_file))
        failf("%s is there already: the package is left as it was (remove it, or leave out --time-limit)",
              limit_file);
}

// Sets out, target, partial and cases_dir from the argument OUT: a new
// directory, or for kattis a problem package without cases.
static void name_out(const char *arg)
{
    size_t length = trimmed(arg);
    if (length == 0) fail("OUT is empty: name the directory to write");
    if (length > ARGUMENT_PATH) fail("the name OUT is too long");
    join_path(out, sizeof out, "%.*s", static_cast<int>(length), arg);
    check_parent();
    char path[PATH];
    join_path(path, sizeof path, "%s" SEP "problem.yaml", out);
    into_package = kattis && is_directory(out) && exists(path);
    if (into_package) {
        join_path(target, sizeof target, "%s" SEP "data" SEP "secret", out);
        if (exists(target)) {
            int entries = 0;
            if (is_directory(target)) list_directory(target, count_entry, &entries);
            if (entries > 0 || !is_directory(target))
                failf(
                    "%s holds cases already: the package is left as it was (remove its data/secret, or name "
                    "another OUT)",
                    target);
            secret_was_empty = true;
        }
        join_path(path, sizeof path, "%s" SEP "sources.txt", out);
        if (exists(path)) failf("%s is there already: the package is left as it was (remove it)", path);
    } else {
        if (exists(out))
            failf("%s is there already: it is left as it was (remove it, or name another OUT%s)", out,
                  kattis ? ", or a problem package with its problem.yaml" : "");
        join_path(target, sizeof target, "%s", out);
        (void)std::snprintf(cases_dir, sizeof cases_dir, "%s", kattis ? "data" SEP "secret" : "");
    }
    join_path(partial, sizeof partial, "%s.partial", target);
    if (exists(partial))
        failf("%s is there: another export into %s is running, or one failed (then remove it)", partial, out);
    if (kattis) name_validators();
}

// Makes partial's directory below (at first partial itself).
static void make_partial(const char *below)
{
    char path[PATH];
    join_path(path, sizeof path, "%s%s", partial, below);
    if (stage_directory(path) != 0) {
        if (errno == EEXIST && below[0] == '\0')
            failf("%s is there: another export into %s is running (it is left as it is)", partial, out);
        failf("cannot make %s: %s", path, error_text(errno));
    }
}

// Writes the size bytes at data as the k-th case file below partial; the
// messages name it as it will be named below target.
static void write_case_file(int k, const char *data, size_t size)
{
    char path[PATH];
    written_name(path, sizeof path, partial, k);
    std::FILE *file = stage_file(path, "wb");
    bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        int error = errno;
        written_name(path, sizeof path, target, k);
        failf("cannot write %s: %s", path, error_text(error));
    }
}

// A case's input with LF line ends, as kattis has it, in text; returns its size.
static size_t lf_lines(const case_file &c, char *text)
{
    size_t size = 0;
    for (size_t k = 0; k < c.size; k++)
        if (c.text[k] != '\r') text[size++] = c.text[k];
    return size;
}

static list<char *> runs;  // every run's directory, a batch's runs in its place
static size_t run_count;

// The path of case index's file (.N.in or .N.out, ext "in" or "out") in its run.
static void run_file_path(char *path, size_t size, size_t index, const char *ext)
{
    join_path(path, size, "%s" SEP ".%d.%s", runs.items[index / 5], static_cast<int>(index % 5) + 1, ext);
}

// Whether run cases a and b (their indexes) are the same.
static bool same_run_case(size_t a, size_t b, void * /*context*/)
{
    static case_file a_case;
    static case_file b_case;
    char path[PATH];
    run_file_path(path, sizeof path, a, "in");
    read_case(path, a_case);
    run_file_path(path, sizeof path, b, "in");
    read_case(path, b_case);
    return same_case_text(a_case.text, a_case.size, b_case.text, b_case.size);
}

// Fails where two cases are the same (the same points, whatever their line
// ends), naming the first case that repeats an earlier one.
static void refuse_repeats(case_key *keys, size_t count)
{
    repeat r = find_repeat(keys, count, same_run_case, nullptr);
    if (!r.found) return;
    char a_path[PATH];
    char b_path[PATH];
    run_file_path(a_path, sizeof a_path, r.earlier, "in");
    run_file_path(b_path, sizeof b_path, r.later, "in");
    failf("cases %0*d and %0*d are the same, %s and %s: a run given twice, or two batches that overlap",
          width, static_cast<int>(r.earlier) + 1, width, static_cast<int>(r.later) + 1, a_path, b_path);
}

// What pass one found of each run.
static list<long long> seconds;          // the second that draws it, or -1
static list<bool> windows;               // drawn by the Windows runtimes' rand
static list<unsigned long long> hashes;  // of each case's points

// Pass one: every run read and checked, one at a time, before anything is written.
static void check_runs(bool answers_only)
{
    static run_file run;
    list<case_key> keys{};
    for (size_t r = 0; r < run_count; r++) {
        read_run(runs.items[r], answers_only, run);
        push(seconds, run.second);
        push(windows, run.windows);
        for (size_t i = 0; i < 5; i++)
            push(keys, {case_hash(run.cases[i].text, run.cases[i].size), 5 * r + i});
    }
    for (const case_key &key : keys) push(hashes, key.hash);
    refuse_repeats(keys.items, keys.size);
    release(keys);
}

// Makes partial and its directories (and a package's data directory).
static void make_partials()
{
    if (into_package) {
        char data[PATH];
        join_path(data, sizeof data, "%s" SEP "data", out);
        if (!is_directory(data) && stage_directory(data) != 0)  // else the setter's own: it stays
            failf("cannot make %s" SEP "data: %s", out, error_text(errno));
    }
    make_partial("");
    if (cases_dir[0] != '\0') {
        make_partial(SEP "data");
        make_partial(SEP "data" SEP "secret");
    }
    if (validators[0] != '\0' && validators_partial[0] == '\0') make_partial(SEP VALIDATORS);
    if (validators_partial[0] != '\0') {
        if (stage_directory(validators_partial) != 0)
            failf("cannot make %s.partial: %s", validators, error_text(errno));
    }
}

// Writes the validator below partial, or into a package's validators_partial.
static void write_validator()
{
    if (validators[0] == '\0') return;
    char path[PATH];
    if (validators_partial[0] != '\0')
        join_path(path, sizeof path, "%s%s", validators_partial, validator_file);
    else
        join_path(path, sizeof path, "%s" SEP "%s%s", partial, VALIDATORS, validator_file);
    std::FILE *file = stage_file(path, "wb");
    size_t size = sizeof validator - 1;
    bool written = file != nullptr && std::fwrite(validator, 1, size, file) == size;
    if (file == nullptr || std::fclose(file) != 0 || !written)
        failf("cannot write %s%s: %s", validators, validator_file, error_text(errno));
}

// Writes the time limit below partial: the package's problem.yaml with it,
// or .timelimit, the seconds in a line.
static void write_limit()
{
    if (time_limit[0] == '\0') return;
    char path[PATH];
    staged_limit(path, sizeof path);
    char line[32];
    int length = std::snprintf(line, sizeof line, "%s\n", time_limit);
    const char *data = limit_in_yaml ? yaml_new : line;
    size_t size = limit_in_yaml ? yaml_new_size : static_cast<size_t>(length);
    std::FILE *file = stage_file(path, "wb");
    bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
    if (file == nullptr || std::fclose(file) != 0 || !written)
        failf("cannot write %s: %s", limit_file, error_text(errno));
}

// Writes sources.txt's line for case k.
static void write_source(size_t k, const char *sources_path)
{
    size_t r = k / 5;
    int number = static_cast<int>(k) + 1;
    int i = static_cast<int>(k % 5) + 1;
    int rc =
        seconds.items[r] >= 0
            ? std::fprintf(sources, "%0*d %s" SEP ".%d.in %lld %s\n", width, number, runs.items[r], i,
                           seconds.items[r], windows.items[r] ? "windows" : "linux")
            : std::fprintf(sources, "%0*d %s" SEP ".%d.in answers-only\n", width, number, runs.items[r], i);
    if (rc < 0) failf("cannot write %s: %s", sources_path, error_text(errno));
}

// Pass two: each case read again, the same as in pass one, and written under
// partial with its line in sources.txt, at sources_path.
static void write_cases(const char *sources_path)
{
    sources = stage_file(sources_path, "wb");
    if (sources == nullptr) failf("cannot write %s: %s", sources_path, error_text(errno));
    static case_file c;
    static char lf[CASE_MAX];
    char path[PATH];
    for (size_t k = 0; k < 5 * run_count; k++) {
        run_file_path(path, sizeof path, k, "in");
        read_case(path, c);
        size_t size = lf_lines(c, lf);
        if (case_hash(c.text, c.size) != hashes.items[k]) failf("%s changed while it was exported", path);
        int file = 2 * static_cast<int>(k);
        if (kattis)
            write_case_file(file, lf, size);
        else
            write_case_file(file, c.text, c.size);
        run_file_path(path, sizeof path, k, "out");
        read_answer(path, c.answer, false);
        char answer[8];
        int length = std::snprintf(answer, sizeof answer, kattis ? "%d\n" : "%d", c.answer);
        write_case_file(file + 1, answer, static_cast<size_t>(length));
        write_source(k, sources_path);
    }
    std::FILE *written = sources;
    sources = nullptr;
    if (std::fclose(written) != 0) failf("cannot write %s: %s", sources_path, error_text(errno));
}

static const char *appeared = "it appeared while the export ran, and is left as it was";

// Renames a package's staged time limit into place: problem.yaml replaced,
// .timelimit beside it.
static void place_limit()
{
    if (time_limit[0] == '\0') return;
    char path[PATH];
    staged_limit(path, sizeof path);
    if ((limit_in_yaml ? replace_file(path, limit_file) : stage_rename(path, limit_file)) != 0)
        failf("cannot rename %s to %s: %s", path, limit_file, errno == EEXIST ? appeared : error_text(errno));
    if (limit_in_yaml) stage_undo(put_yaml_back);
}

// Puts a package's time limit, validators and sources.txt into place, then
// renames partial to target, replacing nothing that appeared meanwhile.
static void put_in_place(const char *sources_path)
{
    if (into_package) {
        place_limit();
        if (validators_partial[0] != '\0' && stage_rename(validators_partial, validators) != 0)
            failf("cannot rename %s.partial to %s: %s", validators, validators,
                  errno == EEXIST ? appeared : error_text(errno));
        char path[PATH];
        join_path(path, sizeof path, "%s" SEP "sources.txt", out);
        if (stage_rename(sources_path, path) != 0)
            failf("cannot rename %s to %s: %s", sources_path, path,
                  errno == EEXIST ? appeared : error_text(errno));
        if (secret_was_empty && stage_removal(target) != 0)
            failf("cannot replace the empty %s: %s", target, error_text(errno));
    }
    if (rename_new(partial, target) != 0)
        failf("cannot rename %s to %s: %s", partial, target, errno == EEXIST ? appeared : error_text(errno));
    staged_done();
}

static void add_run(const char *run, void * /*context*/)
{
    refuse_line_breaks(run);
    push(runs, copy_text(run));
}

// A run as it is, a batch as its runs.
static void add_place(char *place, void * /*context*/)
{
    place[trimmed(place)] = '\0';  // PLACE/ names PLACE
    if (place_of(place) == BATCH_PLACE)
        list_batch(place, add_run, nullptr);
    else
        add_run(place, nullptr);
}

// The runs of the PLACE arguments (an @FILE: the places that it lists).
static void add_places(char **places, int count)
{
    for (int k = 0; k < count; k++) each_place(path_argument(places[k]), add_place, nullptr);
    run_count = runs.size;
}

static const char help[] =
    "usage: raycases-export [--answers-only] [--time-limit SECONDS] [--] kattis|plain OUT PLACE...\n"
    "Puts the cases of raycases runs into a judge's layout: kattis (OUT/data/secret, NN.in and NN.ans, or a "
    "problem package's data/secret, with an input validator where it has none) or plain (OUT/NN.in, "
    "OUT/NN.out). A PLACE is a run's directory, or a batch's: all its runs, in the order of their seconds; "
    "@FILE stands for the PLACEs that FILE lists, one a line.\n"
    "  --answers-only  take runs whose second nothing proves on their answers' check alone\n"
    "  --time-limit SECONDS  kattis: the judges' time limit, as limits: time_limit in a current-format "
    "package's problem.yaml, else in OUT/.timelimit (DOMjudge's)\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version and exit\n"
    "  --              end the options: what follows is OUT and PLACEs, whatever their names\n"
#ifndef _WIN32
    "See man raycases-export.\n"
#endif
    ;

enum option_index { ANSWERS_ONLY, TIME_LIMIT };
static const option_spec OPTIONS[] = {
    {"--answers-only", 0, nullptr}, {"--time-limit", 0, "SECONDS"}, {nullptr, 0, nullptr}};

// Takes the options out of the arguments and leaves the operands, in their
// order, at argv[1] to argv[count]; returns count.
static int take_options(int argc, char **argv, bool &answers_only)
{
    int count = 0;
    command_line cl{argc, argv, OPTIONS, usage, help, "raycases-export " RAYCASES_VERSION "\n", 1, false};
    char *value = nullptr;
    for (int i = next_argument(cl, value); i != NO_MORE; i = next_argument(cl, value)) {
        if (i == OPERAND)
            argv[1 + count++] = value;
        else if (i == ANSWERS_ONLY)
            answers_only = true;
        else
            (void)std::snprintf(time_limit, sizeof time_limit, "%.10g", time_limit_argument(value));
    }
    return count;
}

int main(int argc, char **argv)
{
    argv = utf8_arguments(argc, argv);
    bool answers_only = false;
    int count = take_options(argc, argv, answers_only);
    if (count < 3) fail(usage);
    kattis = std::strcmp(argv[1], "kattis") == 0;
    if (!kattis && std::strcmp(argv[1], "plain") != 0)
        failf("the format %s is neither kattis nor plain", argv[1]);
    if (!kattis && time_limit[0] != '\0')
        fail("--time-limit is for kattis: plain has no place for it (CMS takes the limit in its form)");
    name_out(path_argument(argv[2]));
    if (kattis) name_limit();
    add_places(argv + 3, count - 2);
    width = std::snprintf(nullptr, 0, "%d", static_cast<int>(5 * run_count));

    check_runs(answers_only);
    make_partials();
    char sources_path[PATH];
    join_path(sources_path, sizeof sources_path, "%s" SEP "sources.txt", partial);
    write_cases(sources_path);
    write_validator();
    write_limit();
    put_in_place(sources_path);
    if (std::strchr(time_limit, '.') != nullptr)
        (void)print(
            stderr,
            "raycases-export: note: %s has the time limit %s s; Kattis takes whole seconds (problemtools "
            "warns), DOMjudge takes it as it is\n",
            limit_file, time_limit);
    return 0;
}
