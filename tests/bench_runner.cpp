// A contributors' benchmark of the runner, not a test: runs PROGRAM on a case
// of about 1 KB RUNS times, SLOTS at once, through runner.h and then by a plain
// posix_spawn and waitpid of the same program, and prints the wall and
// processor time (the checker's and its children's) of each.
//
//   runner_bench PROGRAM RUNS SLOTS
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "runner/runner.h"

// What the runner calls where it cannot go on (out of memory).
void fail(const char *message)
{
    (void)std::fprintf(stderr, "%s: %s\n", "runner_bench", message);
    runner_close();
    std::exit(2);
}

namespace {

char input[2048];
size_t input_size = 0;
long ended_runs = 0;

double cpu()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        (void)getrusage(who, &u);
        total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

void through_runner(const char *program, long runs, size_t slots)
{
    runner_open(slots, limits{10, 20, 0, 1 << 20});
    long started = 0;
    while (ended_runs < runs) {
        for (size_t k = 0; k < slots && started < runs; k++)
            if (!runner_busy(k)) {
                runner_start(k, program, input, input_size);
                started++;
            }
        runner_wait([](void *, size_t, const char *, size_t) {},
                    [](void *, size_t, const measured &m) {
                        if (m.how != EXITED || m.status != 0)
                            (void)std::fprintf(stderr, "a run failed: %d\n", m.how);
                        ended_runs++;
                    },
                    nullptr);
    }
    runner_close();
}

void by_spawn(const char *program, long runs, size_t slots, const char *file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, file, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(program), nullptr};
    long started = 0;
    long running = 0;
    while (started < runs || running > 0) {
        while (started < runs && running < static_cast<long>(slots)) {
            pid_t pid = 0;
            if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) std::exit(1);
            started++;
            running++;
        }
        if (waitpid(-1, nullptr, 0) > 0) running--;
    }
    posix_spawn_file_actions_destroy(&actions);
}

// RUNS or SLOTS: a whole number from 1 on; 0 for anything else.
long count(const char *text)
{
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && value > 0 ? value : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    long runs = argc == 4 ? count(argv[2]) : 0;
    long slots_asked = argc == 4 ? count(argv[3]) : 0;
    if (runs <= 0 || slots_asked <= 0) {
        (void)std::fprintf(stderr, "usage: runner_bench PROGRAM RUNS SLOTS (RUNS and SLOTS from 1 on)\n");
        return 2;
    }
    auto slots = static_cast<size_t>(slots_asked);
    int at = std::snprintf(input, sizeof input, "0 0 100\n");
    for (int k = 1; k <= 100; k++)
        at += std::snprintf(input + at, sizeof input - static_cast<size_t>(at), "%d %d\n", k * 37, k * 91);
    input_size = static_cast<size_t>(at);
    char file[] = "/tmp/runner_bench.XXXXXX";
    int fd = mkstemp(file);
    if (fd < 0 || write(fd, input, input_size) != static_cast<ssize_t>(input_size) || close(fd) != 0) {
        (void)std::fprintf(stderr, "runner_bench: cannot write %s\n", file);
        return 1;
    }
    double wall = now();
    double used = cpu();
    through_runner(argv[1], runs, slots);
    std::printf("runner: %ld runs, %zu slots: %.2f s wall, %.2f s cpu\n", runs, slots, now() - wall,
                cpu() - used);
    wall = now();
    used = cpu();
    by_spawn(argv[1], runs, slots, file);
    std::printf("spawn:  %ld runs, %zu slots: %.2f s wall, %.2f s cpu\n", runs, slots, now() - wall,
                cpu() - used);
    (void)unlink(file);
}
