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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "direction.h"

namespace fs = std::filesystem;

static fs::path out;      // OUT, as the files' names show it
static fs::path partial;  // where OUT is written until it is whole; removed on failure

[[noreturn]] static void fail(const std::string &why)
{
    (void)std::fprintf(stderr, "raycases-export: %s\n", why.c_str());
    if (!partial.empty()) {
        std::error_code ignored;
        fs::remove_all(partial, ignored);
    }
    std::exit(1);
}

static std::string shown(const fs::path &path)
{
    return path.generic_string();
}

static std::string slurp(const fs::path &path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        fail(shown(path) + " is missing: a RUN holds a run's ten files, .1.in to .5.out");
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) fail("cannot read " + shown(path) + ": " + std::strerror(errno));
    return text;
}

// A decimal number as raycases writes it: digits, no sign, no leading zero.
static bool number(const std::string &text, int &value)
{
    if (text.empty() || text.size() > 3 || (text[0] == '0' && text.size() > 1)) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The numbers of a line "a b" or "a b c", one space apart.
static bool numbers(const std::string &line, std::vector<int> &values)
{
    values.clear();
    size_t start = 0;
    for (;;) {
        size_t end = line.find(' ', start);
        int value = 0;
        if (!number(line.substr(start, end - start), value)) return false;
        values.push_back(value);
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Checks that text is an input file of raycases and counts its answer; eol
// becomes its line end, "\n" or "\r\n".
static int check_case(const std::string &text, const fs::path &path, std::string &eol)
{
    size_t first = text.find('\n');
    eol = first != std::string::npos && first > 0 && text[first - 1] == '\r' ? "\r\n" : "\n";
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(eol, start);
        if (end == std::string::npos) fail(shown(path) + " is not a case: its last line has no line end");
        lines.push_back(text.substr(start, end - start));
        start = end + eol.size();
    }
    std::vector<int> values;
    if (lines.empty() || !numbers(lines[0], values) || values.size() != 3 || values[0] != 0 || values[1] != 0)
        fail(shown(path) + " is not a case: its first line is not \"0 0 N\"");
    int n = values[2];
    if (n < 50 || n > 100)
        fail(shown(path) + " is not a case: its point count " + std::to_string(n) + " is not 50 to 100");
    if (lines.size() != static_cast<size_t>(n) + 1)
        fail(shown(path) + " is not a case: it has " + std::to_string(lines.size() - 1) +
             " point lines, not " + std::to_string(n));
    start_case();
    for (size_t k = 1; k < lines.size(); k++) {
        if (!numbers(lines[k], values) || values.size() != 2 || values[0] < 1 || values[0] > 100 ||
            values[1] < 1 || values[1] > 100)
            fail(shown(path) + " is not a case: line " + std::to_string(k + 1) +
                 " is not \"x y\" with x, y from 1 to 100");
        count_offset(values[0], values[1]);
    }
    return best;
}

// A case's text with LF line ends in place of CR LF.
static std::string with_lf(const std::string &text)
{
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    return lf;
}

// Writes OUT/relative, at first under partial.
static void write_file(const fs::path &relative, const std::string &data)
{
    std::ofstream file(partial / relative, std::ios::binary);
    if (file) file.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (file) file.close();
    if (!file) fail("cannot write " + shown(out / relative) + ": " + std::strerror(errno));
}

static void make_directory(const fs::path &relative)
{
    std::error_code ec;
    if (!fs::create_directory(partial / relative, ec))
        fail("cannot make " + shown(out / relative) + ": " + ec.message());
}

// The files of OUT, by their paths below it, from the runs' cases, each one
// checked: the cases, their answers and sources.txt.
static std::vector<std::pair<fs::path, std::string>> exported(bool kattis, const std::vector<fs::path> &runs)
{
    std::vector<std::pair<fs::path, std::string>> files;
    fs::path dir = kattis ? fs::path("data") / "secret" : fs::path();
    size_t width = std::to_string(5 * runs.size()).size();
    std::string listing;
    int k = 0;
    for (const fs::path &run : runs) {
        for (int i = 1; i <= 5; i++) {
            fs::path in = run / ("." + std::to_string(i) + ".in");
            fs::path ans = run / ("." + std::to_string(i) + ".out");
            std::string text = slurp(in);
            std::string eol;
            int answer = check_case(text, in, eol);
            std::string stated = slurp(ans);
            int value = 0;
            if (!number(stated, value))
                fail(shown(ans) +
                     " is not an answer file: it must hold the answer's digits alone, no line end");
            if (value != answer)
                fail(shown(ans) + " holds " + stated + ", but the answer of its input file is " +
                     std::to_string(answer) + ": not that run's answer");
            std::string name = std::to_string(++k);
            name.insert(0, width - name.size(), '0');
            files.emplace_back(dir / (name + ".in"), kattis && eol == "\r\n" ? with_lf(text) : text);
            files.emplace_back(dir / (name + (kattis ? ".ans" : ".out")), kattis ? stated + "\n" : stated);
            listing += name + " " + shown(in) + "\n";
        }
    }
    files.emplace_back("sources.txt", listing);
    return files;
}

int main(int argc, char **argv)
{
    if (argc < 4) fail("usage: raycases-export kattis|plain OUT RUN...");
    std::string format = argv[1];
    if (format != "kattis" && format != "plain")
        fail("the format " + format + " is neither kattis nor plain");
    out = fs::path(argv[2]);
    if (!out.has_filename()) out = out.parent_path();  // OUT/ names OUT
    std::error_code ec;
    if (fs::symlink_status(out, ec).type() != fs::file_type::not_found)
        fail(shown(out) + " is there already: it is left as it was (remove it, or name another OUT)");
    fs::path temporary = out;
    temporary += ".partial";
    if (fs::symlink_status(temporary, ec).type() != fs::file_type::not_found)
        fail(shown(temporary) + " is there, from a failed export: remove it");

    // Every case and answer is read and checked before anything is written.
    std::vector<std::pair<fs::path, std::string>> files =
        exported(format == "kattis", std::vector<fs::path>(argv + 3, argv + argc));

    partial = temporary;
    make_directory("");
    if (format == "kattis") {
        make_directory("data");
        make_directory(fs::path("data") / "secret");
    }
    for (const auto &[relative, data] : files) write_file(relative, data);
    fs::rename(partial, out, ec);
    if (ec) fail("cannot rename " + shown(partial) + " to " + shown(out) + ": " + ec.message());
    return 0;
}
