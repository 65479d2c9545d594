// The POSIX runner (see runner.h), for Linux with glibc.
//
// How it works. A process started from the checker would begin its peak
// memory at the checker's own (the kernel carries a process's peak across
// exec), and the checker holds the cases; its clock would also read a run's
// end only when the checker looks. So runner_open starts a keeper: this same
// program started afresh (/proc/self/exe, told apart from a user's start
// before main), small and holding nothing. For each run the checker sends the
// command, the limits and the run's ends of five pipes (SCM_RIGHTS): standard
// input, output and error, a control pipe and a report pipe. A slot's first
// run goes to the keeper with one end of a new socket, and the keeper forks
// a monitor for the slot with it; the slot's later runs go to that monitor
// straight, so that a run costs no fork beyond its own (a fork and exit per
// run would cost more than a small solution's whole run). For each run the
// monitor
//  - makes an empty directory for a run that starts directly (shell
//    commands start in the checker's), and starts the run there in a
//    session of its own (clone with CLONE_VFORK, as posix_spawn does),
//    trying again off the run's clock where the system has no process or
//    memory to spare for now;
//  - is a child subreaper, so that whatever the run leaves (setsid ones
//    too) comes back to it;
//  - stamps the end when the run's own process ends, then stops and reaps
//    every process that is left: what wait4 tells of each, added up, is the
//    processor time and peak memory of all of the run's processes;
//  - stops the run at the clock limit, where the clock does not count the
//    time that the run's process spent ready but waiting for a processor
//    (run_delay in /proc/PID/schedstat): other work that starves it is not
//    its fault. RLIMIT_CPU stops a spinner. With a memory limit it reads the
//    resident memory of the run's processes every 10 ms and stops the run
//    past it; nothing limits address space (a JVM reserves gigabytes that it
//    never uses). The stack may grow to the memory limit, or without end;
//  - stops the run and its clock when the checker is stopped (Ctrl-Z), and
//    goes on with it;
//  - stops everything when the control pipe closes: the checker closes it
//    at the output limit, and the kernel when the checker ends, SIGKILL
//    included;
//  - writes what it measured into the report pipe; then, while the checker
//    reads it, removes the directory and makes the next run's ahead, and
//    waits for the slot's next run. It ends when the checker closes the
//    socket (the kernel does where the checker ends).
// The checker feeds the input, reads the output and the start of standard
// error from the pipes, and takes the report. The signals that end the
// checker are blocked and read from a signalfd in the same poll as the
// pipes: every run is stopped, then the checker dies by the same signal.
#include "runner/runner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

constexpr size_t ERRORS_KEPT = 1024;               // bytes of standard error kept
constexpr size_t MAX_SLOTS = 1024;                 // runs at once, at most
constexpr int STARTS = 60;                         // tries of a start that the system refuses for now
constexpr size_t MESSAGE = 65536;                  // the longest request to the keeper, in bytes
constexpr double MEMORY_POLL = 0.01;               // seconds between two looks at a run's memory
const char KEEPER_MARK[] = "\x01raycases-keeper";  // argv[1] of the keeper

// The signals that end the checker by default and that it stops every run on.
const int ENDING[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM};

// What the checker asks of a slot's monitor, or of the keeper for a slot's
// first run: a run. The command's words follow, each ending in '\0'; the
// run's pipes come with it, and to the keeper the monitor's end of its socket.
struct request {
    limits lim;
    unsigned words;
    bool shell;  // words are "sh", "-c" and the command, for /bin/sh
};
enum { RUN_IN, RUN_OUT, RUN_ERR, RUN_CONTROL, RUN_REPORT, RUN_FILES, NEW_MONITOR = RUN_FILES };

// What a monitor tells the checker of its run: one write, under PIPE_BUF.
struct report {
    measured m;
    bool asked;  // stopped because the checker closed the control pipe
};
static_assert(sizeof(report) < PIPE_BUF, "a report is written at once");

void close_file(int &fd)
{
    if (fd >= 0) (void)close(fd);
    fd = -1;
}

void set_why(measured &m, const char *what, int error)
{
    (void)std::snprintf(m.why, sizeof m.why, "%s: %s", what, error_text(error));
}

