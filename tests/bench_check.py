#!/usr/bin/env python3
"""Times raycases-check against the shell line that the README once gave for checking a
solution's answers, on a batch of runs written from the model (casemodel.py) into a
temporary directory, with a right C++ solution (compiled with g++ there) and a right
Python one: the wall clock and the processor time of the children of each, the
solution's own time (run directly on every case, one after the other, no shell, no
comparison) and what the check adds per case beyond it. A tool for contributors, not a
test: its times are the machine's.

usage: bench_check.py [--checker PATH] [--runs COUNT] [--first SECOND] [--jobs N]... [--repeat K]
                      [--solution c++|python]... [--load N] [--windows EXE [--wine LOADER]]
Beside each --jobs it times xargs -P running the solution alone on every case, as many at
once, a C spawn loop that does the same with the input and output through pipes, and the
same loop isolating each run as the check does (a session and an empty directory of its
own), and prints the check's wall clock against each. The same cases are then checked as a
kattis package written by the raycases-export beside the checker. Last come the check's own
peak memory and that of its keeper and monitors, each read in /proc while the check runs
(wait4 cannot tell them: its peak is the largest of the process and of every descendant it
waited for, the solutions' runs among them).
--jobs gives the --jobs of raycases-check to time (every one given; its default, all cores,
unless told; 0 stands for that default). --repeat times each K times and keeps the fastest,
which a busy machine needs: the check's own share is small beside the solution's. --solution
times that solution alone (every one given; both unless told). --load keeps N processes
spinning beside every row, for the figures of a loaded machine (at 25, say). --windows
times that raycases-check.exe under wine (LOADER, wine64 unless told; WINEPREFIX as set, else
the wine prefix beside EXE, a build tree's own) with --jobs 1 and the C++ solution built by
MinGW-w64, against a cmd.exe for loop that runs the solution alone on every case: wine takes
about 0.1 s a case, so give it fewer --runs.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from casemodel import files_of_second

# The README's line, as it stood before raycases-check took its place: the solution and the
# input files set first, then the loop over them.
SHELL_LINE = r'''wrong=0; for f in $inputs; do want=$(cat "${f%.in}.ans" 2>/dev/null || cat "${f%.in}.out"); got=$($solution < "$f"); [ "$got" = "$want" ] || { echo "$f: wrong answer '$got', expected $want"; wrong=1; }; done; [ $wrong = 0 ] && echo "all $(echo $inputs | wc -w) answers are right"'''

CPP = r'''#include <cstdio>
#include <map>
#include <utility>
static int gcd(int a, int b) { return b ? gcd(b, a % b) : a; }
int main() {
  int x0, y0, n;
  if (std::scanf("%d %d %d", &x0, &y0, &n) != 3) return 1;
  std::map<std::pair<int, int>, int> rays;
  int best = 0;
  for (int i = 0; i < n; i++) {
    int x, y;
    if (std::scanf("%d %d", &x, &y) != 2) return 1;
    int dx = x - x0, dy = y - y0, g = gcd(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    int c = ++rays[{dx / g, dy / g}];
    if (c > best) best = c;
  }
  std::printf("%d\n", best);
}
'''

# The least that any runner does: the solution on every case, N at once, each started by
# posix_spawn with its input written from memory into a pipe and its output read from
# another to the end. usage: spawn_loop N LIST PROGRAM [ARG]... (LIST: a case's path a line)
# Built with ISOLATE 1, it also starts each run as the check does: in a session of its own and
# in an empty directory of its own under the current one, made before the start and removed
# after the end (PROGRAM's path then must not be relative).
SPAWN_LOOP = r'''#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
struct slot { pid_t pid = 0; int in = -1, out = -1; std::string input; size_t at = 0; char dir[32]; };
static unsigned made = 0;
static void start(slot &s, const std::string &path, char **argv) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  s.input = bytes.str();
  s.at = 0;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
#if ISOLATE
  std::snprintf(s.dir, sizeof s.dir, "run.%u", made++);
  if (mkdir(s.dir, 0700) != 0) std::exit(1);
  posix_spawn_file_actions_addchdir_np(&actions, s.dir);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
#endif
  if (posix_spawnp(&s.pid, argv[0], &actions, &attributes, argv, environ) != 0) std::exit(1);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  s.in = in[1];
  s.out = out[0];
  fcntl(s.in, F_SETFL, O_NONBLOCK);
  fcntl(s.out, F_SETFL, O_NONBLOCK);
}
int main(int argc, char **argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<slot> slots(std::strtoul(argv[1], nullptr, 10));
  std::ifstream list(argv[2]);
  std::vector<std::string> cases;
  for (std::string line; std::getline(list, line);) cases.push_back(line);
  size_t next = 0, running = 0;
  static char buffer[65536];
  for (;;) {
    for (slot &s : slots)
      if (s.pid == 0 && next < cases.size()) {
        start(s, cases[next++], argv + 3);
        running++;
      }
    if (running == 0) return 0;
    std::vector<pollfd> watched;
    std::vector<slot *> owner;
    for (slot &s : slots) {
      if (s.in >= 0) { watched.push_back({s.in, POLLOUT, 0}); owner.push_back(&s); }
      if (s.out >= 0) { watched.push_back({s.out, POLLIN, 0}); owner.push_back(&s); }
    }
    if (poll(watched.data(), watched.size(), -1) < 0) continue;
    for (size_t k = 0; k < watched.size(); k++) {
      slot &s = *owner[k];
      if (watched[k].revents == 0) continue;
      if (watched[k].fd == s.in) {
        ssize_t n = write(s.in, s.input.data() + s.at, s.input.size() - s.at);
        if (n > 0) s.at += n;
        if (n < 0 || s.at == s.input.size()) { close(s.in); s.in = -1; }
      } else if (read(s.out, buffer, sizeof buffer) <= 0) {
        close(s.out);
        s.out = -1;
        if (s.in >= 0) { close(s.in); s.in = -1; }
        waitpid(s.pid, nullptr, 0);
#if ISOLATE
        if (rmdir(s.dir) != 0) std::exit(1);
#endif
        s.pid = 0;
        running--;
      }
    }
  }
}
'''

PYTHON = r'''import sys
from collections import Counter
from math import gcd
numbers = list(map(int, sys.stdin.read().split()))
x0, y0, n = numbers[:3]
rays = Counter()
for i in range(n):
    dx, dy = numbers[3 + 2 * i] - x0, numbers[4 + 2 * i] - y0
    g = gcd(dx, dy)
    rays[dx // g, dy // g] += 1
print(max(rays.values()))
'''


REPEAT = [1]


def timed(run):
    """run()'s result, with the wall clock and the processor time of the children it waited for,
    the fastest of REPEAT tries."""
    best = None
    for _ in range(REPEAT[0]):
        before, start = os.times(), time.perf_counter()
        result = run()
        wall, after = time.perf_counter() - start, os.times()
        cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
        if best is None or wall < best[1]:
            best = result, wall, cpu
    return best


def own_time(argv, inputs):
    """The solution run directly on each case in turn, its answers unread."""
    def run():
        for path in inputs:
            with open(path, "rb") as case:
                subprocess.run(argv, stdin=case, stdout=subprocess.DEVNULL, check=True)
    return timed(run)[1:]


def shell_line(solution, pattern, top):
    script = f"solution={solution!r} inputs={pattern!r}\n{SHELL_LINE}\n"
    out, wall, cpu = timed(lambda: subprocess.run(["bash", "-c", script], cwd=top, capture_output=True, text=True))
    if out.returncode != 0 or not out.stdout.startswith("all "):
        sys.exit(f"bench_check.py: the shell line did not accept {solution}: {out.stdout}{out.stderr}")
    return wall, cpu


def xargs(argv, inputs, jobs):
    """The solution alone on every case, jobs at once, as xargs -P starts them (through sh,
    for the redirections)."""
    script = 'exec "$0" < "$1" > /dev/null'
    command = ["xargs", "-0", "-n", "1", "-P", str(jobs), "sh", "-c", script] + argv[:1]
    # A solution of several words goes through sh as a whole.
    if len(argv) > 1:
        command = ["xargs", "-0", "-n", "1", "-P", str(jobs), "sh", "-c", f'exec {" ".join(argv)} < "$0" > /dev/null']
    data = "\0".join(inputs).encode()
    out, wall, cpu = timed(lambda: subprocess.run(command, input=data, capture_output=True))
    if out.returncode != 0:
        sys.exit(f"bench_check.py: xargs exited with {out.returncode}: {out.stderr!r}")
    return wall, cpu


def spawn_loop(loop, argv, jobs, top):
    """The solution on every case by a C spawn loop, jobs at once."""
    out, wall, cpu = timed(lambda: subprocess.run([loop, str(jobs), os.path.join(top, "cases.list")] + argv,
                                                  cwd=top, capture_output=True))
    if out.returncode != 0:
        sys.exit(f"bench_check.py: the spawn loop exited with {out.returncode}: {out.stderr!r}")
    return wall, cpu


# The peak memory (VmHWM, KiB) of raycases-check itself and of its keeper and monitors, the
# largest seen, by the places checked ("runs" or "kattis export").
PEAKS = {}
SAMPLE = 0.02  # seconds between two looks in /proc: a peak only grows, so the last look misses 20 ms at most


def proc_peak(pid):
    """The VmHWM of a process in KiB, or 0 where it is gone (or a zombie)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def helpers(pid, program):
    """The descendants of pid that run program: the checker's keeper and monitors (its
    solutions' runs have started another program, or are about to)."""
    parents = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
    found, below = [], [pid]
    while below:
        parent = below.pop()
        for child, its_parent in parents.items():
            if its_parent == parent:
                below.append(child)
                try:
                    if os.path.realpath(f"/proc/{child}/exe") == program:
                        found.append(child)
                except OSError:
                    pass
    return found


