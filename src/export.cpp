// raycases-export: puts the cases of raycases runs into a judge's layout.
//
//   raycases-export kattis|plain OUT RUN...
//
// Each RUN is a directory that holds one run's ten files, .1.in to .5.out.
// The cases are numbered from 1 in the order given (a run's .1 to .5, then
// the next run's), zero-padded to one width, so that their names sort as text
// in that order.
// - kattis: OUT/data/secret/NN.in with LF line ends and OUT/data/secret/NN.ans,
//   the answer with a line end (a problem package of Kattis, DOMjudge and
//   problemtools);
// - plain: OUT/NN.in and OUT/NN.out, the run's files byte for byte.
// Both write OUT/sources.txt, a line "NN RUN/.i.in" for each case, where no
// judge reads it. Every file is checked first: a case's header, point count
// and coordinates, and its answer against the direction counter. On bad input
// it writes nothing; OUT is written as OUT.partial and renamed at the end, so
// a failure leaves no OUT. Errors go to standard error in one line, status 1.
// Like raycases it uses C's files and strings alone: std::string would bring
// in parts of the static C++ runtime that need a newer C library.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include "direction.h"

enum { PATH = 4096 };

static char out[PATH];           // OUT, as the messages name it
static char partial[PATH + 16];  // where OUT is written until it is whole
static char made[3][PATH + 32];  // the directories made under partial, in order
static int dirs_made;
static char (*names)[64];  // the files written under partial, by their names below it
static int files_written;
static char why[3 * PATH];  // a message built for fail

// Removes what was written under partial, and partial.
static void remove_partial()
{
    char path[2 * PATH];
    for (int k = files_written - 1; k >= 0; k--) {
        (void)std::snprintf(path, sizeof path, "%s/%s", partial, names[k]);
        (void)std::remove(path);
    }
    for (int k = dirs_made - 1; k >= 0; k--) {
#ifdef _WIN32
        (void)_rmdir(made[k]);
#else
        (void)std::remove(made[k]);
#endif
    }
}

// Prints "raycases-export: " and the message, removes a partial OUT and exits with 1.
[[noreturn]] static void fail(const char *message)
{
    (void)std::fprintf(stderr, "raycases-export: %s\n", message);
    if (dirs_made > 0) remove_partial();
    std::exit(1);
}

static bool exists(const char *path)
{
#ifdef _WIN32
    struct _stat st {};
    return _stat(path, &st) == 0;
#else
    struct stat st {};
    return lstat(path, &st) == 0;
#endif
}

// The whole file at path, with room for one byte more, and its size.
static char *slurp(const char *path, size_t &size)
{
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        if (errno == ENOENT)
            (void)std::snprintf(why, sizeof why,
                                "%s is missing: a RUN holds a run's ten files, .1.in to .5.out", path);
        else
            (void)std::snprintf(why, sizeof why, "cannot read %s: %s", path, std::strerror(errno));
        fail(why);
    }
    size_t room = 4096;
    size = 0;
    char *text = static_cast<char *>(std::malloc(room));
    size_t got = 0;
    while (text != nullptr && (got = std::fread(text + size, 1, room - size, file)) > 0) {
        size += got;
        if (size == room) text = static_cast<char *>(std::realloc(text, room *= 2));
    }
    int error = text == nullptr ? ENOMEM : errno;
    bool bad = text == nullptr || std::ferror(file) != 0;
    if (std::fclose(file) != 0 || bad) {
        (void)std::snprintf(why, sizeof why, "cannot read %s: %s", path, std::strerror(bad ? error : errno));
        fail(why);
    }
    return text;
}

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