// The signals of ENDING that are not ignored, with those in extra.
sigset_t ending_signals(std::initializer_list<int> extra)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : extra) sigaddset(&set, sig);
    for (int sig : ENDING) {
        struct sigaction now_set {};
        if (sigaction(sig, nullptr, &now_set) == 0 && now_set.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    return set;
}

// Receives the next request into message (MESSAGE bytes), with the count
// descriptors that come with it into files; its size, or 0 once the
// checker is gone (or where it sent what no checker sends).
size_t receive(int socket, char *message, int *files, size_t count)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (RUN_FILES + 1))];
    iovec part{message, MESSAGE - 1};
    msghdr msg{};
    msg.msg_iov = &part;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    ssize_t n = 0;
    while ((n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return 0;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    size_t size = sizeof(int) * count;
    if (c == nullptr || c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(size)) return 0;
    std::memcpy(files, CMSG_DATA(c), size);
    message[n] = '\0';
    return static_cast<size_t>(n);
}

// Writes to report_to the report of a run that never ran: what failed, with
// error.
void report_not_run(int report_to, const char *what, int error)
{
    report rep{};
    rep.m.how = NOT_RUN;
    rep.m.status = error;
    set_why(rep.m, what, error);
    if (write(report_to, &rep, sizeof rep) < 0) return;  // the checker is gone
}

// ---- The monitor of a slot's runs, in a process of its own (forked by the keeper).

struct monitor_state {
    int socket;         // to the checker
    int signals;        // the signalfd
    sigset_t original;  // the caller's mask, which the run gets
    // Of the run under way:
    limits lim;
    char *const *argv;
    bool shell;
    int files[RUN_FILES];
    char dir[PATH];    // the run's own directory; "" for a shell command
    char spare[PATH];  // an empty directory made ahead for the next run; "" while none
    pid_t pid;         // the run's process, also its session's and group's id
    int failure;       // the errno of a failed start, set by the child
    double start, paused, deadline, next_look;
    long long peak;    // the largest resident memory of its processes together, as read
    double cpu;        // the processor time of its processes reaped so far
    long long maxrss;  // and the largest peak of them, in bytes
};

alignas(16) char child_stack[64 * 1024];  // the started child's, until it execs

// The pause before try number tries + 1 of a start that the system refused
// for now: growing, up to 0.1 s a try (about 4 s for all of STARTS).
void pause_before_try(int tries)
{
    timespec pause{0, 1000000L * (tries < 20 ? tries + 1 : 100)};
    (void)nanosleep(&pause, nullptr);
}

rlim_t seconds_up(double seconds)
{
    double up = seconds < 1e9 ? seconds : 1e9;
    return static_cast<rlim_t>(std::ceil(up)) + 1;  // rounded up, plus a second
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): setrlimit's order
void set_limit(int resource, rlim_t want)
{
    rlimit now_set{};
    if (getrlimit(resource, &now_set) != 0) return;
    rlimit set{std::min(want, now_set.rlim_max), now_set.rlim_max};
    (void)setrlimit(resource, &set);
}

// Reaps pid as waitpid does (status may be nullptr); what it used counts in
// the run's processor time and peak memory. Its return is waitpid's.
pid_t reap(monitor_state &st, pid_t pid, int *status, int options)
{
    rusage usage{};
    pid_t got = 0;
    while ((got = wait4(pid, status, options, &usage)) < 0 && errno == EINTR) {
    }
    if (got > 0) {
        st.cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        st.maxrss = std::max(st.maxrss, static_cast<long long>(usage.ru_maxrss) * 1024);
    }
    return got;
}

// In the child, on its own stack while the monitor waits (CLONE_VFORK): only
// system calls, and the errno of a failed start left in the state.
int child(void *argument)
{
    monitor_state &st = *static_cast<monitor_state *>(argument);
    if (setsid() < 0 || (st.dir[0] != '\0' && chdir(st.dir) != 0)) {
        st.failure = errno;
        _exit(127);
    }
    set_limit(RLIMIT_CPU, seconds_up(st.lim.cpu));
    set_limit(RLIMIT_STACK, st.lim.memory > 0 ? static_cast<rlim_t>(st.lim.memory) : RLIM_INFINITY);
    for (int fd = 0; fd < 3; fd++)
        if (dup2(st.files[RUN_IN + fd], fd) < 0) {
            st.failure = errno;
            _exit(127);
        }
    (void)close_range(3, ~0U, 0);
    (void)sigprocmask(SIG_SETMASK, &st.original, nullptr);
    (void)execv(st.shell ? "/bin/sh" : st.argv[0], st.argv);
    st.failure = errno;
    _exit(127);
}

// Starts the run, again while the system has no process or memory to spare
// for now; the clock starts at the try that succeeds. 0 or the errno.
int start_run(monitor_state &st)
{
    int error = 0;
    for (int tries = 0;; tries++) {
        st.failure = 0;
        st.start = now();
        pid_t pid = clone(child, child_stack + sizeof child_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &st);
        error = pid < 0 ? errno : st.failure;
        if (pid > 0 && error != 0) (void)waitpid(pid, nullptr, 0);
        if (error == 0) st.pid = pid;
        if ((error != EAGAIN && error != ENOMEM) || tries + 1 == STARTS) return error;
        pause_before_try(tries);
    }
}

// The text of a small /proc file, '\0'-ended, into room bytes at text; ""
// where it cannot be read.
void read_proc(const char *path, char *text, size_t room)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t n = fd < 0 ? 0 : read(fd, text, room - 1);
    if (fd >= 0) (void)close(fd);
    text[n > 0 ? n : 0] = '\0';
}

// The processes that a /proc children file at path lists, into pids;
// returns how many, at most room.
size_t children_in(const char *path, pid_t *pids, size_t room)
{
    char list[8192];
    read_proc(path, list, sizeof list);
    size_t count = 0;
    for (char *p = list; count < room;) {
        char *end = nullptr;
        long pid = std::strtol(p, &end, 10);
        if (end == p) break;
        p = end;
        if (pid > 0) pids[count++] = static_cast<pid_t>(pid);
    }
    return count;
}

// The monitor's children (the run's process and what came back to it), into
// pids; returns how many, at most room.
size_t own_children(pid_t *pids, size_t room)
{
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/self/task/%ld/children", static_cast<long>(gettid()));
    return children_in(path, pids, room);
}

// Sends sig to every process of the run: its group, and each of the
// monitor's children with its group.
void signal_all(const monitor_state &st, int sig)
{
    (void)kill(-st.pid, sig);
    pid_t pids[512];
    size_t count = own_children(pids, std::size(pids));
    for (size_t k = 0; k < count; k++) {
        (void)kill(-pids[k], sig);
        (void)kill(pids[k], sig);
    }
}

// Stops and reaps every process that is left but the run's own, until none
// is. The run's process stays a zombie meanwhile: so its id, and with it
// its group's, can go to no other process that a signal to the group would
// reach.
void stop_all(monitor_state &st)
{
    for (;;) {
        pid_t pids[512];
        size_t count = own_children(pids, std::size(pids));
        // The run's process alone: what it started came back to the monitor
        // when it ended, and a process outside can join no group of its session.
        if (count == 0 || (count == 1 && pids[0] == st.pid)) return;
        signal_all(st, SIGKILL);
        bool left = false;
        for (size_t k = 0; k < count; k++)
            if (pids[k] != st.pid && reap(st, pids[k], nullptr, WNOHANG) == 0) left = true;
        timespec pause{0, 1000000L};
        if (left) (void)nanosleep(&pause, nullptr);
    }
}

// A number that a /proc file holds as its field-th (from 0), or 0.
long long proc_field(const char *path, int field)
{
    char text[256];
    read_proc(path, text, sizeof text);
    char *p = text;
    for (int k = 0; k < field; k++) {
        p = std::strchr(p, ' ');
        if (p == nullptr) return 0;
        p++;
    }
    return std::strtoll(p, nullptr, 10);
}

// Seconds that the run's process spent ready but waiting for a processor.
double waited(pid_t pid)
{
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/%ld/schedstat", static_cast<long>(pid));
    return static_cast<double>(proc_field(path, 1)) / 1e9;
}