def sample_peaks(pid, program, peaks, done):
    """Keeps in peaks ("own", "helpers") the largest VmHWM of the process pid and of each of
    its helpers until done is set."""
    while not done.wait(SAMPLE):
        peaks["own"] = max(peaks["own"], proc_peak(pid))
        for helper in helpers(pid, program):
            peaks["helpers"] = max(peaks["helpers"], proc_peak(helper))


def checker(path, solution, places, jobs, top, kind):
    argv = [path, "--quiet", "--right", solution] + (["--jobs", str(jobs)] if jobs else []) + places
    peaks = PEAKS.setdefault(kind, {"own": 0, "helpers": 0})

    def run():
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen(argv, cwd=top, stdout=out, stderr=out)
            done = threading.Event()
            sampler = threading.Thread(target=sample_peaks, args=(process.pid, os.path.realpath(path), peaks, done))
            sampler.start()
            process.wait()
            done.set()
            sampler.join()
            out.seek(0)
            return process.returncode, out.read()

    (status, out), wall, cpu = timed(run)
    if status != 0:
        sys.exit(f"bench_check.py: {' '.join(argv[:5])} ... exited with {status}: {out!r}")
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("--checker", default="build/release/raycases-check", help="the raycases-check to time")
    parser.add_argument("--runs", type=int, default=1000, help="how many runs (5 cases each)")
    parser.add_argument("--first", type=int, default=1700000000, help="the first run's second")
    parser.add_argument("--jobs", type=int, action="append", help="a --jobs of raycases-check to time")
    parser.add_argument("--repeat", type=int, default=1, help="tries of each, the fastest kept")
    parser.add_argument("--solution", action="append", choices=["c++", "python"], help="the solutions to time")
    parser.add_argument("--load", type=int, default=0, help="processes spinning beside every row")
    parser.add_argument("--windows", help="a raycases-check.exe to time under wine too")
    parser.add_argument("--wine", default="/usr/lib/wine/wine64", help="the wine loader for --windows")
    args = parser.parse_args()
    REPEAT[0] = args.repeat
    checker_path = shutil.which(args.checker) if os.sep not in args.checker else os.path.abspath(args.checker)
    if not checker_path or not os.access(checker_path, os.X_OK):
        sys.exit(f"bench_check.py: no raycases-check at {args.checker} (build it, or give --checker)")
    jobs = args.jobs or [0]
    with tempfile.TemporaryDirectory(prefix="bench_check.") as top:
        runs = []
        for second in range(args.first, args.first + args.runs):
            run = os.path.join("batch", str(second))
            os.makedirs(os.path.join(top, run))
            for name, data in files_of_second(second, "linux").items():
                with open(os.path.join(top, run, name), "wb") as f:
                    f.write(data)
            runs.append(run)
        inputs = [os.path.join(top, run, f".{i}.in") for run in runs for i in range(1, 6)]
        with open(os.path.join(top, "solution.cpp"), "w") as f:
            f.write(CPP)
        with open(os.path.join(top, "solution.py"), "w") as f:
            f.write(PYTHON)
        with open(os.path.join(top, "spawn_loop.cpp"), "w") as f:
            f.write(SPAWN_LOOP)
        with open(os.path.join(top, "cases.list"), "w") as f:
            f.write("".join(path + "\n" for path in inputs))
        for name, source, flags in (("solution", "solution", []), ("spawn_loop", "spawn_loop", []),
                                    ("isolating_loop", "spawn_loop", ["-DISOLATE=1"])):
            subprocess.run(["g++", "-O2", *flags, "-o", os.path.join(top, name), os.path.join(top, source + ".cpp")],
                           check=True)
        export = os.path.join(os.path.dirname(checker_path), "raycases-export")
        subprocess.run([export, "kattis", "--time-limit", "3", "rays", "batch"], cwd=top, check=True)
        cases = len(inputs)
        spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(args.load)]
        try:
            print(f"{args.runs} runs, {cases} cases; {os.cpu_count()} cores, {args.load} spinning beside;"
                  f" {checker_path}")
            table(args, jobs, runs, inputs, checker_path, top)
            if args.windows:
                wine_rows(args, runs, inputs, top)
        finally:
            for spinner in spinners:
                spinner.kill()
                spinner.wait()