// Checks that the size characters at text are an input file of raycases, the
// file at path, and returns its answer; crlf tells whether its lines end with
// CR LF.
static int check_case(const char *text, size_t size, const char *path, bool &crlf)
{
    const char *first = static_cast<const char *>(std::memchr(text, '\n', size));
    crlf = first != nullptr && first > text && first[-1] == '\r';
    const char *eol = crlf ? "\r\n" : "\n";
    size_t eol_length = std::strlen(eol);
    if (size < eol_length || std::memcmp(text + size - eol_length, eol, eol_length) != 0) {
        (void)std::snprintf(why, sizeof why, "%s is not a case: its last line has no line end", path);
        fail(why);
    }
    int values[3];
    if (!line(text, size, eol, 3, values) || values[0] != 0 || values[1] != 0) {
        (void)std::snprintf(why, sizeof why, "%s is not a case: its first line is not \"0 0 N\"", path);
        fail(why);
    }
    int n = values[2];
    if (n < 50 || n > 100) {
        (void)std::snprintf(why, sizeof why, "%s is not a case: its point count %d is not 50 to 100", path,
                            n);
        fail(why);
    }
    start_case();
    for (int k = 0; k < n; k++) {
        if (size == 0) {
            (void)std::snprintf(why, sizeof why, "%s is not a case: it has %d point lines, not %d", path, k,
                                n);
            fail(why);
        }
        if (!line(text, size, eol, 2, values) || values[0] < 1 || values[0] > 100 || values[1] < 1 ||
            values[1] > 100) {
            (void)std::snprintf(why, sizeof why,
                                "%s is not a case: line %d is not \"x y\" with x, y from 1 to 100", path,
                                k + 2);
            fail(why);
        }
        count_offset(values[0], values[1]);
    }
    if (size != 0) {
        (void)std::snprintf(why, sizeof why, "%s is not a case: it has more than %d point lines", path, n);
        fail(why);
    }
    return best;
}

// Reads and checks the answer file at path, whose case's answer is answer;
// a line end follows it in kattis's layout.
static char *check_answer(const char *path, int answer, bool kattis, size_t &size)
{
    char *stated = slurp(path, size);
    int value = 0;
    if (!number(stated, size, value)) {
        (void)std::snprintf(why, sizeof why,
                            "%s is not an answer file: it must hold the answer's digits alone, no line end",
                            path);
        fail(why);
    }
    if (value != answer) {
        (void)std::snprintf(why, sizeof why,
                            "%s holds %d, but the answer of its input file is %d: not that run's answer",
                            path, value, answer);
        fail(why);
    }
    if (kattis) stated[size++] = '\n';  // slurp left room for it
    return stated;
}

// Makes the directory OUT/relative (at first under partial; "" for OUT itself).
static void make_directory(const char *relative)
{
    char *path = made[dirs_made];
    (void)std::snprintf(path, sizeof made[0], "%s%s%s", partial, relative[0] != '\0' ? "/" : "", relative);
#ifdef _WIN32
    int rc = _mkdir(path);
#else
    int rc = mkdir(path, 0777);
#endif
    if (rc != 0) {
        (void)std::snprintf(why, sizeof why, "cannot make %s%s%s: %s", out, relative[0] != '\0' ? "/" : "",
                            relative, std::strerror(errno));
        fail(why);
    }
    dirs_made++;
}

// Writes the size bytes at data to OUT/relative (at first under partial).
static void write_file(const char *data, size_t size, const char *relative)
{
    char path[2 * PATH];
    (void)std::snprintf(path, sizeof path, "%s/%s", partial, relative);
    (void)std::snprintf(names[files_written++], sizeof names[0], "%s", relative);
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        (void)std::snprintf(why, sizeof why, "cannot write %s/%s: %s", out, relative, std::strerror(errno));
        fail(why);
    }
}

// Sets path to RUN/.i.EXT.
static void run_file(char (&path)[PATH + 16], const char *run, int i, const char *ext)
{
    if (std::snprintf(path, sizeof path, "%s/.%d.%s", run, i, ext) >= static_cast<int>(sizeof path)) {
        (void)std::snprintf(why, sizeof why, "the name of the run %.64s... is too long", run);
        fail(why);
    }
}

// Sets out and partial from the argument OUT, neither of which may be there.
static void name_out(const char *arg)
{
    size_t length = std::strlen(arg);
    while (length > 1 && arg[length - 1] == '/') length--;  // OUT/ names OUT
    if (length + 16 > PATH) fail("the name OUT is too long");
    (void)std::snprintf(out, sizeof out, "%.*s", static_cast<int>(length), arg);
    (void)std::snprintf(partial, sizeof partial, "%s.partial", out);
    if (exists(out)) {
        (void)std::snprintf(why, sizeof why,
                            "%s is there already: it is left as it was (remove it, or name another OUT)",
                            out);
        fail(why);
    }
    if (exists(partial)) {
        (void)std::snprintf(why, sizeof why, "%s is there, from a failed export: remove it", partial);
        fail(why);
    }
}