// The resident memory of pid and its descendants, in bytes, depth levels
// below the run's own process.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pid, then a count
long long resident(pid_t pid, int depth)
{
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/%ld/statm", static_cast<long>(pid));
    long long bytes = proc_field(path, 1) * static_cast<long long>(sysconf(_SC_PAGESIZE));
    if (depth == 16) return bytes;
    (void)std::snprintf(path, sizeof path, "/proc/%ld/task/%ld/children", static_cast<long>(pid),
                        static_cast<long>(pid));
    pid_t below[512];
    size_t count = children_in(path, below, std::size(below));
    for (size_t k = 0; k < count; k++) bytes += resident(below[k], depth + 1);
    return bytes;
}

// The resident memory of all of the run's processes, in bytes.
long long run_resident(const monitor_state &st)
{
    long long bytes = resident(st.pid, 0);
    pid_t pids[512];
    size_t count = own_children(pids, std::size(pids));
    for (size_t k = 0; k < count; k++)
        if (pids[k] != st.pid) bytes += resident(pids[k], 1);
    return bytes;
}

// Whether the run's process has ended (it stays a zombie, so that its
// group's id and its schedstat stay); reaps what came back to the monitor
// and ended.
bool run_ended(monitor_state &st)
{
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return true;  // no child at all: nothing to wait for
        }
        if (info.si_pid == 0) return false;
        if (info.si_pid == st.pid) return true;
        (void)reap(st, info.si_pid, nullptr, 0);
    }
}

// Stops the run and the monitor with it (Ctrl-Z of the checker); when the
// monitor goes on, so does the run, and the pause is off its clock.
void pause_run(monitor_state &st)
{
    signal_all(st, SIGSTOP);
    double stopped = now();
    (void)raise(SIGSTOP);
    double paused = now() - stopped;
    st.paused += paused;
    st.deadline += paused;
    signal_all(st, SIGCONT);
}

enum stop_cause { NO_STOP, ENDED, BY_TIME, BY_MEMORY, ASKED, ENDING_SIGNAL };

// What the run's own clock reads at time: its time less what it spent
// stopped or waiting for a processor.
double own_time(const monitor_state &st, double time)
{
    return time - st.start - st.paused - waited(st.pid);
}

// Checks the limits at time; what stops the run, or NO_STOP.
stop_cause check_limits(monitor_state &st, double time)
{
    if (time >= st.deadline) {
        double own = own_time(st, time);
        if (own >= st.lim.wall) return BY_TIME;
        st.deadline = time + (st.lim.wall - own);
    }
    if (st.lim.memory > 0 && time >= st.next_look) {
        st.peak = std::max(st.peak, run_resident(st));
        if (st.peak > st.lim.memory) return BY_MEMORY;
        st.next_look = time + MEMORY_POLL;
    }
    return NO_STOP;
}

// Reads the signals that came: a SIGTSTP stops the run with the checker
// where one is running. Whether one came that ends the checker.
bool ending_signal_came(monitor_state &st, bool running)
{
    signalfd_siginfo info[8];
    ssize_t n = 0;
    while ((n = read(st.signals, info, sizeof info)) > 0)
        for (size_t k = 0; k < static_cast<size_t>(n) / sizeof info[0]; k++) {
            if (info[k].ssi_signo == SIGTSTP && running)
                pause_run(st);
            else if (info[k].ssi_signo != SIGCHLD && info[k].ssi_signo != SIGTSTP)
                return true;
        }
    return false;
}

