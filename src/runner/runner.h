// Runs solutions on cases as a judge does, several at once: each run gets its
// case's bytes on its standard input through a pipe filled from memory, its
// output comes back through a pipe and is bounded where it is written, its
// processor time, clock time and peak memory are measured, and nothing that it
// started outlives it. One file per platform implements this interface
// (runner_posix.cpp, runner_windows.cpp); runner.cpp holds what both share.
#pragma once

#include <cstddef>

// What one run may use.
struct limits {
    double cpu;        // seconds of processor time, its processes together
    double wall;       // seconds of the clock, from its start
    long long memory;  // bytes of memory; 0 for no limit
    long long output;  // bytes of standard output
};

// How a run ended.
enum ending : unsigned char {
    NOT_STARTED,  // never ran: no such program, not executable, a missing DLL; why says which
    NOT_RUN,      // never ran for want of processes or memory, or stopped with the checker
    EXITED,       // on its own; status is its exit status
    SIGNALED,     // by a signal (status: its number) or on Windows a crash (status: the exception code)
    OVER_TIME,    // stopped at the processor or the clock limit
    OVER_MEMORY,  // stopped at the memory limit
    OVER_OUTPUT,  // stopped at the output limit
};

// What a run did, as measured.
struct measured {
    ending how;
    long long status;
    double cpu;        // seconds of processor time
    double wall;       // seconds of the clock
    double waited;     // of them, seconds spent ready but waiting for a processor
    long long memory;  // peak bytes
    char why[256];     // NOT_STARTED, NOT_RUN: what failed, in words (the system's message)
    char errors[160];  // the start of its standard error, up to three lines
    size_t errors_size;
};

// Makes ready for slots runs at once (at most runner_slots()), each within
// lim. From here until runner_close, a signal that ends the process (SIGINT,
// SIGTERM, SIGQUIT, SIGHUP where it is not ignored) stops every run first.
void runner_open(size_t slots, const limits &lim);

// The number of runs at once that fits the processors this process may use,
// and the most that the platform takes.
size_t runner_cores();
size_t runner_slots();

// Starts command on the free slot: the program that it names where it names
// one file as a whole (spaces, & or ^ in its path), else as a program and its
// arguments where it has no shell syntax (quotes aside), else by the
// platform's shell; its
// standard input is the size bytes at input, then end of file. A program
// started directly runs in an empty directory of its own, removed when it
// ends, and its words that name files in the caller's directory are given as
// full paths. Where it cannot be started, the next runner_wait reports it as
// NOT_STARTED (or NOT_RUN, where the system had nothing to spare).
void runner_start(size_t slot, const char *command, const char *input, size_t size);

// Whether a run is on the slot.
bool runner_busy(size_t slot);

// Waits until at least one run has ended: hands every piece of output to
// output(slot, bytes, size) as it arrives, then each ended run's measures to
// ended(slot, m), after which its slot is free. context is passed on.
void runner_wait(void (*output)(void *context, size_t slot, const char *bytes, size_t size),
                 void (*ended)(void *context, size_t slot, const measured &m), void *context);

// Stops every run with all of its processes; safe to call at any time, more
// than once, and before runner_open.
void runner_close();

// Where a signal that ends the process (on Windows Ctrl+C, Ctrl+Break or
// the console's closing) has stopped every run, said(cause) is called just
// before the process ends, cause naming it ("Interrupt", "Ctrl+C"); not for
// SIGPIPE, which ends a program quietly. nullptr: nothing is said.
void runner_on_stop(void (*said)(const char *cause));

// For the runners: what runner_on_stop set, called with cause.
void runner_say_stopped(const char *cause);

// For the runners: the start of a run's standard error, the size bytes kept
// at kept, as m.errors: three lines at most.
void keep_errors(measured &m, const char *kept, size_t size);