int main(int argc, char **argv)
{
    if (argc < 4) fail("usage: raycases-export kattis|plain OUT RUN...");
    bool kattis = std::strcmp(argv[1], "kattis") == 0;
    if (!kattis && std::strcmp(argv[1], "plain") != 0) {
        (void)std::snprintf(why, sizeof why, "the format %s is neither kattis nor plain", argv[1]);
        fail(why);
    }
    name_out(argv[2]);

    // Every case and answer is read and checked before anything is written.
    size_t cases = 5 * static_cast<size_t>(argc - 3);
    char **inputs = static_cast<char **>(std::calloc(cases, sizeof *inputs));
    char **answers = static_cast<char **>(std::calloc(cases, sizeof *answers));
    size_t *input_sizes = static_cast<size_t *>(std::calloc(cases, sizeof *input_sizes));
    size_t *answer_sizes = static_cast<size_t *>(std::calloc(cases, sizeof *answer_sizes));
    names = static_cast<char(*)[64]>(std::calloc(2 * cases + 1, sizeof *names));
    if (inputs == nullptr || answers == nullptr || input_sizes == nullptr || answer_sizes == nullptr ||
        names == nullptr)
        fail(std::strerror(ENOMEM));
    char path[PATH + 16];
    for (size_t k = 0; k < cases; k++) {
        const char *run = argv[3 + k / 5];
        int i = static_cast<int>(k % 5) + 1;
        run_file(path, run, i, "in");
        char *text = slurp(path, input_sizes[k]);
        bool crlf = false;
        int answer = check_case(text, input_sizes[k], path, crlf);
        if (kattis && crlf) {  // LF line ends
            size_t lf = 0;
            for (size_t c = 0; c < input_sizes[k]; c++)
                if (text[c] != '\r') text[lf++] = text[c];
            input_sizes[k] = lf;
        }
        inputs[k] = text;
        run_file(path, run, i, "out");
        answers[k] = check_answer(path, answer, kattis, answer_sizes[k]);
    }
    // sources.txt: a line "NN RUN/.i.in" for each case.
    size_t longest = 0;
    for (int r = 3; r < argc; r++) longest = std::max(longest, std::strlen(argv[r]));
    int width = std::snprintf(nullptr, 0, "%d", static_cast<int>(cases));
    size_t room = cases * (static_cast<size_t>(width) + longest + 16) + 1;
    char *sources = static_cast<char *>(std::malloc(room));
    if (sources == nullptr) fail(std::strerror(ENOMEM));
    size_t used = 0;
    for (size_t k = 0; k < cases; k++)
        used += static_cast<size_t>(std::snprintf(sources + used, room - used, "%0*d %s/.%d.in\n", width,
                                                  static_cast<int>(k + 1), argv[3 + k / 5],
                                                  static_cast<int>(k % 5) + 1));

    make_directory("");
    const char *dir = kattis ? "data/secret/" : "";
    if (kattis) {
        make_directory("data");
        make_directory("data/secret");
    }
    char name[64];
    for (size_t k = 0; k < cases; k++) {
        (void)std::snprintf(name, sizeof name, "%s%0*d.in", dir, width, static_cast<int>(k + 1));
        write_file(inputs[k], input_sizes[k], name);
        (void)std::snprintf(name, sizeof name, "%s%0*d.%s", dir, width, static_cast<int>(k + 1),
                            kattis ? "ans" : "out");
        write_file(answers[k], answer_sizes[k], name);
        std::free(inputs[k]);
        std::free(answers[k]);
    }
    write_file(sources, used, "sources.txt");
    if (std::rename(partial, out) != 0) {
        (void)std::snprintf(why, sizeof why, "cannot rename %s to %s: %s", partial, out,
                            std::strerror(errno));
        fail(why);
    }
    std::free(sources);
    std::free(inputs);
    std::free(answers);
    std::free(input_sizes);
    std::free(answer_sizes);
    std::free(names);
    return 0;
}