// Waits for the run's end, or for what stops it.
stop_cause wait_for_end(monitor_state &st)
{
    pollfd watched[2] = {{st.signals, POLLIN, 0}, {st.files[RUN_CONTROL], POLLIN, 0}};
    st.deadline = st.start + st.lim.wall;
    st.next_look = st.start + MEMORY_POLL;
    for (;;) {
        if (run_ended(st)) return ENDED;
        double time = now();
        stop_cause cause = check_limits(st, time);
        if (cause != NO_STOP) return cause;
        double until = st.lim.memory > 0 ? std::min(st.deadline, st.next_look) : st.deadline;
        double left = std::min(std::max(until - time, 0.0), 1e6);
        timespec timeout{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
        if (ppoll(watched, 2, &timeout, nullptr) < 0 && errno != EINTR) return ENDING_SIGNAL;
        if (watched[1].revents != 0) return ASKED;
        if (ending_signal_came(st, true)) return ENDING_SIGNAL;
    }
}

int remove_entry(const char *path, const struct stat * /*status*/, int kind, FTW * /*walk*/)
{
    if (kind == FTW_DP)
        (void)rmdir(path);
    else
        (void)unlink(path);
    return 0;
}

void measure(monitor_state &st, stop_cause cause, report &rep)
{
    measured &m = rep.m;
    double end = now();
    m.waited = waited(st.pid);
    m.wall = end - st.start - st.paused;
    int status = 0;
    if (cause != ENDED) {
        (void)kill(-st.pid, SIGKILL);
        (void)kill(st.pid, SIGKILL);  // where it has left its group
    }
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(st.pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    stop_all(st);
    (void)reap(st, st.pid, &status, 0);
    m.cpu = st.cpu;
    m.memory = std::max(st.maxrss, st.peak);
    bool signaled = WIFSIGNALED(status);
    m.status = signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    // RLIMIT_CPU stops a spinner by SIGXCPU, or SIGKILL past its hard limit.
    bool by_cpu = signaled && (m.status == SIGXCPU || m.status == SIGKILL) && m.cpu >= st.lim.cpu;
    m.how = cause == BY_TIME || by_cpu ? OVER_TIME
            : cause == BY_MEMORY       ? OVER_MEMORY
            : signaled                 ? SIGNALED
                                       : EXITED;
    rep.asked = cause == ASKED;
}

// Makes an empty directory for a run into dir; false, with errno set, where
// it cannot.
bool make_directory(char (&dir)[PATH])
{
    const char *tmp = std::getenv("TMPDIR");
    if (tmp == nullptr || tmp[0] != '/') tmp = "/tmp";
    if (std::snprintf(dir, sizeof dir, "%s/raycases-run.XXXXXX", tmp) >= static_cast<int>(sizeof dir))
        errno = ENAMETOOLONG;
    else if (mkdtemp(dir) != nullptr)
        return true;
    dir[0] = '\0';
    return false;
}

// One run, as the request in message asks, on the pipes in files: the steps
// of "How it works" at the top of this file, in their order (directory,
// start, wait, stop and reap, report, clean up). Whether the monitor goes on
// to the next run: not where a signal ends the checker.
bool run_one(monitor_state &st, char *message, int (&files)[RUN_FILES])
{
    request req{};
    std::memcpy(&req, message, sizeof req);
    st.lim = req.lim;
    st.shell = req.shell;
    std::copy(std::begin(files), std::end(files), std::begin(st.files));
    static char *argv[MESSAGE / 2 + 1];
    char *words = message + sizeof req;
    for (unsigned k = 0; k < req.words; k++) {
        argv[k] = words;
        words += std::strlen(words) + 1;
    }
    argv[req.words] = nullptr;
    st.argv = argv;
    st.paused = 0;
    st.peak = st.maxrss = 0;
    st.cpu = 0;

    report rep{};
    int error = 0;
    stop_cause cause = NO_STOP;
    st.dir[0] = '\0';
    if (!st.shell && st.spare[0] != '\0') {
        std::memcpy(st.dir, st.spare, sizeof st.dir);
        st.spare[0] = '\0';
    } else if (!st.shell && !make_directory(st.dir)) {
        rep.m.how = NOT_RUN;
        set_why(rep.m, "cannot make a directory for the run", errno);
        error = -1;
    }
    if (error == 0) error = start_run(st);
    for (int fd : {RUN_IN, RUN_OUT, RUN_ERR}) close_file(st.files[fd]);
    if (error > 0) {
        bool for_now = error == EAGAIN || error == ENOMEM;
        rep.m.how = for_now ? NOT_RUN : NOT_STARTED;
        rep.m.status = error;
        set_why(rep.m, for_now ? "cannot start a process" : argv[0], error);
    } else if (error == 0) {
        cause = wait_for_end(st);
        measure(st, cause, rep);
        if (cause == ENDING_SIGNAL) rep.m.how = NOT_RUN;
    }
    // Where the checker is gone, nobody is left to tell.
    bool told = write(st.files[RUN_REPORT], &rep, sizeof rep) >= 0;
    for (int fd : {RUN_CONTROL, RUN_REPORT}) close_file(st.files[fd]);
    // The clean-up while the checker reads the report: off the next run's way.
    if (st.dir[0] != '\0') (void)nftw(st.dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (st.spare[0] == '\0') (void)make_directory(st.spare);
    return told && cause != ENDING_SIGNAL;
}

// Waits for the slot's next run: its request into message, its pipes into
// files. False once the checker is gone, or a signal ends it.
bool next_run(monitor_state &st, char *message, int (&files)[RUN_FILES])
{
    pollfd watched[2] = {{st.socket, POLLIN, 0}, {st.signals, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0 && errno != EINTR) return false;
        if (watched[0].revents != 0) return receive(st.socket, message, files, RUN_FILES) >= sizeof(request);
        if (ending_signal_came(st, false)) return false;
    }
}

// A slot's monitor, forked by the keeper with the slot's first run: that
// run, then each that the checker sends on socket, until it is gone.
[[noreturn]] void monitor(int socket, char *message, int (&files)[RUN_FILES], const sigset_t &original)
{
    static monitor_state st;
    st.socket = socket;
    st.original = original;
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A SIGTSTP between runs stops no run: next_run drops it, and so does
    // the SIGCONT that goes on, from what is pending.
    sigset_t caught = ending_signals({SIGCHLD, SIGTSTP});
    (void)sigprocmask(SIG_BLOCK, &caught, nullptr);
    st.signals = signalfd(-1, &caught, SFD_CLOEXEC | SFD_NONBLOCK);
    if (st.signals < 0) {
        report_not_run(files[RUN_REPORT], "cannot watch signals", errno);
        _exit(1);
    }
    while (run_one(st, message, files) && next_run(st, message, files)) {
    }
    if (st.spare[0] != '\0') (void)rmdir(st.spare);
    _exit(0);
}

// ---- The keeper: a monitor for each slot's first run, until the checker is gone.

// fork, again while the system has no process or memory to spare for now.
pid_t fork_again()
{
    pid_t pid = -1;
    for (int tries = 0; tries < STARTS; tries++) {
        pid = fork();
        if (pid >= 0 || (errno != EAGAIN && errno != ENOMEM)) break;
        pause_before_try(tries);
    }
    return pid;
}

// The keeper, started with argv: the mark, the socket's descriptor and the
// checker's pid.
[[noreturn]] void keeper(char **argv)
{
    int socket = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(std::strtol(argv[3], nullptr, 10))) _exit(0);
    sigset_t original;
    (void)sigprocmask(SIG_SETMASK, nullptr, &original);
    // Waited for, even where the caller ignores SIGCHLD (which exec keeps).
    struct sigaction waited_for {};
    waited_for.sa_handler = SIG_DFL;
    (void)sigaction(SIGCHLD, &waited_for, nullptr);
    static char message[MESSAGE];
    for (;;) {
        // The monitors that ended are reaped, so that their runs' processor
        // time counts in the keeper's, and so in the checker's.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        int files[RUN_FILES + 1];
        if (receive(socket, message, files, RUN_FILES + 1) < sizeof(request)) {
            while (wait(nullptr) > 0 || errno == EINTR) {
            }
            _exit(0);
        }
        pid_t pid = fork_again();
        if (pid == 0) {
            (void)close(socket);
            int run_files[RUN_FILES];
            std::copy_n(files, RUN_FILES, run_files);
            monitor(files[NEW_MONITOR], message, run_files, original);
        }
        if (pid < 0) report_not_run(files[RUN_REPORT], "cannot start a process", errno);
        for (int fd : files) (void)close(fd);
    }
}

// The keeper's start: this program started by runner_open with the mark, the
// socket's descriptor and the checker's pid. It never reaches main.
__attribute__((constructor)) void keeper_entry(int argc, char **argv, char ** /*environment*/)
{
    if (argc == 4 && std::strcmp(argv[1], KEEPER_MARK) == 0) keeper(argv);
}

// ---- The checker's side.

// One slot: its run, from the start until the end is reported.
struct run {
    bool busy;
    bool reported;  // its report is in m
    bool shell;     // started by /bin/sh
    bool over_output;
    int in, out, err, control, report;  // the checker's ends of its pipes; -1 when closed
    int monitor;                        // the socket to the slot's monitor; -1 while it has none
    char *rest;                         // the part of the input that the pipe did not take
    size_t rest_size, rest_at, rest_room;
    long long written;       // bytes of output so far
    char kept[ERRORS_KEPT];  // the start of its standard error
    size_t kept_size;
    measured m;
};

struct runner_state {
    run *runs;
    size_t slot_count;
    limits lim;
    int signals;        // the signalfd
    sigset_t caught;    // the signals that end the checker
    sigset_t original;  // the caller's mask
    int keeper;         // the socket to the keeper
    pid_t keeper_pid;
    pollfd *polled;
    size_t *polled_slot;
    char *message;  // the request under way
    char **argv_words;
    size_t room;
    bool opened;
};

runner_state state{nullptr, 0, {}, -1, {}, {}, -1, 0, nullptr, nullptr, nullptr, nullptr, 0, false};
char buffer[64 * 1024];

[[noreturn]] void out_of_memory()
{
    fail(error_text(ENOMEM));  // which stops every run first
}

void *grow(void *block, size_t size)
{
    void *bigger = std::realloc(block, size);
    if (bigger == nullptr) out_of_memory();
    return bigger;
}

// ---- Which commands start directly: plain words, quoted as the shell quotes.

const char *const SHELL_WORDS[] = {
    "!",     "{",     "}",      "case",   "do",       "done",   "elif",  "else",   "esac",    "fi",
    "for",   "if",    "in",     "then",   "until",    "while",  ".",     ":",      "break",   "continue",
    "eval",  "exec",  "exit",   "export", "readonly", "return", "set",   "shift",  "times",   "trap",
    "unset", "alias", "bg",     "cd",     "command",  "false",  "fc",    "fg",     "getopts", "hash",
    "jobs",  "kill",  "local",  "pwd",    "read",     "true",   "type",  "ulimit", "umask",   "unalias",
    "wait",  "echo",  "printf", "test",   "[",        "time",   "source"};

bool shell_word(const char *word)
{
    return std::any_of(std::begin(SHELL_WORDS), std::end(SHELL_WORDS),
                       [word](const char *w) { return std::strcmp(w, word) == 0; });
}

// Copies the text in single quotes from p (on the opening quote) to to and
// leaves p on the closing quote; false where there is none.
bool copy_single_quoted(const char *&p, char *&to)
{
    const char *end = std::strchr(p + 1, '\'');
    if (end == nullptr) return false;
    for (p++; p < end; p++) *to++ = *p;
    return true;
}

// Copies the text in double quotes from p (on the opening quote) to to and
// leaves p on the closing quote; false where there is none, or where the
// shell would expand a part of it.
bool copy_double_quoted(const char *&p, char *&to)
{
    for (p++; *p != '"'; p++) {
        if (*p == '\0' || std::strchr("$`\\", *p) != nullptr) return false;
        *to++ = *p;
    }
    return true;
}

// Copies the character or quoted text at p to to and leaves p on its last
// character; false where it is shell syntax.
bool copy_part(const char *&p, char *&to, bool first_word)
{
    if (*p == '\'') return copy_single_quoted(p, to);
    if (*p == '"') return copy_double_quoted(p, to);
    if (std::strchr("|&;<>()$`\\*?[#~\n\r!{}", *p) != nullptr) return false;
    if (*p == '=' && first_word) return false;  // VAR=value before a command
    *to++ = *p;
    return true;
}

// Copies the word at p to to, up to a blank or the end, and leaves p there;
// false where it has shell syntax.
bool copy_word(const char *&p, char *&to, bool first_word)
{
    for (; *p != '\0' && *p != ' ' && *p != '\t'; p++)
        if (!copy_part(p, to, first_word)) return false;
    *to++ = '\0';
    return true;
}

// Splits command into words (into to, each ending in '\0', and argv_words);
// returns how many, or 0 where it has shell syntax or its first word is one
// of the shell's own.
unsigned split(const char *command, char *to)
{
    unsigned count = 0;
    const char *p = command;
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '\0') break;
        state.argv_words[count++] = to;
        if (!copy_word(p, to, count == 1)) return 0;
    }
    return count > 0 && !shell_word(state.argv_words[0]) ? count : 0;
}

