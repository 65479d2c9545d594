// Judging what a solution did on one case, as judges do: its output read
// as it arrives and compared by tokens in constant memory, and its verdict
// from that and from what the runner measured.
#pragma once

#include <cstddef>

#include "runner/runner.h"

enum verdict : unsigned char { NONE, OK, WA, RE, TL, ML, OL };
extern const char *const VERDICTS[];  // "--", "OK", "WA", ...
enum { VERDICT_COUNT = OL + 1 };

enum { OUTPUT_KEPT = 100 };  // bytes of a solution's output kept for the messages

// The comparison of one run's output with the answer: the output must be
// the answer's digits as one token, white space around it ignored.
struct matcher {
    char want[16];
    size_t want_size;
    size_t at;               // characters of want matched in the token
    unsigned char phase;     // before the token, in it, after it, or failed
    long long size;          // bytes seen
    char kept[OUTPUT_KEPT];  // the first of them
};

void matcher_start(matcher &m, int answer);
void matcher_feed(matcher &m, const char *bytes, size_t size);
bool matcher_ok(const matcher &m);

// The verdict of a run that was measured m and printed what mt saw, within lim.
verdict judge(const measured &m, const matcher &mt, const limits &lim);

// Whether the run passed the clock's limit only by time that it spent
// waiting for a processor, which the verdict leaves out.
bool judged_by_own_clock(const measured &m, const limits &lim);

// Whether a run judged v (TL) passed only the clock's limit, with its
// processor time within the time limit: it may have waited for a processor
// that other work held, which Windows does not tell, so it is judged again
// alone once the other runs are done.
bool worth_judging_alone(verdict v, const measured &m, const limits &lim);

// Why the verdict v is not OK, in words, into room bytes at out; "" for OK.
void reason(verdict v, const measured &m, const matcher &mt, const limits &lim, char *out, size_t room);

// bytes in MiB, as the messages and the report show memory.
double mib(long long bytes);

// The bytes of what was printed that mt kept, escaped as C does, into room bytes at out.
void printed_text(const matcher &mt, char *out, size_t room);
