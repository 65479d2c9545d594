// Judging one run: see judge.h.
#include "check/judge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Turns one run's output and measurements into a verdict, and that verdict into a message.
// matcher_start comes first, then matcher_feed for each chunk as it arrives, and only after the
// last one do matcher_ok and judge give a meaningful result; the matcher carries all the state
// between chunks. reason picks its words from the same measurements and limits that judge used, so
// both must be given the same ones. The strings below are indexed by verdict, so their order must
// follow that enum.
const char *const VERDICTS[] = {"--", "OK", "WA", "RE", "TL", "ML", "OL"};

// BEFORE must stay 0: matcher_start relies on value-initialization to set it.
enum { BEFORE, IN_TOKEN, AFTER, FAILED };

static bool space(char c)
{
    // Spelled out rather than isspace, which depends on the locale and is undefined for negative
    // char values.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void matcher_start(matcher &m, int answer)
{
    m = matcher{};
    // The longest int, -2147483648, takes 11 characters, so want always holds it whole.
    m.want_size = static_cast<size_t>(std::snprintf(m.want, sizeof m.want, "%d", answer));
}

void matcher_feed(matcher &m, const char *bytes, size_t size)
{
    auto seen = static_cast<size_t>(m.size);
    // The test keeps the subtraction from wrapping; with 90 bytes seen and 30 arriving, only 10
    // are copied.
    if (seen < OUTPUT_KEPT) std::memcpy(m.kept + seen, bytes, std::min(size, OUTPUT_KEPT - seen));
    // Counted in full even once the match has failed, since judge holds this total to the output
    // limit.
    m.size += static_cast<long long>(size);
    for (size_t k = 0; k < size && m.phase != FAILED; k++) {
        char c = bytes[k];
        if (space(c)) {
            // A space inside the token ends it: for 42, "4 2" fails here with at 1, while "42 "
            // moves on to AFTER.
            if (m.phase == IN_TOKEN) m.phase = m.at == m.want_size ? AFTER : FAILED;
        } else if (m.phase == AFTER || m.at == m.want_size || c != m.want[m.at]) {
            m.phase = FAILED;
        } else {
            m.phase = IN_TOKEN;
            m.at++;
        }
    }
}

bool matcher_ok(const matcher &m)
{
    // Output may end without white space, so a complete token still open counts; empty output
    // stays in BEFORE and does not.
    return m.phase == AFTER || (m.phase == IN_TOKEN && m.at == m.want_size);
}

// The clock that the limit holds a run to: its time, less what it spent
// ready but waiting for a processor that other work held.
static double own_clock(const measured &m)
{
    return m.wall - m.waited;
}

bool judged_by_own_clock(const measured &m, const limits &lim)
{
    // With a limit of 3 s, a wall time of 3.5 s of which 0.8 s was waiting gives 2.7 s, so this is
    // true.
    return m.wall > lim.wall && own_clock(m) <= lim.wall;
}

bool worth_judging_alone(verdict v, const measured &m, const limits &lim)
{
    return v == TL && m.cpu <= lim.cpu;
}

verdict judge(const measured &m, const matcher &mt, const limits &lim)
{
    // The first test that holds wins, so a run over a limit that also exits with a nonzero status
    // gets the limit's verdict, not RE.
    if (m.how == OVER_OUTPUT || mt.size > lim.output) return OL;
    if (m.how == OVER_TIME || m.cpu > lim.cpu || own_clock(m) > lim.wall) return TL;
    // A memory limit of 0 means that the measured memory is not compared.
    if (m.how == OVER_MEMORY || (lim.memory > 0 && m.memory > lim.memory)) return ML;
    if (m.how != EXITED || m.status != 0) return RE;
    return matcher_ok(mt) ? OK : WA;
}

// The size bytes at bytes, of total bytes in all, escaped as C does, into
// room bytes at out; "..." where some are left out.
static void escaped(const char *bytes, size_t size, long long total, char *out, size_t room)
{
    size_t used = 0;
    // An escape takes at most 4 characters, so stopping 8 short leaves room for the last one, the
    // dots and the terminator.
    for (size_t k = 0; k < size && used + 8 < room; k++) {
        // Unsigned, or a byte from 128 up could be sign-extended and print as more than two hex
        // digits.
        auto c = static_cast<unsigned char>(bytes[k]);
        const char *named = c == '\n'   ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                            : c == '\\' ? "\\\\"
                                        : nullptr;
        if (named != nullptr)
            used += static_cast<size_t>(std::snprintf(out + used, room - used, "%s", named));
        else if (c < 32 || c >= 127 || c == '"')
            used += static_cast<size_t>(std::snprintf(out + used, room - used, "\\x%02x", c));
        else
            out[used++] = static_cast<char>(c);
    }
    out[used] = '\0';
    if (total > static_cast<long long>(size) && used + 4 <= room) std::memcpy(out + used, "...", 4);
}

void printed_text(const matcher &mt, char *out, size_t room)
{
    size_t kept = mt.size < OUTPUT_KEPT ? static_cast<size_t>(mt.size) : size_t{OUTPUT_KEPT};
    // Passing the full size makes the dots appear when more was printed than kept: 250 bytes show
    // as the first 100 and "...".
    escaped(mt.kept, kept, mt.size, out, room);
}

double mib(long long bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void reason(verdict v, const measured &m, const matcher &mt, const limits &lim, char *out, size_t room)
{
    char printed[4 * OUTPUT_KEPT + 8];
    printed_text(mt, printed, sizeof printed);
    out[0] = '\0';
    switch (v) {
    case WA:
        (void)std::snprintf(out, room, "printed \"%s\", expected %s", printed, mt.want);
        break;
    case RE:
        // Windows exception codes such as 0xC0000005 lie in this range, far above any signal
        // number.
        if (m.how == SIGNALED && m.status >= 0xC0000000LL)
            (void)std::snprintf(out, room, "crashed with exception 0x%llX",
                                static_cast<unsigned long long>(m.status));
        else if (m.how == SIGNALED)
#ifdef _WIN32
            (void)std::snprintf(out, room, "killed by signal %lld", m.status);
#else
            (void)std::snprintf(out, room, "killed by signal %lld (%s)", m.status,
                                strsignal(static_cast<int>(m.status)));
#endif
        else
            (void)std::snprintf(out, room, "exit status %lld", m.status);
        break;
    case TL:
        // Blames the clock only when processor time was within its limit; if both were exceeded,
        // processor time is reported.
        if (own_clock(m) > lim.wall && m.cpu <= lim.cpu)
            (void)std::snprintf(out, room, "%.3f s of the clock, over the wall limit of %g s", own_clock(m),
                                lim.wall);
        else
            (void)std::snprintf(out, room, "%.3f s of processor time, over the limit of %g s", m.cpu,
                                lim.cpu);
        break;
    case ML:
        (void)std::snprintf(out, room, "%.1f MiB of memory, against the limit of %.0f MiB", mib(m.memory),
                            mib(lim.memory));
        break;
    case OL:
        (void)std::snprintf(out, room, "printed more than the output limit of %.0f MiB", mib(lim.output));
        break;
    default:
        break;
    }
    if (v != OK && v != WA && m.errors_size > 0) {
        char errors[4 * sizeof m.errors + 8];
        escaped(m.errors, m.errors_size, static_cast<long long>(m.errors_size), errors, sizeof errors);
        // Measured with strlen because snprintf returns the untruncated length, which could exceed
        // room and make the subtraction wrap.
        size_t used = std::strlen(out);
        (void)std::snprintf(out + used, room - used, "; its standard error: \"%s\"", errors);
    }
}