// Whether command names one file as a whole ("./my dir/sol"): then it is
// that program, whatever its name holds.
bool names_a_file(const char *command)
{
    struct stat file {};
    return stat(command, &file) == 0 && S_ISREG(file.st_mode);
}

// Whether every quote in command is closed, as the shell reads quotes.
bool balanced(const char *p)
{
    for (; *p != '\0'; p++) {
        if (*p == '\\' && p[1] != '\0') {
            p++;
        } else if (*p == '\'') {
            p = std::strchr(p + 1, '\'');
            if (p == nullptr) return false;
        } else if (*p == '"') {
            for (p++; *p != '"'; p++) {
                if (*p == '\0') return false;
                if (*p == '\\' && p[1] != '\0') p++;
            }
        }
    }
    return true;
}

// The program name (no '/') as the shell finds it in PATH, into path; name
// itself where none is found.
const char *in_path(const char *name, char (&path)[PATH])
{
    const char *dirs = std::getenv("PATH");
    for (const char *d = dirs != nullptr ? dirs : "/usr/local/bin:/usr/bin:/bin"; d != nullptr;) {
        const char *colon = std::strchr(d, ':');
        int length = colon != nullptr ? static_cast<int>(colon - d) : static_cast<int>(std::strlen(d));
        struct stat found {};
        if (std::snprintf(path, sizeof path, "%.*s/%s", length, length > 0 ? d : ".", name) <
                static_cast<int>(sizeof path) &&
            stat(path, &found) == 0 && S_ISREG(found.st_mode) && access(path, X_OK) == 0)
            return path;
        d = colon != nullptr ? colon + 1 : nullptr;
    }
    return name;
}

