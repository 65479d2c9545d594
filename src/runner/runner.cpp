// What both runners share: see runner.h.
#include "runner/runner.h"

void keep_errors(measured &m, const char *kept, size_t size)
{
    size_t lines = 0;
    m.errors_size = 0;
    // Ends after the third newline, which is kept, or at 160 bytes; no '\0' is added, so
    // errors_size alone marks the end.
    for (size_t k = 0; k < size && k < sizeof m.errors && lines < 3; k++) {
        m.errors[k] = kept[k];
        m.errors_size = k + 1;
        if (kept[k] == '\n') lines++;
    }
}

// Null from the start; a later runner_on_stop replaces the earlier callback.
static void (*say_stopped)(const char *cause);

void runner_on_stop(void (*said)(const char *cause))
{
    say_stopped = said;
}

void runner_say_stopped(const char *cause)
{
    if (say_stopped != nullptr) say_stopped(cause);
}