def table(args, jobs, runs, inputs, checker_path, top):
    """The rows of each solution, and the check's own peak memory and its helpers'."""
    cases = len(inputs)
    print(f"{'solution':8} {'how':28} {'wall s':>8} {'CPU s':>8} {'wall ms/case':>13} {'CPU ms/case':>12}",
          flush=True)
    for name, solution, argv in (("C++", "./solution", [os.path.join(top, "solution")]),
                                 ("Python", "python3 solution.py", ["python3", os.path.join(top, "solution.py")])):
        if args.solution and name.lower() not in args.solution:
            continue
        own_wall, own_cpu = own_time(argv, inputs)
        rows = [("its own, run directly", own_wall, own_cpu),
                ("the README's old shell line", *shell_line(solution, "batch/*/.[1-5].in", top))]
        ratios = []
        for j in jobs:
            n = j or os.cpu_count()
            by_xargs = (f"xargs -P {n}, the solution alone", *xargs(argv, inputs, n))
            by_loop = (f"C spawn loop, {n} at once", *spawn_loop(os.path.join(top, "spawn_loop"), argv, n, top))
            by_isolating = (f"isolating loop, {n} at once",
                            *spawn_loop(os.path.join(top, "isolating_loop"), argv, n, top))
            by_check = (f"raycases-check --jobs {n}", *checker(checker_path, solution, runs, j, top, "runs"))
            by_export = (f"kattis export, --jobs {n}",
                         *checker(checker_path, solution, ["rays"], j, top, "kattis export"))
            rows += [by_xargs, by_loop, by_isolating, by_check, by_export]
            ratios += [(by_check, by_xargs, by_loop, by_isolating), (by_export, by_xargs, by_loop, by_isolating)]
        for how, wall, cpu in rows:
            print(f"{name:8} {how:28} {wall:8.2f} {cpu:8.2f} {1000 * wall / cases:13.3f} {1000 * cpu / cases:12.3f}", flush=True)
        for how, wall, cpu in rows[1:]:
            print(f"{name:8} {how:28} adds {1000 * (cpu - own_cpu) / cases:.3f} ms of CPU per case"
                  f" beyond the solution's own ({1000 * (wall - own_wall) / cases:+.3f} ms of wall clock)", flush=True)
        for (how, wall, _), (_, by_xargs, _), (_, by_loop, _), (_, by_isolating, _) in ratios:
            print(f"{name:8} {how:28} {wall / by_xargs:.2f}x the wall clock of xargs, {wall / by_loop:.2f}x the"
                  f" C spawn loop's, {wall / by_isolating:.2f}x the isolating loop's, at as many jobs", flush=True)
    for kind, peaks in PEAKS.items():
        print(f"raycases-check's own peak memory, checking {kind}: {peaks['own'] / 1024:.1f} MiB;"
              f" its keeper's and monitors', each: {peaks['helpers'] / 1024:.1f} MiB at most", flush=True)