// Appends word to the request at at, as path where it names a file in the
// checker's directory (the run starts in a directory of its own), and moves
// at past it; false where it does not fit.
bool add_word(const char *word, bool program, size_t &at)
{
    char path[PATH];
    if (program && std::strchr(word, '/') == nullptr) word = in_path(word, path);
    char absolute[PATH];
    if (word[0] != '/' && (program ? std::strchr(word, '/') != nullptr : access(word, F_OK) == 0) &&
        getcwd(absolute, sizeof absolute) != nullptr) {
        size_t length = std::strlen(absolute);
        if (std::snprintf(absolute + length, sizeof absolute - length, "/%s", word) <
            static_cast<int>(sizeof absolute - length))
            word = absolute;
    }
    size_t size = std::strlen(word) + 1;
    if (at + size > MESSAGE) return false;
    std::memcpy(state.message + at, word, size);
    at += size;
    return true;
}

// The request for command into state.message; its size, or 0 where it is
// too long.
size_t make_request(const char *command, bool &shell)
{
    size_t length = std::strlen(command);
    if (state.room < length + 1) {
        state.room = length + 1;
        state.argv_words =
            static_cast<char **>(grow(state.argv_words, (state.room / 2 + 2) * sizeof(char *)));
    }
    char *words = static_cast<char *>(grow(nullptr, length + 1));
    bool whole = names_a_file(command);
    unsigned count = whole ? 1 : split(command, words);
    if (whole) state.argv_words[0] = static_cast<char *>(std::memcpy(words, command, length + 1));
    shell = count == 0;
    request req{state.lim, shell ? 3U : count, shell};
    std::memcpy(state.message, &req, sizeof req);
    size_t at = sizeof req;
    bool fits = true;
    if (shell) {
        for (const char *word : {"sh", "-c", command}) {
            size_t size = std::strlen(word) + 1;
            fits = fits && at + size <= MESSAGE;
            if (fits) std::memcpy(state.message + at, word, size);
            at += size;
        }
    } else {
        for (unsigned k = 0; k < count && fits; k++) fits = add_word(state.argv_words[k], k == 0, at);
    }
    std::free(words);
    return fits ? at : 0;
}

void set_nonblocking(int fd)
{
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void not_run(run &r, ending how, const char *what, int error)
{
    r.m.how = how;
    r.m.status = error;
    set_why(r.m, what, error);
    r.reported = true;
}

// Writes what the pipe takes of the input still to go; closes the pipe once
// all of it is written, or where the run no longer reads.
void feed(run &r)
{
    while (r.rest_at < r.rest_size) {
        ssize_t n = write(r.in, r.rest + r.rest_at, r.rest_size - r.rest_at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n < 0) {
            // EPIPE: the SIGPIPE that the write raised (blocked) is this
            // thread's own; take it back so that it is not read as the caller's.
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            timespec zero{};
            (void)sigtimedwait(&pipe_only, nullptr, &zero);
            break;
        }
        r.rest_at += static_cast<size_t>(n);
    }
    close_file(r.in);
}

// The input goes into the pipe at once where it fits (a case is small); the
// rest is kept in the slot and written as the run reads.
void queue_input(run &r, const char *input, size_t size)
{
    if (r.rest_room < size) {
        r.rest_room = size;
        r.rest = static_cast<char *>(grow(r.rest, size));
    }
    if (size > 0) std::memcpy(r.rest, input, size);
    r.rest_size = size;
    r.rest_at = 0;
    feed(r);
}

// Sends the size bytes at message on socket, with the count descriptors at files.
bool send_request(int socket, const char *message, size_t size, const int *files, size_t count)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (RUN_FILES + 1))] = {};
    iovec part{const_cast<char *>(message), size};  // which sendmsg only reads
    msghdr msg{};
    msg.msg_iov = &part;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(c), files, sizeof(int) * count);
    for (;;) {
        if (sendmsg(socket, &msg, MSG_NOSIGNAL) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// Sends the run's request, with the run's ends of its pipes, to the slot's
// monitor; where the slot has none, or it is gone, to the keeper with one
// end of a new socket, whose other end is the slot's from then on.
bool send_run(run &r, size_t size, const int (&files)[RUN_FILES])
{
    if (r.monitor >= 0 && send_request(r.monitor, state.message, size, files, RUN_FILES)) return true;
    close_file(r.monitor);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    int with_socket[RUN_FILES + 1];
    std::copy(std::begin(files), std::end(files), with_socket);
    with_socket[NEW_MONITOR] = pair[1];
    bool sent = send_request(state.keeper, state.message, size, with_socket, RUN_FILES + 1);
    int error = errno;
    (void)close(pair[1]);
    r.monitor = pair[0];
    if (!sent) close_file(r.monitor);
    errno = error;
    return sent;
}

}  // namespace

size_t runner_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<size_t>(online) : 1;
}

size_t runner_slots()
{
    rlimit files{};
    size_t most = MAX_SLOTS;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        size_t fit = files.rlim_cur > 64 ? static_cast<size_t>(files.rlim_cur - 32) / 7 : 1;
        if (fit < most) most = fit;
    }
    return most > 0 ? most : 1;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): runner.h fixes the order
