// A problem package's problem.yaml and .timelimit: see package.h.
#include "store/package.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

// After the name only spaces or tabs may come before the colon, so "limits :" matches limits while
// "limits_x:" does not. The name must start right at line, so a caller skips any indentation
// first. With nothing after the colon the result equals stop, not nullptr.
const char *value_of_key(const char *line, const char *stop, const char *name)
{
    size_t length = std::strlen(name);
    if (static_cast<size_t>(stop - line) < length || std::strncmp(line, name, length) != 0) return nullptr;
    const char *p = line + length;
    while (p < stop && (*p == ' ' || *p == '\t')) p++;
    if (p == stop || *p != ':') return nullptr;
    for (p++; p < stop && (*p == ' ' || *p == '\t');) p++;
    return p;
}

const char *next_line(const char *line, const char *end, const char *&stop)
{
    const char *next = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    next = next == nullptr ? end : next + 1;
    // Strips CR LF as well as LF; an empty line gives stop == line.
    for (stop = next; stop > line && (stop[-1] == '\n' || stop[-1] == '\r');) stop--;
    return next;
}

bool blank(const char *p, const char *stop)
{
    while (p < stop && (*p == ' ' || *p == '\t')) p++;
    return p == stop || *p == '#';
}

bool document_end(const char *line, const char *stop)
{
    return stop - line >= 3 && std::strncmp(line, "...", 3) == 0 && blank(line + 3, stop);
}

const char *yaml_start(const char *text, size_t size)
{
    return size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? text + 3 : text;
}

double time_limit_argument(const char *text)
{
    return decimal_argument("--time-limit", text, TIME_LIMIT_LOW, TIME_LIMIT_HIGH, "seconds");
}

// The seconds that the text from value to stop says, a decimal number with a
// comment or spaces after it (quotes around it, as YAML allows); fails
// naming path and its line where it is not one.
static double seconds_of(const char *value, const char *stop, const char *path, int number)
{
    const char *p = value;
    char quote = p < stop && (*p == '"' || *p == '\'') ? *p++ : '\0';
    // Needs the terminator that both callers write after the text: the span ends at a line end or
    // at that NUL, never beyond the buffer.
    size_t digits = std::strspn(p, "0123456789.");
    const char *after = p + digits;
    if (quote != '\0' && after < stop && *after == quote) after++;
    char text[32];
    // Takes "2", "0.5", "5." and "2 # note"; refuses ".5", "1.2.3" and "2s". The digits must leave
    // a byte of text for the NUL, so 31 characters at most.
    bool taken = digits > 0 && digits < sizeof text && *p != '.' && after <= stop && blank(after, stop) &&
                 std::count(p, p + digits, '.') <= 1;
    double seconds = 0;
    if (taken) {
        std::memcpy(text, p, digits);
        text[digits] = '\0';
        char *end = nullptr;
        seconds = std::strtod(text, &end);
        // The lower bound also keeps 0 out of the results, which leaves 0 free to mean that no
        // limit is given.
        taken = *end == '\0' && seconds >= TIME_LIMIT_LOW && seconds <= TIME_LIMIT_HIGH;
    }
    if (!taken)
        failf("%s, line %d: the time limit %.*s is not a number of seconds from %g to %g", path, number,
              static_cast<int>(stop - value), value, TIME_LIMIT_LOW, TIME_LIMIT_HIGH);
    return seconds;
}

// limits: time_limit of the problem.yaml at path, 0 where it has none.
static double yaml_time_limit(const char *path)
{
    // Static, so each call overwrites the text of the one before.
    static char yaml[YAML_MAX];
    size_t size = read_small(path, yaml, sizeof yaml - 1, "a problem.yaml");
    yaml[size] = '\0';
    const char *end = yaml + size;
    bool in_limits = false;
    int number = 1;
    for (const char *line = yaml_start(yaml, size), *stop = nullptr; line < end; number++) {
        const char *next = next_line(line, end, stop);
        // Keys after the end of the document do not count, even a limits block.
        if (document_end(line, stop)) break;
        auto spaces = std::strspn(line, " ");
        // Blank lines and comments at the left margin fall through both branches, so they do not
        // close an open limits block.
        if (spaces == 0 && !blank(line, stop)) {
            const char *value = value_of_key(line, stop, "limits");
            // "limits: # note" still opens a block; "limits: {time_limit: 2}" fails here.
            if (value != nullptr && !blank(value, stop))
                failf("%s, line %d: its limits are on one line, which is not read here: give --time-limit",
                      path, number);
            // Any other top-level key closes the block, so a time_limit under that key is not
            // taken.
            in_limits = value != nullptr;
        } else if (in_limits && !blank(line, stop)) {
            const char *value = value_of_key(line + spaces, stop, "time_limit");
            if (value != nullptr) return seconds_of(value, stop, path, number);
        }
        line = next;
    }
    return 0;
}

// from is overwritten for each file tried, so it names the source of the limit only when the
// result is above 0.
double package_time_limit(const char *dir, char *from, size_t room)
{
    join_path(from, room, "%s" SEP "problem.yaml", dir);
    double seconds = exists(from) ? yaml_time_limit(from) : 0;
    if (seconds > 0) return seconds;
    join_path(from, room, "%s" SEP ".timelimit", dir);
    if (!exists(from)) return 0;
    char text[64];
    size_t size = read_small(from, text, sizeof text - 1, "a .timelimit");
    text[size] = '\0';
    const char *stop = nullptr;
    (void)next_line(text, text + size, stop);
    // Only the first line counts. A file that exists but is empty fails here, as it has no digits,
    // rather than giving 0.
    return seconds_of(text, stop, from, 1);
}