def wine_rows(args, runs, inputs, top):
    """raycases-check.exe --jobs 1 under wine against a cmd.exe for loop over the cases, both
    with the C++ solution as a Windows program."""
    exe = os.path.abspath(args.windows)
    env = dict(os.environ, WINEDEBUG="-all")
    env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(exe), "wine"))
    wine = [args.wine]
    subprocess.run(["x86_64-w64-mingw32-g++", "-O2", "-static", "-o", os.path.join(top, "solution.exe"),
                    os.path.join(top, "solution.cpp")], check=True)
    # Wine's server started before the rows, so that neither row pays for its start.
    subprocess.run(wine + ["cmd", "/c", "exit"], env=env, cwd=top, check=True, capture_output=True)
    with open(os.path.join(top, "cases.txt"), "w") as listed:
        listed.write("".join(os.path.relpath(path, top).replace("/", "\\") + "\n" for path in inputs))
    # In a batch file, as wine hands cmd.exe no quote of its command line unescaped.
    with open(os.path.join(top, "loop.bat"), "w") as loop:
        loop.write('@for /f "usebackq delims=" %%f in ("cases.txt") do @solution.exe < "%%f" > nul\r\n')
    out, wall, cpu = timed(lambda: subprocess.run(wine + ["cmd", "/d", "/c", "loop.bat"], env=env, cwd=top,
                                                  capture_output=True))
    if out.returncode != 0 or out.stderr:
        sys.exit(f"bench_check.py: the cmd.exe for loop exited with {out.returncode}: {out.stderr!r}")
    argv = wine + [exe, "--quiet", "--jobs", "1", "--right", "solution.exe"] + runs
    out, check_wall, check_cpu = timed(lambda: subprocess.run(argv, env=env, cwd=top, capture_output=True))
    if out.returncode != 0:
        sys.exit(f"bench_check.py: raycases-check.exe exited with {out.returncode}: {out.stdout!r} {out.stderr!r}")
    cases = len(inputs)
    for how, w, c in (("cmd.exe for loop, alone", wall, cpu), ("raycases-check.exe --jobs 1", check_wall, check_cpu)):
        print(f"{'wine':8} {how:28} {w:8.2f} {c:8.2f} {1000 * w / cases:13.3f} {1000 * c / cases:12.3f}", flush=True)
    print(f"{'wine':8} {'raycases-check.exe --jobs 1':28} {check_wall / wall:.2f}x the wall clock of the cmd.exe loop",
          flush=True)


if __name__ == "__main__":
    main()