void runner_start(size_t slot, const char *command, const char *input, size_t size)
{
    run &r = state.runs[slot];
    r.busy = true;
    r.reported = r.over_output = false;
    r.written = 0;
    r.kept_size = 0;
    r.m = measured{};
    if (!names_a_file(command) && !balanced(command)) {
        r.m.how = NOT_STARTED;
        (void)std::snprintf(r.m.why, sizeof r.m.why, "a quote in it is not closed");
        r.reported = true;
        return;
    }
    size_t request_size = make_request(command, r.shell);
    if (request_size == 0) {
        not_run(r, NOT_STARTED, "the command", E2BIG);
        return;
    }
    int ends[RUN_FILES][2];
    for (int k = 0; k < RUN_FILES; k++)
        if (pipe2(ends[k], O_CLOEXEC) != 0) {
            not_run(r, NOT_STARTED, "cannot make a pipe", errno);
            for (int j = 0; j < k; j++)
                for (int fd : ends[j]) (void)close(fd);
            return;
        }
    // The run's ends: it reads its input and the control pipe, and writes the rest.
    const int files[RUN_FILES] = {ends[RUN_IN][0], ends[RUN_OUT][1], ends[RUN_ERR][1], ends[RUN_CONTROL][0],
                                  ends[RUN_REPORT][1]};
    bool sent = send_run(r, request_size, files);
    int error = errno;
    for (int fd : files) (void)close(fd);
    r.in = ends[RUN_IN][1];
    r.out = ends[RUN_OUT][0];
    r.err = ends[RUN_ERR][0];
    r.control = ends[RUN_CONTROL][1];
    r.report = ends[RUN_REPORT][0];
    if (!sent) {
        not_run(r, NOT_RUN, "cannot reach the keeper of the runs", error);
        for (int *fd : {&r.in, &r.out, &r.err, &r.control, &r.report}) close_file(*fd);
        return;
    }
    for (int fd : {r.in, r.out, r.err, r.report}) set_nonblocking(fd);
    queue_input(r, input, size);
}

bool runner_busy(size_t slot)
{
    return slot < state.slot_count && state.runs[slot].busy;
}

namespace {

// ---- Reading a run's output, error and report.

void read_output(run &r, size_t slot, void (*output)(void *, size_t, const char *, size_t), void *context)
{
    while (r.out >= 0) {
        long long room = state.lim.output - r.written + 1;  // one byte past the limit tells
        size_t want =
            room < static_cast<long long>(sizeof buffer) ? static_cast<size_t>(room) : sizeof buffer;
        ssize_t n = read(r.out, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            close_file(r.out);
            return;
        }
        long long size = n;
        if (r.written + size > state.lim.output) {
            size = state.lim.output - r.written;
            r.over_output = true;
            close_file(r.control);  // which stops the run
            close_file(r.out);
        }
        r.written += size;
        if (size > 0) output(context, slot, buffer, static_cast<size_t>(size));
    }
}

void read_errors(run &r)
{
    while (r.err >= 0) {
        bool keep = r.kept_size < ERRORS_KEPT;
        char *to = keep ? r.kept + r.kept_size : buffer;
        size_t room = keep ? ERRORS_KEPT - r.kept_size : sizeof buffer;
        ssize_t n = read(r.err, to, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            close_file(r.err);
            return;
        }
        if (keep) r.kept_size += static_cast<size_t>(n);
    }
}

void read_report(run &r)
{
    report rep{};
    ssize_t n = 0;
    while ((n = read(r.report, &rep, sizeof rep)) < 0 && errno == EINTR) {
    }
    if (n < 0 && errno == EAGAIN) return;
    if (n == static_cast<ssize_t>(sizeof rep)) {
        r.m = rep.m;
    } else {
        r.m = measured{};
        r.m.how = NOT_RUN;
        (void)std::snprintf(r.m.why, sizeof r.m.why, "its monitor ended before it reported");
    }
    r.reported = true;
    close_file(r.report);
}

// The first line of the kept standard error where it starts with start
// (or, where start is nullptr, where it holds has); else nullptr.
bool kept_line(const run &r, const char *start, const char *has, char *line, size_t room)
{
    char text[ERRORS_KEPT + 1];
    std::memcpy(text, r.kept, r.kept_size);
    text[r.kept_size] = '\0';
    char *end = std::strchr(text, '\n');
    if (end != nullptr) *end = '\0';
    if (start != nullptr ? std::strncmp(text, start, std::strlen(start)) != 0
                         : std::strstr(text, has) == nullptr)
        return false;
    size_t size = std::min(std::strlen(text), room - 1);
    std::memcpy(line, text, size);
    line[size] = '\0';
    return true;
}

// What the report leaves to the checker: the output limit, and a start that
// failed after exec (the shell's own message, or the dynamic loader's).
void complete(run &r)
{
    measured &m = r.m;
    keep_errors(m, r.kept, r.kept_size);
    if (r.over_output && m.how != NOT_RUN) m.how = OVER_OUTPUT;
    if (m.how != EXITED || (m.status != 126 && m.status != 127)) return;
    if ((r.shell && kept_line(r, "sh: ", nullptr, m.why, sizeof m.why)) ||
        (m.status == 127 &&
         kept_line(r, nullptr, "error while loading shared libraries", m.why, sizeof m.why)))
        m.how = NOT_STARTED;
}

void close_run(run &r)
{
    for (int *fd : {&r.in, &r.out, &r.err, &r.control, &r.report}) close_file(*fd);
    r.busy = false;
}

// Drains the pipes of every run that has reported and reports it; returns how many.
size_t report_ended(void (*output)(void *, size_t, const char *, size_t),
                    void (*ended)(void *, size_t, const measured &), void *context)
{
    size_t count = 0;
    for (size_t k = 0; k < state.slot_count; k++) {
        run &r = state.runs[k];
        if (!r.busy || !r.reported) continue;
        // Its processes are gone: what is in the pipes is all there is.
        read_output(r, k, output, context);
        read_errors(r);
        complete(r);
        close_run(r);
        count++;
        ended(context, k, r.m);
    }
    return count;
}

// Stops every run and waits, a few seconds at most, until their monitors
// have stopped what they started.
void stop_everything()
{
    for (size_t k = 0; k < state.slot_count; k++) close_file(state.runs[k].control);
    double until = now() + 5;
    for (size_t k = 0; k < state.slot_count; k++) {
        run &r = state.runs[k];
        while (r.report >= 0 && now() < until) {
            pollfd p{r.report, POLLIN, 0};
            (void)poll(&p, 1, 100);
            read_report(r);
        }
        close_run(r);
    }
    for (size_t k = 0; k < state.slot_count; k++) close_file(state.runs[k].monitor);
    close_file(state.keeper);
    if (state.keeper_pid > 0) (void)waitpid(state.keeper_pid, nullptr, 0);
    state.keeper_pid = 0;
}

[[noreturn]] void die(int sig)
{
    stop_everything();
    if (sig != SIGPIPE) runner_say_stopped(strsignal(sig));
    (void)signal(sig, SIG_DFL);
    (void)sigprocmask(SIG_SETMASK, &state.original, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(sig);
    _exit(128 + sig);
}

// Reads the signals that came: one that ends the checker ends it here.
void take_signals()
{
    signalfd_siginfo info[8];
    ssize_t n = 0;
    while ((n = read(state.signals, info, sizeof info)) > 0)
        for (size_t k = 0; k < static_cast<size_t>(n) / sizeof info[0]; k++)
            die(static_cast<int>(info[k].ssi_signo));
}

// Adds file, where it is open, to what the next poll watches, for slot.
void poll_also(pollfd file, size_t slot, nfds_t &count)
{
    if (file.fd < 0) return;
    state.polled[count] = file;
    state.polled_slot[count] = slot;
    count++;
}

// The signalfd first, then each busy run's open pipes: what the next poll
// watches. Returns how many.
nfds_t poll_list()
{
    nfds_t count = 0;
    poll_also({state.signals, POLLIN, 0}, 0, count);
    for (size_t k = 0; k < state.slot_count; k++) {
        const run &r = state.runs[k];
        if (!r.busy || r.reported) continue;
        poll_also({r.in, POLLOUT, 0}, k, count);
        poll_also({r.out, POLLIN, 0}, k, count);
        poll_also({r.err, POLLIN, 0}, k, count);
        poll_also({r.report, POLLIN, 0}, k, count);
    }
    return count;
}

bool any_busy()
{
    for (size_t k = 0; k < state.slot_count; k++)
        if (state.runs[k].busy) return true;
    return false;
}

// Feeds, reads and drains the runs' pipes that the poll found ready.
void handle_ready(nfds_t watched, void (*output)(void *, size_t, const char *, size_t), void *context)
{
    for (nfds_t k = 1; k < watched; k++) {
        if (state.polled[k].revents == 0) continue;
        run &r = state.runs[state.polled_slot[k]];
        int fd = state.polled[k].fd;
        if (fd == r.in)
            feed(r);
        else if (fd == r.out)
            read_output(r, state.polled_slot[k], output, context);
        else if (fd == r.err)
            read_errors(r);
        else if (fd == r.report)
            read_report(r);
    }
}

// Starts the keeper with its end of the socket: this program again, with
// the mark. Its pid, or -1 with errno set.
pid_t start_keeper(int socket)
{
    char fd_text[16];
    char pid_text[16];
    (void)std::snprintf(fd_text, sizeof fd_text, "%d", socket);
    (void)std::snprintf(pid_text, sizeof pid_text, "%ld", static_cast<long>(getpid()));
    const char *argv[] = {"raycases-keeper", KEEPER_MARK, fd_text, pid_text, nullptr};
    if (fcntl(socket, F_SETFD, 0) != 0) return -1;  // for the keeper alone: the checker closes it next
    pid_t pid = -1;
    int error =
        posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char *const *>(argv), environ);
    if (error == 0) return pid;
    errno = error;
    return -1;
}

}  // namespace

void runner_wait(void (*output)(void *context, size_t slot, const char *bytes, size_t size),
                 void (*ended)(void *context, size_t slot, const measured &m), void *context)
{
    for (;;) {
        if (report_ended(output, ended, context) > 0 || !any_busy()) return;
        nfds_t watched = poll_list();
        if (ppoll(state.polled, watched, nullptr, nullptr) < 0 && errno != EINTR)
            failf("cannot wait for the solutions: %s", error_text(errno));
        take_signals();
        handle_ready(watched, output, context);
    }
}

void runner_open(size_t slots, const limits &limit)
{
    runner_close();
    state.lim = limit;
    state.slot_count = slots > 0 ? slots : 1;
    state.runs = static_cast<run *>(std::calloc(state.slot_count, sizeof(run)));
    state.polled = static_cast<pollfd *>(std::calloc(1 + 4 * state.slot_count, sizeof(pollfd)));
    state.polled_slot = static_cast<size_t *>(std::calloc(1 + 4 * state.slot_count, sizeof(size_t)));
    state.message = static_cast<char *>(std::malloc(MESSAGE));
    if (state.runs == nullptr || state.polled == nullptr || state.polled_slot == nullptr ||
        state.message == nullptr)
        out_of_memory();
    for (size_t k = 0; k < state.slot_count; k++) {
        run &r = state.runs[k];
        r.in = r.out = r.err = r.control = r.report = r.monitor = -1;
    }
    // Standard input, output and error open, so that no pipe takes their place.
    for (int fd = 0; fd < 3; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
            failf("cannot open /dev/null: %s", error_text(errno));
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0 ||
        (state.keeper_pid = start_keeper(pair[1])) < 0)
        failf("cannot start the keeper of the runs: %s", error_text(errno));
    (void)close(pair[1]);
    state.keeper = pair[0];
    state.caught = ending_signals({});
    (void)sigprocmask(SIG_BLOCK, &state.caught, &state.original);
    state.signals = signalfd(-1, &state.caught, SFD_CLOEXEC | SFD_NONBLOCK);
    if (state.signals < 0) failf("cannot watch signals: %s", error_text(errno));
    static bool at_exit = false;
    if (!at_exit) at_exit = std::atexit(runner_close) == 0;
    state.opened = true;
}

void runner_close()
{
    stop_everything();
    if (!state.opened) return;
    state.opened = false;
    close_file(state.signals);
    (void)sigprocmask(SIG_SETMASK, &state.original, nullptr);
    for (size_t k = 0; k < state.slot_count; k++) std::free(state.runs[k].rest);
    std::free(state.runs);
    std::free(state.polled);
    std::free(state.polled_slot);
    std::free(state.message);
    std::free(state.argv_words);
    state.runs = nullptr;
    state.polled = nullptr;
    state.polled_slot = nullptr;
    state.message = nullptr;
    state.argv_words = nullptr;
    state.room = 0;
    state.slot_count = 0;
}
