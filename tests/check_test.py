#!/usr/bin/env python3
"""End-to-end tests of raycases-check: it runs little solutions of each verdict (built from
tests/solutions) on runs and exports that the model writes, and its verdicts, counts, exit
status and picked runs are checked against what the model and Python versions of the
solutions say.

usage: check_test.py [--platform linux|windows] --solution NAME=PATH... [-k PATTERN] COMMAND...
COMMAND runs raycases-check (an emulator first, if any, then the program's path). Each
--solution names a built test solution: right, wrong (one too many), skip_last (leaves the
last point out), crash (prints the answer, then aborts) and loop (never ends), and the
README's examples built from examples/: example_solution, example_off_by_one and
example_skip_last (examples/solution.py runs as it is). Under wine the solutions run
through cmd.exe, so the shell solutions of the native tests are left out.
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from casemodel import cases_of_second, compose, files_of_second, largest_ray

COMMAND = []
PLATFORM = "linux"
SOLUTIONS = {}  # name: path of the built solution
EXAMPLE_PYTHON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "solution.py")
# Runs of both platforms, by their seconds; a kattis and a plain export of other seconds.
# skip_last is wrong on some of their cases, right on the others.
RUNS = [("linux", 1234567890), ("linux", 1700000005), ("windows", 1700000055), ("windows", 1234567890)]
KATTIS_SECOND = ("linux", 1700000014)
PLAIN_SECOND = ("windows", 1700000061)


def native(path):
    """A path as raycases-check names it: with the platform's separator (on Windows the
    tests give their places with backslashes, as a Windows user types them)."""
    return path.replace("/", "\\") if PLATFORM == "windows" else path


def solution(name):
    """The command line that runs a built solution, as raycases-check's shell takes it."""
    if name == "example_python":
        return "python3 " + shlex.quote(EXAMPLE_PYTHON)
    path = os.path.abspath(SOLUTIONS[name])
    if PLATFORM == "windows":
        return '"Z:' + path.replace("/", "\\") + '"'
    return shlex.quote(path)


# What each solution does, written apart from its C++: the verdict and the answer printed.
# The README's examples do what the test solutions of their kind do.
def verdict_of(name, points):
    answer = largest_ray(points)
    if name in ("right", "example_solution", "example_python"):
        return "OK", answer
    if name in ("wrong", "example_off_by_one"):
        return "WA", answer + 1
    if name == "crash":
        return "RE", answer
    if name in ("skip_last", "example_skip_last"):
        printed = largest_ray(points[:-1])
        return ("OK" if printed == answer else "WA"), printed
    if name == "loop":
        return "TL", None
    raise ValueError(name)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_runs(parent, runs):
    """The model's runs, each in PLATFORM/SECOND under parent (named by its second, as a
    batch's are); returns their paths relative to parent and their cases."""
    places = []
    for platform, second in runs:
        place = f"{platform}/{second}"
        for name, data in files_of_second(second, platform).items():
            write(os.path.join(parent, place, name), data)
        places.append((native(place), [(native(f"{place}/.{i}.in"), points)
                               for i, points in enumerate(cases_of_second(second, platform), start=1)]))
    return places


def write_kattis(parent, place, cases):
    """A kattis export of these cases under parent/place (data/secret, LF lines, answers
    with a line end), written from the model."""
    files = compose(cases, "linux")
    listed = []
    for i, points in enumerate(cases, start=1):
        write(os.path.join(parent, place, "data/secret", f"{i:02}.in"), files[f".{i}.in"])
        write(os.path.join(parent, place, "data/secret", f"{i:02}.ans"), files[f".{i}.out"] + b"\n")
        listed.append((native(f"{place}/data/secret/{i:02}.in"), points))
    return listed


def write_plain(parent, place, platform, cases):
    """A plain export: the run's files byte for byte as NN.in and NN.out."""
    files = compose(cases, platform)
    listed = []
    for i, points in enumerate(cases, start=1):
        write(os.path.join(parent, place, f"{i:02}.in"), files[f".{i}.in"])
        write(os.path.join(parent, place, f"{i:02}.out"), files[f".{i}.out"])
        listed.append((native(f"{place}/{i:02}.in"), points))
    return listed


def write_places(parent):
    """Every kind of place: the runs, a kattis export and a plain one; returns the places'
    names and every case, in the order raycases-check takes them."""
    runs = write_runs(parent, RUNS)
    kattis = write_kattis(parent, "judge", cases_of_second(KATTIS_SECOND[1], KATTIS_SECOND[0]))
    plain = write_plain(parent, "plain", PLAIN_SECOND[0], cases_of_second(PLAIN_SECOND[1], PLAIN_SECOND[0]))
    places = [place for place, _ in runs] + ["judge", "plain"]
    cases = [case for _, run_cases in runs for case in run_cases] + kattis + plain
    return places, cases


def check(args, cwd):
    """Runs raycases-check; its status, standard output and standard error (LF lines)."""
    result = subprocess.run(COMMAND + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=600)
    return (result.returncode, result.stdout.decode().replace("\r\n", "\n"),
            result.stderr.decode().replace("\r\n", "\n"))


TSV_HEADER = ["solution", "role", "case", "verdict", "printed", "expected", "why", "cpu", "wall", "memory"]


def tsv(out, commands=None, paths=None):
    """The rows of --tsv's output, its header checked. The lines come as the cases end, in
    no fixed order: they are sorted by the solutions' commands and the cases' paths, in the
    order of the lists given, else as text."""
    lines = out.splitlines()
    assert lines[0].split("\t") == TSV_HEADER, lines[0]
    rows = [line.split("\t") for line in lines[1:]]
    for r in rows:
        assert len(r) == len(TSV_HEADER), r
    return sorted(rows, key=lambda r: (commands.index(r[0]) if commands else r[0],
                                       paths.index(r[2]) if paths else r[2]))


def printed_number(field):
    """The number that a TSV printed field holds, its escaped line end left out."""
    return field.replace("\\r", "").replace("\\n", "")


class Case(unittest.TestCase):
    def new_dir(self):
        tmp = tempfile.TemporaryDirectory(prefix="raycases-check-e2e-")
        self.addCleanup(tmp.cleanup)
        return tmp.name

    def marker(self, d):
        """A right solution that leaves the file marker in d (each run on Linux
        starts in a directory of its own, so it is named in full there)."""
        return "type nul > marker" if PLATFORM == "windows" else "touch " + os.path.join(d, "marker")

    def native_only(self):
        if PLATFORM != "linux":
            self.skipTest("a shell solution: under wine the solutions run through cmd.exe")


class Verdicts(Case):
    """Each solution's verdict on each case of every kind of place, as the model and the
    solutions' Python versions say."""

    JUDGED = [("right", "right"), ("wrong", "wrong"), ("crash", "run-time-error"), ("skip_last", "wrong")]

    def test_every_verdict_on_every_kind_of_place(self):
        self.judged_as_the_model_says(self.JUDGED)

    def test_the_readmes_examples(self):
        judged = [("example_solution", "right"), ("example_off_by_one", "wrong"), ("example_skip_last", "wrong")]
        if PLATFORM == "linux":
            judged.append(("example_python", "right"))
        self.judged_as_the_model_says(judged)

    def judged_as_the_model_says(self, judged):
        d = self.new_dir()
        places, cases = write_places(d)
        args = ["--tsv"] + [a for name, role in judged for a in (f"--{role}", solution(name))]
        status, out, err = check(args + places, d)
        want = []
        for name, role in judged:
            for path, points in cases:
                verdict, printed = verdict_of(name, points)
                want.append([solution(name), role, path, verdict, str(printed), str(largest_ray(points))])
        rows = tsv(out, [solution(name) for name, _ in judged], [path for path, _ in cases])
        got = [[row[0], row[1], row[2], row[3], printed_number(row[4]), row[5]] for row in rows]
        self.assertEqual(got, want, "rows that differ, whole:\n" + "\n".join(
            "\t".join(row) for row, g, w in zip(rows, got, want) if g != w))
        self.assertEqual((status, err), (0, ""))
        skip_last = {verdict_of("skip_last", points)[0] for _, points in cases}
        self.assertEqual(skip_last, {"OK", "WA"}, "the cases must have skip_last both right and wrong")

    def test_the_table_and_the_counts(self):
        d = self.new_dir()
        runs = write_runs(d, RUNS)
        args = [a for name, role in self.JUDGED for a in (f"--{role}", solution(name))]
        status, out, err = check(args + [place for place, _ in runs], d)
        self.assertEqual((status, err), (0, ""))
        lines = out.splitlines()
        width = max(len(place) for place, _ in runs)
        self.assertEqual(lines[0].split(), ["run"] + [f"#{k}" for k in range(1, len(self.JUDGED) + 1)])
        for (place, run_cases), line in zip(runs, lines[1:]):
            cells = []
            for name, _ in self.JUDGED:
                verdicts = [verdict_of(name, points)[0] for _, points in run_cases]
                bad = [v for v in verdicts if v != "OK"]
                cells.append(f"{bad[0]} {len(bad)}" if bad else "OK")
            self.assertEqual(line, place.ljust(width) + "".join(f"  {c:7}" for c in cells).rstrip(), place)
        # Each solution's slowest case in processor time and its largest memory.
        self.assertRegex(lines[len(runs) + 1], r"\Aslowest *( +\d+\.\d{3}s){%d}\Z" % len(self.JUDGED))
        self.assertRegex(lines[len(runs) + 2], r"\Amemory *( +\d+\.\dM){%d}\Z" % len(self.JUDGED))
        paths = [path for _, run_cases in runs for path, _ in run_cases]
        for k, (name, role) in enumerate(self.JUDGED, start=1):
            verdicts = [[verdict_of(name, points)[0] for _, points in run_cases] for _, run_cases in runs]
            bad_runs = sum(any(v != "OK" for v in run) for run in verdicts)
            bad = [v for run in verdicts for v in run if v != "OK"]
            counts = ", ".join(f"{bad.count(v)} {v}" for v in ("WA", "RE", "TL") if bad.count(v))
            line = lines[len(runs) + 2 + k]
            head = (f"#{k} {role} {solution(name)}: wrong on {bad_runs} of {len(runs)} runs "
                    f"({len(bad)} of {5 * len(runs)} cases{': ' + counts if counts else ''}); slowest ")
            self.assertTrue(line.startswith(head), line)
            slowest = re.fullmatch(r"(\d+\.\d{3}) s \((.*)\), memory \d+\.\d MiB", line[len(head):])
            self.assertTrue(slowest and slowest[2] in paths, line)
        self.assertRegex(lines[-2], r"\Aright solutions: slowest case \d+\.\d{3} s of processor time \(#1 on "
                                    r"[^)]+\), largest memory \d+\.\d MiB \(#1 on [^)]+\)\Z")
        self.assertEqual(lines[len(runs) + len(self.JUDGED) + 3:],
                         [lines[-2], f"{5 * len(runs)} cases checked ({len(runs)} runs): all 4 solutions as expected"])

    def test_quiet_leaves_the_table_out(self):
        d = self.new_dir()
        places, _ = write_places(d)
        status, out, err = check(["-q", "--right", solution("right"), "--wrong", solution("wrong")] + places, d)
        self.assertEqual((status, err), (0, ""))
        lines = out.splitlines()
        self.assertEqual([line.split(": ")[0] for line in lines],
                         [f"#1 right {solution('right')}", f"#2 wrong {solution('wrong')}", "right solutions",
                          f"{5 * len(RUNS) + 10} cases checked"])

    def test_the_summary_names_the_slowest_right_solution(self):
        self.native_only()
        d = self.new_dir()
        places, _ = write_places(d)
        slow = f"sh -c 'i=0; while [ $i -lt 50000 ]; do i=$((i+1)); done; exec {solution('right')}'"
        status, out, err = check(["-q", "--right", solution("right"), "--right", slow] + places, d)
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"\nright solutions: slowest case \d+\.\d{3} s of processor time \(#2 on ")

    def test_each_run_has_a_directory_of_its_own(self):
        # A right solution that keeps the case in a scratch file of a fixed name.
        self.native_only()
        d = self.new_dir()
        places, cases = write_places(d)
        write(os.path.join(d, "scratch.sh"), f"#!/bin/sh\ncat > scratch\nsleep 0.05\nexec {solution('right')} < scratch\n"
              .encode())
        os.chmod(os.path.join(d, "scratch.sh"), 0o755)
        status, out, err = check(["-q", "-j", "8", "--right", "./scratch.sh"] + places, d)
        self.assertEqual((status, err), (0, ""), out)
        self.assertFalse(os.path.exists(os.path.join(d, "scratch")))

    def test_a_direct_start_runs_in_a_directory_of_its_own_with_its_files_named_in_full(self):
        # A program (no shell) that keeps the case in a scratch file of a fixed name, and
        # reads a file of the setter's named by a relative path.
        d = self.new_dir()
        places, cases = write_places(d)
        write(os.path.join(d, "data", "mine.txt"), b"the setter's\n")
        relative = "data\\mine.txt" if PLATFORM == "windows" else "data/mine.txt"
        status, out, err = check(["-q", "-j", "8", "--right", f"{solution('scratch')} {relative}"] + places, d)
        self.assertEqual((status, err), (0, ""), out)
        self.assertFalse(os.path.exists(os.path.join(d, "scratch")))

    def test_a_right_solution_that_is_wrong_and_a_wrong_one_that_is_right_fail(self):
        d = self.new_dir()
        places, cases = write_places(d)
        status, out, err = check(["--right", solution("skip_last"), "--wrong", solution("right")] + places, d)
        self.assertEqual((status, err), (1, ""))
        lines = out.splitlines()
        wrong = [(path, points) for path, points in cases if verdict_of("skip_last", points)[0] == "WA"]
        line = next(k for k, text in enumerate(lines) if text.startswith("#1 "))
        self.assertRegex(lines[line], re.escape(f": wrong on {len(wrong)} of {len(cases)} cases ({len(wrong)} WA); ")
                         + r"slowest [^:]*: FAILED, not right on every case\Z")
        path, points = wrong[0]
        eol = "\\r\\n" if PLATFORM == "windows" else "\\n"
        self.assertEqual(lines[line + 1], f'  {path}: WA: printed "{largest_ray(points[:-1])}{eol}", '
                                          f"expected {largest_ray(points)}")
        self.assertTrue(lines[line + 1 + min(len(wrong), 10)].startswith("#2 "))
        self.assertTrue(any(text.startswith("#2 ") and text.endswith(": FAILED, right on every case: no case "
                                                                     "catches it") for text in lines))
        self.assertTrue(lines[-1].endswith(": FAILED: #1, #2 (2 of 2 solutions)"), lines[-1])

    def test_a_right_solution_shows_its_first_ten_cases_not_right(self):
        d = self.new_dir()
        places, cases = write_places(d)
        status, out, err = check(["-q", "--right", solution("wrong")] + places, d)
        self.assertEqual((status, err), (1, ""))
        lines = out.splitlines()
        # The first ten in the order of the cases, whatever the order in which they ended.
        self.assertEqual([line.split(": ")[0] for line in lines[1:11]], [f"  {path}" for path, _ in cases[:10]])
        self.assertEqual(lines[11], f"  and {len(cases) - 10} more")

    def test_a_runtime_error_tells_its_exit_status_or_signal(self):
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        # A shell may report a signal of its child as a status of 128 and more, so the
        # signals here are those of the process that the shell is or becomes.
        rows = [("exec " + solution("crash"), "killed by signal 6 (Aborted)"),
                ("echo 1; exit 3", "exit status 3"), ("kill -KILL $$", "killed by signal 9 (Killed)")]
        args = [a for command, _ in rows for a in ("--run-time-error", command)]
        status, out, err = check(["--tsv"] + args + [runs[0][0]], d)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([(row[0], row[3], row[6]) for row in tsv(out, [command for command, _ in rows])],
                         [(command, "RE", why) for command, why in rows for _ in range(5)])

    def test_a_solution_that_runs_too_long_is_stopped(self):
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        limit = "1" if PLATFORM == "windows" else "0.3"
        status, out, err = check(["--tsv", "--time-limit", limit, "--time-limit-exceeded", solution("loop"),
                                  runs[0][0]], d)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([row[3] for row in tsv(out)], ["TL"] * 5)

    def test_the_processes_a_solution_leaves_are_stopped(self):
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        # One exits at once and leaves a sleep behind, the other waits for its sleep past the
        # time limit; neither sleep may outlive raycases-check.
        for command, verdict in (("sleep 100 & echo $! >>pids", "WA"), ("sleep 100 & echo $! >>pids; wait", "TL")):
            with self.subTest(command=command):
                status, out, err = check(["--tsv", "--time-limit", "0.3", "--rejected", command, runs[0][0]], d)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual([row[3] for row in tsv(out)], [verdict] * 5)
                with open(os.path.join(d, "pids")) as f:
                    pids = [int(line) for line in f]
                os.remove(os.path.join(d, "pids"))
                # The TL one's first case is run again alone, after the others (Limits).
                self.assertEqual(len(pids), 5 if verdict == "WA" else 6)
                for pid in pids:
                    self.assertFalse(alive(pid), f"the solution's sleep {pid} outlived raycases-check")

    def test_help_and_version(self):
        status, out, err = check(["--help"], self.new_dir())
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("usage: raycases-check [OPTION]... PLACE...\n"), out)
        for option in ("--right", "--wrong", "--time-limit", "--jobs", "--pick", "--quiet", "--tsv",
                       "--answers-only", "--version"):
            self.assertIn(option, out)
        status, out, err = check(["--version"], self.new_dir())
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"\Araycases-check \d+\.\d+\.\d+\n\Z")


def alive(pid):
    """Whether the process is still there, not a zombie, 10 s after it was sent SIGKILL
    (which takes effect soon after kill returns, not at once)."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return False
        except FileNotFoundError:
            return False
        time.sleep(0.01)
    return True


class Tokens(Case):
    """Answers compared as the judges' default checkers do: by tokens, white space ignored."""

    # What the solution prints, and whether that is the answer (A stands for it, 12; B for 13
    # and C for 22, which differ from it in one digit).
    ROWS = [
        ("A", True), ("A\n", True), ("A\r\n", True), ("  A \t\r\n\n\n", True), ("\nA", True),
        ("0A\n", False), ("A A\n", False), ("A.0\n", False), ("+A\n", False), ("", False), ("\n", False),
        ("A\x00\n", False), ("A\nx\n", False), ("B\n", False), ("C\n", False), ("1\n", False),
    ]
    # A case of a two-digit answer, made by hand as a setter may add one to an export:
    # 12 points on the ray of (1, 1), 38 on rays of their own.
    POINTS = [(1, 1)] * 6 + [(k, k) for k in range(2, 8)] + [(1, k) for k in range(2, 40)]

    def test_tokens(self):
        self.native_only()
        d = self.new_dir()
        cases = write_kattis(d, "judge", [self.POINTS])
        answer = str(largest_ray(cases[0][1]))
        self.assertEqual(answer, "12")
        args = ["--tsv"]
        commands = []
        for text, right in self.ROWS:
            printed = text.replace("A", answer).replace("B", "13").replace("C", "22")
            for char, escaped in (("\\", "\\\\"), ("%", "%%"), ("\n", "\\n"), ("\r", "\\r"), ("\t", "\\t"),
                                  ("\x00", "\\000")):
                printed = printed.replace(char, escaped)
            commands.append("printf " + shlex.quote(printed))
            args += ["--right" if right else "--wrong", commands[-1]]
        # The whole output is read, as judges read it: 70 KB of spaces before the answer, or
        # after it, and a wrong token past a megabyte.
        for command, right in ((f"head -c 70000 /dev/zero | tr '\\0' ' '; echo {answer}", True),
                               (f"echo {answer}; head -c 70000 /dev/zero | tr '\\0' ' '", True),
                               (f"echo {answer}; head -c 1100000 /dev/zero | tr '\\0' ' '; echo 1", False)):
            commands.append(command)
            args += ["--right" if right else "--wrong", command]
        status, out, err = check(args + [native("judge/data/secret")], d)
        self.assertEqual((status, err), (0, ""))
        verdicts = [row[3] for row in tsv(out, commands)]
        self.assertEqual(verdicts, ["OK" if right else "WA" for _, right in self.ROWS] + ["OK", "OK", "WA"])

    def test_tokens_of_echo_on_every_platform(self):
        # echo is the same in sh and in cmd.exe for these; cmd's ends with CR LF.
        d = self.new_dir()
        write_kattis(d, "judge", [self.POINTS])
        rows = [("echo 12", True), ("echo  12 ", True), ("echo 12 12", False), ("echo 012", False),
                ("echo 13", False), ("echo 12 x", False)]
        args = ["--tsv"] + [a for command, right in rows for a in ("--right" if right else "--wrong", command)]
        status, out, err = check(args + ["judge"], d)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([row[3] for row in tsv(out, [command for command, _ in rows])],
                         ["OK" if right else "WA" for _, right in rows])

    def test_commands_with_arguments_and_spaces(self):
        self.native_only()
        d = self.new_dir()
        places, _ = write_places(d)
        script = os.path.join(d, "my solutions", "sol.py")
        write(script, b"import sys\n"
                      b"sys.path.insert(0, sys.argv[3])\n"
                      b"from casemodel import largest_ray\n"
                      b"assert sys.argv[1:3] == ['--fast', 'two words'], sys.argv\n"
                      b"v = [int(t) for t in sys.stdin.read().split()]\n"
                      b"print(largest_ray(list(zip(v[3::2], v[4::2]))))\n")
        here = os.path.dirname(os.path.abspath(__file__))
        command = f"{shlex.quote(sys.executable)} 'my solutions/sol.py' --fast 'two words' {shlex.quote(here)}"
        status, out, err = check(["-q", "--right", command] + places, d)
        self.assertEqual((status, err), (0, ""), out)
        self.assertIn(f": wrong on 0 of {5 * len(RUNS) + 10} cases (all OK)", out)


class BadPlaces(Case):
    """A place that holds no case, or any case or answer that is not whole, a solution that
    cannot be started, bad arguments: status 2, one line naming it, nothing on standard
    output, and no solution run."""

    @staticmethod
    def edit(path, change):
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(change(data))

    # Why, what is done to the places (a function of the directory), the arguments before
    # the places (None: no places), and what the one line says.
    ROWS = [
        ("an empty directory", lambda d: os.mkdir(os.path.join(d, "empty")), [], ["empty"],
         "empty holds no case"),
        ("an export with no case", lambda d: [os.remove(os.path.join(d, "judge/data/secret", name))
                                              for name in os.listdir(os.path.join(d, "judge/data/secret"))],
         [], ["judge"], "judge holds no case"),
        ("a missing place", lambda d: None, [], ["nothere"], "nothere is missing"),
        ("a file as a place", lambda d: write(os.path.join(d, "file"), b"1"), [], ["file"],
         "file is not a directory"),
        ("a missing answer file", lambda d: os.remove(os.path.join(d, "linux/1234567890/.3.out")), [], None,
         "linux/1234567890/.3.out is missing"),
        ("an empty input file", lambda d: open(os.path.join(d, "linux/1700000005/.2.in"), "wb").close(), [], None,
         "linux/1700000005/.2.in is empty"),
        ("an input file cut short", lambda d: BadPlaces.edit(os.path.join(d, "windows/1234567890/.4.in"),
                                                             lambda data: data[:len(data) // 2]), [], None,
         "windows/1234567890/.4.in is not a case"),
        ("another answer (a failed run's leftovers)",
         lambda d: BadPlaces.edit(os.path.join(d, "linux/1234567890/.3.out"), lambda data: str(int(data) + 1).encode()),
         [], None, "linux/1234567890/.3.out holds"),
        ("a case of another run (a failed run's leftovers)",
         lambda d: [write(os.path.join(d, f"linux/1700000005/{name}"), files_of_second(1234567890, "linux")[name])
                    for name in (".5.in", ".5.out")], [], None, "linux/1700000005 is not a whole run"),
        ("a kattis case without its answer", lambda d: os.remove(os.path.join(d, "judge/data/secret/03.ans")), [],
         None, "judge/data/secret/03.in has no answer file"),
        ("a kattis answer with more than its token",
         lambda d: BadPlaces.edit(os.path.join(d, "judge/data/secret/02.ans"), lambda data: data + b"x\n"), [], None,
         "judge/data/secret/02.ans holds"),
        ("a plain answer without its case", lambda d: os.remove(os.path.join(d, "plain/04.in")), [], None,
         "plain/04.out has no input file"),
        ("an unknown option", lambda d: None, ["--fast"], None, "unknown option --fast"),
        ("no place", lambda d: None, [], [], "no PLACE"),
        ("a time limit of 0", lambda d: None, ["--time-limit", "0"], None, "--time-limit 0"),
        ("a time limit that is no number", lambda d: None, ["--time-limit", "3s"], None, "--time-limit 3s"),
        ("jobs of 0", lambda d: None, ["--jobs", "0"], None, "--jobs 0"),
        ("jobs of 0x10", lambda d: None, ["-j0x10"], None, "--jobs 0x10"),
        ("jobs of 2000", lambda d: None, ["--jobs=2000"], None, "--jobs 2000"),
        ("a time limit in hexadecimal", lambda d: None, ["--time-limit", "0x10"], None, "--time-limit 0x10"),
        ("a time limit after a space", lambda d: None, ["--time-limit", " 2"], None, "--time-limit  2"),
        ("a time limit with an exponent", lambda d: None, ["--time-limit=1e9"], None,
         "--time-limit 1e9: not a decimal number of seconds from 0.001 to 3600"),
        ("a time limit past an hour", lambda d: None, ["--time-limit", "3601"], None, "--time-limit 3601"),
        ("a memory limit of 0", lambda d: None, ["--memory-limit", "0"], None, "--memory-limit 0"),
        ("an output limit past 1024", lambda d: None, ["--output-limit", "2048"], None, "--output-limit 2048"),
        ("--pick-into without a wrong solution", lambda d: None, ["--pick-into", "p.txt"], None, "--pick"),
        ("--pick without a wrong solution", lambda d: None, ["--pick"], None, "--pick"),
        ("a solution that cannot be started", lambda d: None, ["--right", "no-such-solution"], None,
         "the solution 'no-such-solution' cannot be started"),
    ]

    def test_bad_places_judge_nothing(self):
        rows = list(self.ROWS)
        if PLATFORM == "linux":
            rows.append(("a solution that is no program", lambda d: write(os.path.join(d, "text"), b"x"),
                         ["--right", "./text"], None, "the solution './text' cannot be started"))
        for why, change, args, places, says in rows:
            with self.subTest(why):
                d = self.new_dir()
                all_places, _ = write_places(d)
                change(d)
                # The marker comes last: a solution that cannot be started is found first.
                full = ["-j", "1"] + args + ["--right", self.marker(d)] + (all_places if places is None else places)
                if why == "no place":
                    full = ["--right", self.marker(d)]
                status, out, err = check(full, d)
                self.assertEqual((status, out), (2, ""), err)
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("raycases-check: ") and native(says) in lines[0], lines[0])
                self.assertFalse(os.path.exists(os.path.join(d, "marker")), "a solution ran")

    def test_the_marker_solution_runs_where_nothing_is_wrong(self):
        d = self.new_dir()
        places, _ = write_places(d)
        status, _, err = check(["--wrong", self.marker(d)] + places, d)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(os.path.exists(os.path.join(d, "marker")))

    def test_no_solution(self):
        d = self.new_dir()
        places, _ = write_places(d)
        status, out, err = check(places, d)
        self.assertEqual((status, out), (2, ""))
        self.assertRegex(err, r"\Araycases-check: no solution[^\n]*\n\Z")


class Pick(Case):
    """--pick prints runs that together catch every wrong solution, checked against which
    runs catch which solution by the model and the solutions' Python versions."""

    COUNT = 20

    def batch(self, d):
        return write_runs(d, [("linux", 1700000000 + k) for k in range(self.COUNT)])

    @staticmethod
    def catches(name, run_cases):
        if name == "always-2":
            return any(largest_ray(points) != 2 for _, points in run_cases)
        return any(verdict_of(name, points)[0] != "OK" for _, points in run_cases)

    def test_the_picked_runs_catch_every_wrong_solution(self):
        d = self.new_dir()
        runs = self.batch(d)
        wrong = {"skip_last": solution("skip_last"), "wrong": solution("wrong"), "always-2": "echo 2"}
        catching = {place: {name for name in wrong if self.catches(name, run_cases)} for place, run_cases in runs}
        for name in wrong:
            self.assertTrue(any(name in c for c in catching.values()), f"no run of the batch catches {name}")
            self.assertFalse(all(name in c for c in catching.values()) and name != "wrong",
                             f"every run catches {name}: the batch tests no choice")
        args = ["--pick", "--right", solution("right")] + [a for c in wrong.values() for a in ("--wrong", c)]
        status, out, err = check(args + [place for place, _ in runs], d)
        self.assertEqual((status, err), (0, ""))
        picked = out.splitlines()
        self.assertEqual(len(set(picked)), len(picked))
        caught = set()
        for place in picked:
            self.assertIn(place, catching)
            self.assertTrue(catching[place] - caught, f"{place} catches nothing new")
            caught |= catching[place]
        self.assertEqual(caught, set(wrong))
        # Few: as many as a greedy choice by the model takes.
        left, greedy = set(wrong), 0
        while left:
            best = max(catching.values(), key=lambda c: len(c & left))
            left -= best
            greedy += 1
        self.assertEqual(len(picked), greedy)

    def test_a_wrong_solution_that_no_run_catches(self):
        d = self.new_dir()
        runs = self.batch(d)[:3]
        args = ["--pick", "--wrong", solution("right"), "--wrong", solution("wrong")]
        status, out, err = check(args + [place for place, _ in runs], d)
        self.assertEqual((status, out), (1, runs[0][0] + "\n"))
        self.assertEqual(err, f"raycases-check: the wrong solution #1 '{solution('right')}' is right on every "
                              "case: no case catches it\n")

def ray_count(observer, points):
    """Most points on one ray from the observer, by another method than the checker's
    counter: two points share a ray where their offsets' cross product is 0 and their dot
    product positive."""
    offsets = [(x - observer[0], y - observer[1]) for x, y in points]
    return max(sum(1 for u, v in offsets if a * v - b * u == 0 and a * u + b * v > 0) for a, b in offsets)


def setter_case(observer, points, eol="\n"):
    """A case that a setter wrote by hand: its input file's bytes and its answer."""
    lines = [f"{observer[0]} {observer[1]} {len(points)}"] + [f"{x} {y}" for x, y in points]
    return "".join(line + eol for line in lines).encode(), ray_count(observer, points)


class Roles(Case):
    """Each role wants its verdict on some case, as judges tag solutions: a wrong solution a
    wrong answer (one that never prints one is not caught), the others TL, RE or any."""

    ROWS = [
        # solution, its role, the exit status, what the failure says
        ("wrong", "wrong", 0, None),
        ("crash", "wrong", 1, "printed no answer on any case: not a wrong answer"),
        ("right", "wrong", 1, "right on every case: no case catches it"),
        ("loop", "time-limit-exceeded", 0, None),
        ("right", "time-limit-exceeded", 1, "within the time limit on every case"),
        ("crash", "run-time-error", 0, None),
        ("wrong", "run-time-error", 1, "no run-time error on any case"),
        ("crash", "rejected", 0, None),
        ("wrong", "rejected", 0, None),
        ("right", "rejected", 1, "right on every case: no case catches it"),
    ]

    def test_each_role_wants_its_verdict(self):
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        for name, role, want, why in self.ROWS:
            with self.subTest(name=name, role=role):
                status, out, err = check(["-q", "--time-limit", "0.5", f"--{role}", solution(name), runs[0][0]], d)
                self.assertEqual(status, want, out + err)
                line = out.splitlines()[0]
                self.assertTrue(line.startswith(f"#1 {role} {solution(name)}: "), line)
                if why is None:
                    self.assertEqual(err, "")
                    self.assertNotIn("FAILED", line)
                else:
                    self.assertTrue(line.endswith(": FAILED, " + why), line)
                    self.assertEqual(out.splitlines()[-1], "5 cases checked (1 run): FAILED: #1 (1 of 1 solution)")


class Limits(Case):
    """The time limit is on processor time, with a clock's limit beside it for sleepers;
    output is bounded where it is written; each case's measures are in --tsv."""

    def test_a_sleeper_with_the_right_answer_is_over_the_time_limit(self):
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        # 0.2 s of processor time: the clock's limit is 1.2 s, and the sleep is far past it.
        command = f"sleep 5; exec {solution('right')}"
        status, out, err = check(["--tsv", "--time-limit", "0.2", "--time-limit-exceeded", command, runs[0][0]], d)
        self.assertEqual((status, err), (0, ""))
        rows = tsv(out)
        self.assertEqual([row[3] for row in rows], ["TL"] * 5)
        for row in rows:
            self.assertIn("over the wall limit of 1.2 s", row[6])
            self.assertLess(float(row[7]), 0.2)
            self.assertGreaterEqual(float(row[8]), 1.2)

    def test_a_run_over_the_clock_within_its_processor_time_is_judged_again_alone(self):
        """Such a run may have waited for processors that other work held (Windows does not
        tell): it is run again alone after the others, and its verdict is that run's. A
        solution over the clock's limit alone too keeps its other such runs' TL, unrun."""
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        right = solution("right")
        # Its first run sleeps past the clock's limit of 2 s; every other run is quick, with
        # seconds to spare whatever the load.
        once = f"echo >>ran; if mkdir slept 2>/dev/null; then sleep 3; fi; exec {right}"
        sleeper = f"echo >>slept-ran; sleep 5; exec {right}"
        rows = [("--right", once, 0, 6, "1 run was over the clock's limit within the time limit, and judged "
                 "again alone after the others (other work may have held the processors): 1 within the clock's "
                 "limit alone", "5 cases checked (1 run): 1 solution as expected"),
                ("--time-limit-exceeded", sleeper, 0, 6, "5 runs were over the clock's limit within the time "
                 "limit, and judged again alone after the others (other work may have held the processors): 0 "
                 "within the clock's limit alone, 4 kept as TL (their solution over the clock's limit alone too)",
                 "5 cases checked (1 run): 1 solution as expected"),
                ("--wrong", sleeper, 1, 6, None, None)]
        for role, command, want, ran, said, last in rows:
            with self.subTest(role=role, command=command):
                for name in ("ran", "slept-ran"):
                    if os.path.exists(os.path.join(d, name)):
                        os.remove(os.path.join(d, name))
                shutil.rmtree(os.path.join(d, "slept"), ignore_errors=True)
                status, out, err = check(["-q", "-j", "5", "--time-limit", "1", role, command, runs[0][0]], d)
                self.assertEqual((status, err), (want, ""), out)
                with open(os.path.join(d, "ran" if command == once else "slept-ran")) as f:
                    self.assertEqual(len(f.read().splitlines()), ran)
                if said is not None:
                    self.assertEqual(out.splitlines()[-2:], [said, last], out)
                status, out, err = check(["--tsv", "-j", "5", "--time-limit", "1", role, command, runs[0][0]], d)
                self.assertEqual([row[3] for row in tsv(out)], ["OK" if command == once else "TL"] * 5)

    def test_the_clocks_default_limit_is_a_second_past_the_time_limit(self):
        """3 s of processor time by default, and 4 s of the clock: a sleeper of 3.3 s is OK, one
        of 4.5 s is TL at the clock's limit."""
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        for seconds, role, verdict in (("3.3", "--right", "OK"), ("4.5", "--time-limit-exceeded", "TL")):
            with self.subTest(seconds=seconds):
                command = f"sleep {seconds}; exec {solution('right')}"
                status, out, err = check(["--tsv", "-j", "5", role, command, runs[0][0]], d)
                self.assertEqual((status, err), (0, ""))
                for row in tsv(out):
                    self.assertEqual(row[3], verdict, row)
                    if verdict == "TL":
                        self.assertIn("of the clock, over the wall limit of 4 s", row[6])

    def test_a_spinner_is_stopped_by_its_processor_time(self):
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        status, out, err = check(["--tsv", "--time-limit", "0.5", "--time-limit-exceeded", solution("loop"),
                                  runs[0][0]], d)
        self.assertEqual((status, err), (0, ""))
        for row in tsv(out):
            self.assertEqual(row[3], "TL")
            # Windows tells no time spent waiting for a processor: there a spinner that other
            # work starves meets the clock's limit of 1.5 s first, with less processor time.
            if PLATFORM == "windows" and float(row[7]) < 0.5:
                self.assertIn("of the clock, over the wall limit of 1.5 s", row[6])
                self.assertGreaterEqual(float(row[8]), 1.5, row)
                continue
            self.assertGreaterEqual(float(row[7]), 0.5, row)
            self.assertIn("of processor time, over the limit of 0.5 s", row[6])

    def test_a_run_starved_by_other_work_is_judged_by_its_own_clock(self):
        """Ten runs of 0.5 s of processor time on one processor: each waits for it most of the
        time and is past the clock's limit of 1.8 s, but its own time is within it."""
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:2])
        core = min(os.sched_getaffinity(0))
        pinned = f"taskset -c {core} {solution('half_second')}"
        status, out, err = check(["-q", "-j", "10", "--time-limit", "0.8", "--right", pinned, runs[0][0],
                                  runs[1][0]], d)
        self.assertEqual((status, err), (0, ""), out)
        self.assertEqual(out.splitlines()[-1], "10 cases checked (2 runs): 1 solution as expected")
        said = re.fullmatch(r"(\d+) runs? (?:was|were) past the clock's limit only by time spent waiting for a "
                            r"processor that other work held, and judged by (?:its|their) own time \(first: #1 on "
                            r"(\S+)\)", out.splitlines()[-2])
        self.assertIsNotNone(said, out)
        self.assertTrue(1 <= int(said[1]) <= 10, out)
        self.assertIn(said[2], [path for _, cases in runs for path, _ in cases])

    def test_the_measures_of_every_case(self):
        d = self.new_dir()
        places, cases = write_places(d)
        status, out, err = check(["--tsv", "--right", solution("right")] + places, d)
        self.assertEqual((status, err), (0, ""))
        rows = tsv(out)
        self.assertEqual(sorted(row[2] for row in rows), sorted(path for path, _ in cases))
        for row in rows:
            cpu, wall, memory = float(row[7]), float(row[8]), int(row[9])
            self.assertTrue(0 <= cpu < 3 and 0 < wall < 7, row)
            # wine counts nothing of a run as short as these: its memory reads 0 there.
            self.assertTrue((100_000 if PLATFORM == "linux" else 0) <= memory < 1_000_000_000, row)

    def test_output_past_the_limit(self):
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        answer = largest_ray(runs[0][1][0][1])
        rows = [  # command, options, verdict
            ("head -c 9000000 /dev/zero", [], "OL"),  # the default limit is 8 MiB
            ("yes", [], "OL"),
            ("head -c 2000000 /dev/zero", ["--output-limit", "1"], "OL"),
            ("head -c 8000000 /dev/zero | tr '\\0' ' '; echo ANSWER", [], "OK"),
        ]
        for command, options, verdict in rows:
            with self.subTest(command=command):
                command = command.replace("ANSWER", str(answer))
                status, out, err = check(["--tsv", "-j1"] + options + ["--rejected", command, native(runs[0][0] + "/")],
                                         d)
                self.assertEqual(err, "")
                got = tsv(out)[0]
                self.assertEqual((got[2], got[3]), (runs[0][1][0][0], verdict), got)
                if verdict == "OL":
                    self.assertIn("printed more than the output limit of", got[6])


class Places(Case):
    """Batches as places, the setter's own cases, and no case twice."""

    def test_a_batch_is_all_of_its_runs_in_the_order_of_their_seconds(self):
        d = self.new_dir()
        seconds = [999999999, 1000000000, 1700000005]
        for second in seconds:
            for name, data in files_of_second(second, "linux").items():
                write(os.path.join(d, "batch", str(second), name), data)
        status, out, err = check(["--right", solution("right"), "--wrong", solution("wrong"), "batch"], d)
        self.assertEqual((status, err), (0, ""))
        lines = out.splitlines()
        self.assertEqual([line.split()[0] for line in lines[1:4]], [native(f"batch/{s}") for s in seconds])
        self.assertEqual(lines[-1], "15 cases checked (3 runs): all 2 solutions as expected")

    def test_the_setters_own_cases(self):
        d = self.new_dir()
        cases = write_kattis(d, "judge", cases_of_second(*reversed(KATTIS_SECOND)))
        own = {  # hand-made cases beside the export's, as the README recommends them
            "data/sample/1.in": setter_case((0, 0), [(1, 1), (2, 2), (3, 1)]),
            "data/secret/90-observer.in": setter_case((-5, 7), [(-4, 8), (-3, 9), (5, 7), (-5, 100), (-10, 2), (0, 12)]),
            "data/secret/91-axes.in": setter_case((0, 0), [(0, 1), (0, -1), (0, 5), (-3, 0), (7, 0), (-1, 0)]),
            "data/secret/92-large.in": setter_case((0, 0), [(1000000, 999999), (999999, 999998), (2, 2)]),
        }
        for name, (data, answer) in own.items():
            write(os.path.join(d, "judge", name), data)
            write(os.path.join(d, "judge", name[:-3] + ".ans"), f"{answer}\n".encode())
        self.assertEqual([answer for _, answer in own.values()], [2, 3, 2, 1])
        status, out, err = check(["--tsv", "--right", solution("right"), "--wrong", "echo 1", "judge"], d)
        self.assertEqual((status, err), (0, ""))
        rows = tsv(out)
        paths = sorted({row[2] for row in rows})
        self.assertEqual(paths, sorted([path for path, _ in cases] + [native(f"judge/{name}") for name in own]))
        for row in rows:
            name = row[2][len("judge/"):].replace("\\", "/")
            if name in own:
                self.assertEqual(row[5], str(own[name][1]))
        status, out, err = check(["-q", "--right", solution("right"), "judge"], d)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines()[-1], "9 cases checked (4 of them the setter's own): 1 solution as "
                                               "expected")

    def test_a_setters_case_held_to_its_answer(self):
        rows = [  # the case, its answer file, what the refusal says
            (setter_case((-5, 7), [(-4, 8), (-3, 9)])[0], b"1\n", native("judge/data/secret/90.ans") + " holds \"1\\n\", but the "
                                                                  "answer of its input file is 2"),
            (b"0 0 3\n1 1\n2 2\n", b"2\n", native("judge/data/secret/90.in")),  # a point line too few
            (b"3 4 2\n3 4\n5 6\n", b"1\n", native("judge/data/secret/90.in")),  # a point at the observer
        ]
        for data, answer, says in rows:
            with self.subTest(says=says, data=data):
                d = self.new_dir()
                write_kattis(d, "judge", cases_of_second(*reversed(KATTIS_SECOND)))
                write(os.path.join(d, "judge/data/secret/90.in"), data)
                write(os.path.join(d, "judge/data/secret/90.ans"), answer)
                status, out, err = check(["--right", self.marker(d), "judge"], d)
                self.assertEqual((status, out), (2, ""), err)
                self.assertIn(says, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertFalse(os.path.exists(os.path.join(d, "marker")))

    def test_a_range_of_seconds_is_their_runs_drawn_in_memory(self):
        """FROM..TO judges as the runs of those seconds written out would be judged, writes
        nothing, and its picks are their seconds."""
        first = 1700000000
        wrong = ["--wrong", solution("skip_last"), "--wrong", solution("wrong")]
        for platform in ("linux", "windows"):
            with self.subTest(platform=platform):
                d = self.new_dir()
                runs = write_runs(d, [(platform, first + k) for k in range(10)])
                written = check(["--tsv", "--right", solution("right")] + wrong + [place for place, _ in runs], d)
                shutil.rmtree(os.path.join(d, platform))
                drawn = check(["--tsv", f"--{platform}", "--right", solution("right")] + wrong +
                              [f"{first}..{first + 9}"], d)
                self.assertEqual(os.listdir(d), [])
                def verdicts(result):  # by case, named by second and index, without measures
                    status, out, err = result
                    return status, err, sorted((row[0], row[2].replace(native(f"{platform}/"), ""), row[3], row[4],
                                                row[5]) for row in tsv(out))
                self.assertEqual(verdicts(drawn), verdicts(written))
                self.assertEqual(len(verdicts(drawn)[2]), 3 * 5 * 10)
                status, out, err = check(["-q", f"--{platform}", "--pick-into", "picked.txt", "--right",
                                          solution("right")] + wrong + [f"{first}..{first + 9}"], d)
                self.assertEqual(status, written[0], err)
                with open(os.path.join(d, "picked.txt")) as f:
                    picked = f.read().split()
                self.assertTrue(picked and all(first <= int(p) <= first + 9 for p in picked), picked)
        d = self.new_dir()
        rows = [("5..3", "5..3: its first second is after its last"),
                ("0..1000000", "0..1000000: a range holds at most 1000000 seconds (check a longer one in parts)"),
                ("1..4294967296", "1..4294967296 is missing"),  # no second: a name
                ("01..3", "01..3 is missing")]
        for place, says in rows:
            with self.subTest(place=place):
                self.assertEqual(check(["--right", solution("right"), place], d), (2, "", f"raycases-check: {says}\n"))

    def test_the_same_cases_twice_are_refused(self):
        d = self.new_dir()
        runs = write_runs(d, RUNS[:2])
        write_kattis(d, "judge", [points for _, points in runs[1][1]])
        rows = [([runs[0][0], runs[0][0]], native(f"{runs[0][0]}/.1.in and {runs[0][0]}/.1.in are the same case")),
                ([runs[0][0], runs[1][0], "judge"], native(f"{runs[1][0]}/.1.in and judge/data/secret/01.in are the same")),
                (["judge", native("judge/data/secret")],
                 native("judge/data/secret/01.in and judge/data/secret/01.in are the same"))]
        for places, says in rows:
            with self.subTest(places=places):
                status, out, err = check(["--right", self.marker(d)] + places, d)
                self.assertEqual((status, out), (2, ""), err)
                self.assertIn(says, err)
                self.assertFalse(os.path.exists(os.path.join(d, "marker")))

    def test_a_case_that_changes_while_the_check_runs_stops_it(self):
        # Each case is read again when it runs: one that a solution changes (grown, or its
        # bytes changed in place) is not fed to the later runs, and the check stops saying so.
        self.native_only()
        for what, change in (("grown", "echo 7 7 >> {}"), ("changed in place", "sed -i 1s/^0/1/ {}")):
            with self.subTest(what):
                d = self.new_dir()
                write_plain(d, "plain", "linux", cases_of_second(PLAIN_SECOND[1], "linux"))
                changed = os.path.join(d, "plain", "05.in")
                first = f"sh -c {shlex.quote('cat >/dev/null; ' + change.format(shlex.quote(changed)) + '; echo 0')}"
                status, out, err = check(["-j", "1", "--wrong", first, "--right", solution("right"), "plain"], d)
                self.assertEqual(status, 2, out + err)
                self.assertIn(native("plain/05.in changed while the check ran"), err)

    def test_a_solution_given_without_quotes_gets_a_hint(self):
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        status, out, err = check(["--right", "python3", "right.py", runs[0][0]], d)
        self.assertEqual((status, out), (2, ""))
        quote = '"' if PLATFORM == "windows" else "'"
        self.assertEqual(err, "raycases-check: right.py is missing: is it a word of the solution 'python3'? Give a "
                              f"command with arguments as one argument, in quotes: {quote}python3 right.py{quote}\n")

    def test_hints_for_a_place_or_a_program_named_as_the_shell_would_not(self):
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        case = runs[0][1][0][0]
        rows = [  # after a solution that names its own program, a missing place is only missing
            ([solution("right"), "nowhere"], "nowhere is missing"),
            ([solution("right"), case], f"{case} is a case's file, not a place: give the directory that holds it "
                                        "(a run, a batch or an export)"),
        ]
        if PLATFORM == "linux":  # cmd looks in the current directory itself
            shutil.copy(SOLUTIONS["right"], os.path.join(d, "right"))
            rows.append((["right", runs[0][0]], "the solution 'right' cannot be started: right: No such file or "
                                                "directory (right is in the current directory: name it ./right)"))
        for args, says in rows:
            with self.subTest(args=args):
                self.assertEqual(check(["--right"] + args, d), (2, "", f"raycases-check: {says}\n"))


class PackageAnswers(Case):
    """A package's answer files are read as judges read them: one token, with or without
    a line end, raycases' own cases copied in by hand included."""

    def test_answers_with_or_without_a_line_end(self):
        d = self.new_dir()
        files = files_of_second(1234567890, "linux")
        for i, end, below in ((1, b"", "sample"), (2, b"\n", "sample"), (3, b"\r\n", "secret"), (4, b"  \n\n", "secret")):
            os.makedirs(os.path.join(d, "judge/data", below), exist_ok=True)
            write(os.path.join(d, f"judge/data/{below}/{i}.in"), files[f".{i}.in"])
            write(os.path.join(d, f"judge/data/{below}/{i}.ans"), files[f".{i}.out"] + end)
        status, out, err = check(["-q", "--right", solution("right"), "judge"], d)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines()[-1], "4 cases checked: 1 solution as expected")

    def test_the_packages_time_limit_without_an_option(self):
        """A package's limits: time_limit, else its .timelimit, is the time limit where
        --time-limit gives none, and the report says where it came from."""
        self.native_only()
        d = self.new_dir()
        cases = cases_of_second(KATTIS_SECOND[1], KATTIS_SECOND[0])[:2]
        sleeper = f"sleep 2.5; exec {solution('right')}"
        yaml = b"problem_format_version: 2023-07\nlimits:\n  memory: 1024\n  time_limit: 1 # s\n...\nlimits: 9\n"
        rows = [  # what the package holds, the place, the options, the status and the line before the summary
            ({"problem.yaml": yaml}, "judge", [], 0, f"time limit 1 s (the clock's 2 s), from {native('judge/problem.yaml')}"),
            ({"problem.yaml": yaml}, native("judge/data/secret"), [], 0,
             f"time limit 1 s (the clock's 2 s), from {native('judge/problem.yaml')}"),
            ({"problem.yaml": b"name: Rays\n", ".timelimit": b"1\n"}, "judge", [], 0,
             f"time limit 1 s (the clock's 2 s), from {native('judge/.timelimit')}"),
            ({"problem.yaml": yaml}, "judge", ["--time-limit", "3"], 1, None),  # the option's, and no word of it
            ({"problem.yaml": b"name: Rays\n"}, "judge", [], 1, None),  # none: 3 s
        ]
        for files, place, options, want, said in rows:
            with self.subTest(files=sorted(files), place=place, options=options):
                shutil.rmtree(os.path.join(d, "judge"), ignore_errors=True)
                write_kattis(d, "judge", cases)
                for name, data in files.items():
                    write(os.path.join(d, "judge", name), data)
                status, out, err = check(["-q", "--time-limit-exceeded", sleeper] + options + [place], d)
                self.assertEqual((status, err), (want, ""), out)
                lines = out.splitlines()
                if said is not None:
                    self.assertEqual(lines[-3], said, out)
                self.assertFalse(any(line.startswith("time limit") for line in lines[:-3]), out)
        # data/secret given from within the package.
        write(os.path.join(d, "judge", "problem.yaml"), yaml)
        status, out, err = check(["-q", "--time-limit-exceeded", sleeper, native("data/secret")],
                                 os.path.join(d, "judge"))
        self.assertEqual((status, err), (0, ""), out)
        self.assertEqual(out.splitlines()[-3], f"time limit 1 s (the clock's 2 s), from {native('./problem.yaml')}")
        # Two packages with two limits; a limit that is no number of seconds.
        write_kattis(d, "other", cases_of_second(PLAIN_SECOND[1], PLAIN_SECOND[0])[:1])
        write(os.path.join(d, "judge", "problem.yaml"), yaml)
        write(os.path.join(d, "other", ".timelimit"), b"2\n")
        self.assertEqual(check(["-q", "--right", solution("right"), "judge", "other"], d),
                         (2, "", f"raycases-check: {native('judge/problem.yaml')} gives the time limit 1 s, and "
                                 f"{native('other/.timelimit')} gives 2 s: give --time-limit\n"))
        for limit in ("two", "7200"):
            write(os.path.join(d, "other", ".timelimit"), f"{limit}\n".encode())
            self.assertEqual(check(["-q", "--right", solution("right"), "other"], d),
                             (2, "", f"raycases-check: {native('other/.timelimit')}, line 1: the time limit {limit} is "
                                     "not a number of seconds from 0.001 to 3600\n"))


class NotJudged(Case):
    """A case that the system has no process for is named as not judged, status 2, and
    every other verdict is kept."""

    def test_a_case_without_a_process_is_not_judged(self):
        self.native_only()
        if os.geteuid() != 0:
            self.skipTest("needs root, to run the check as another user")
        import resource
        d = self.new_dir()
        os.chmod(d, 0o755)
        write_kattis(d, "judge", cases_of_second(KATTIS_SECOND[1], KATTIS_SECOND[0])[:1])
        # Copies that the other user reaches, wherever the build is.
        for name, built in (("raycases-check", COMMAND[-1]), ("right", solution("right"))):
            shutil.copy(built, os.path.join(d, name))

        user = 200000 + os.getpid() % 100000  # a user of this test's own, whose processes nobody else counts

        def as_other_user():
            os.setgid(user)
            os.setuid(user)
            # The checker, its keeper and the run's monitor, and no room for the run.
            resource.setrlimit(resource.RLIMIT_NPROC, (3, 3))

        result = subprocess.run(["./raycases-check", "--right", "./right", "judge"], cwd=d, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=600, preexec_fn=as_other_user)
        self.assertEqual(result.returncode, 2, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("raycases-check: not judged: the solution './right' on "
                                            f"{native('judge/data/secret/01.in')}: cannot start a process: "), lines[0])
        self.assertEqual(lines[1], "raycases-check: 1 case was not judged: the system had no process or memory "
                                   "to spare")
        self.assertEqual(result.stdout.splitlines()[-1], "1 case checked: 1 solution as expected")


class PickInto(Case):
    """--pick-into writes the picked runs beside the report, in the same pass."""

    def test_the_picks_and_the_report_in_one_pass(self):
        d = self.new_dir()
        runs = write_runs(d, [("linux", 1700000000 + k) for k in range(Pick.COUNT)])
        places = [place for place, _ in runs]
        wrong = ["--wrong", solution("skip_last"), "--wrong", solution("wrong")]
        status, picked, err = check(["--pick", "--right", solution("right")] + wrong + places, d)
        self.assertEqual((status, err), (0, ""))
        for extra, want in (([], 0), (["--wrong", solution("right")], 1)):
            with self.subTest(extra=extra):
                status, out, err = check(["-q", "--pick-into", "picked.txt", "--right", solution("right")] + wrong +
                                         extra + places, d)
                self.assertEqual(status, want, err)
                with open(os.path.join(d, "picked.txt")) as f:
                    self.assertEqual(f.read(), picked)
                self.assertTrue(out.splitlines()[-1].startswith(f"{5 * Pick.COUNT} cases checked"), out)
        # A check that fails on its places leaves none of an earlier one's picks.
        status, out, err = check(["-q", "--pick-into", "picked.txt", "--right", solution("right")] + wrong +
                                 places + ["nowhere"], d)
        self.assertEqual((status, out, err), (2, "", "raycases-check: nowhere is missing\n"))
        with open(os.path.join(d, "picked.txt")) as f:
            self.assertEqual(f.read(), "")

    def test_the_picks_are_a_list_of_places(self):
        # The picks file, given back as @FILE, is the picked runs; a listed place that is
        # missing is named as it stands in the list.
        d = self.new_dir()
        runs = write_runs(d, [("linux", 1700000000 + k) for k in range(Pick.COUNT)])
        places = [place for place, _ in runs]
        wrong = ["--wrong", solution("skip_last"), "--wrong", solution("wrong")]
        status, picked, err = check(["--pick", "--right", solution("right")] + wrong + places, d)
        self.assertEqual((status, err), (0, ""))
        status, out, err = check(["--pick-into", "picked.txt", "--right", solution("right")] + wrong + places, d)
        def verdicts(result):  # the report without its times and memory
            status, out, err = result
            return status, [re.sub(r"; slowest .*|: slowest .*", "", line) for line in out.splitlines()], err

        direct = check(["-q", "--right", solution("right")] + wrong + picked.split(), d)
        listed = check(["-q", "--right", solution("right")] + wrong + ["@picked.txt"], d)
        self.assertEqual(verdicts(listed), verdicts(direct))
        self.assertEqual(listed[0], 0)
        write(os.path.join(d, "more.txt"), picked.split()[0].encode() + b"\nnowhere\n")
        self.assertEqual(check(["--right", solution("right"), "@more.txt"], d),
                         (2, "", "raycases-check: more.txt, line 2 (read as UTF-8): nowhere is missing\n"))

    def test_a_fifo_is_refused_and_a_link_put_in_its_place_changes_nothing(self):
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        os.mkfifo(os.path.join(d, "fifo"))
        status, out, err = check(["--pick-into", "fifo", "--right", solution("right"), "--wrong",
                                  solution("wrong"), runs[0][0]], d)
        self.assertEqual((status, out), (2, ""))
        self.assertEqual(err, "raycases-check: fifo is not a regular file (a device or a FIFO), so not a file for "
                              "the picked runs\n")
        # A solution replaces the picks file with a link: the picks do not go through it.
        picks, victim = os.path.join(d, "picked.txt"), os.path.join(d, "victim")
        swap = f"ln -sf {victim} {picks}.new && mv -f {picks}.new {picks}; {solution('wrong')}"
        status, out, err = check(["-q", "--pick-into", "picked.txt", "--right", solution("right"), "--wrong", swap,
                                  runs[0][0]], d)
        self.assertEqual((status, err), (0, ""))
        self.assertFalse(os.path.exists(victim))


class Progress(Case):
    """On a terminal the check shows its progress on standard error, and nothing of it
    elsewhere (every other test sees an empty standard error)."""

    def on_terminal(self, args, d, both=False, interrupt_at=None):
        """Runs the check with standard error (and, with both, standard output) on a
        terminal; the check's result and what the terminal was sent. With interrupt_at,
        the check gets a SIGINT (Ctrl-C) once the terminal shows that text."""
        import pty
        main, terminal = pty.openpty()
        run = subprocess.Popen(COMMAND + args, cwd=d, stdin=subprocess.DEVNULL,
                               stdout=terminal if both else subprocess.PIPE, stderr=terminal)
        os.close(terminal)
        shown = b""
        try:
            while interrupt_at is not None and interrupt_at not in shown:
                shown += os.read(main, 4096)
            if interrupt_at is not None:
                run.send_signal(signal.SIGINT)
            out, _ = run.communicate(timeout=600)
            while True:
                try:
                    chunk = os.read(main, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
            os.close(main)
        return subprocess.CompletedProcess(run.args, run.returncode, out), shown

    def test_progress_on_a_terminal(self):
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        result, shown = self.on_terminal(["-q", "--right", solution("right"), runs[0][0]], d)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"\rraycases-check: 1 of 5 done, right solutions not OK on 0", shown)
        self.assertTrue(shown.endswith(b"\r" + b" " * 72 + b"\r"), shown)
        self.assertNotIn(b"done", result.stdout)

    def test_a_check_stopped_by_ctrl_c_ends_its_progress_line_and_says_so(self):
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:1])
        # The first case ends at once, the others sleep: the progress shows, and runs go on.
        command = f"if mkdir first 2>/dev/null; then exec {solution('right')}; fi; sleep 100"
        result, shown = self.on_terminal(["-q", "-j", "2", "--right", command, runs[0][0]], d,
                                         interrupt_at=b"1 of 5 done")
        self.assertEqual((result.returncode, result.stdout), (-signal.SIGINT, b""))
        self.assertTrue(shown.endswith(b"\r" + b" " * 72 + b"\rraycases-check: the check was stopped (Interrupt): every "
                                       b"run ended, no report\r\n"), shown)

    def test_a_long_range_shows_its_drawing(self):
        self.native_only()
        d = self.new_dir()
        result, shown = self.on_terminal(["--right", "./no-such-solution", "1700000000..1700099999"], d)
        self.assertEqual(result.returncode, 2)
        self.assertRegex(shown, rb"^\rraycases-check: \d+000 of 100000 runs of the range drawn")
        # Erased before the next line.
        self.assertRegex(shown, rb"drawn\r {72}\rraycases-check: the solution ")

    def test_the_progress_is_erased_before_anything_else(self):
        self.native_only()
        d = self.new_dir()
        runs = write_runs(d, RUNS[:2])
        rows = [(["--tsv", "--right", solution("right")] + [place for place, _ in runs], 0),
                # A solution that cannot be started from its second case on: the check stops there.
                (["-j", "1", "--right", f"if [ -e ran ]; then ./no-such-solution; else touch ran; {solution('right')}; fi",
                  runs[0][0]], 2)]
        for args, status in rows:
            with self.subTest(args=args):
                result, shown = self.on_terminal(args, d, both=True)
                self.assertEqual(result.returncode, status)
                self.assertIn(b"done, right solutions not OK on", shown)
                # Each progress line is erased before the next line: none is followed by other text.
                self.assertNotRegex(shown, rb"not OK on \d+[^\d\r]")


def main():
    global COMMAND, PLATFORM
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("--platform", choices=["linux", "windows"], default="linux")
    parser.add_argument("--solution", action="append", default=[], metavar="NAME=PATH",
                        help="a built test solution")
    parser.add_argument("-k", action="append", default=[], help="run only tests matching this")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if not args.command:
        parser.error("the command that runs raycases-check is missing")
    COMMAND, PLATFORM = args.command, args.platform
    SOLUTIONS.update(s.split("=", 1) for s in args.solution)
    missing = {"right", "wrong", "skip_last", "crash", "loop", "example_solution", "example_off_by_one",
               "example_skip_last"} - set(SOLUTIONS)
    if missing:
        parser.error(f"--solution is missing for {', '.join(sorted(missing))}")
    argv = [sys.argv[0], "-v"] + [a for k in args.k for a in ("-k", k)]
    result = unittest.main(module=__name__, argv=argv, exit=False).result
    if result.testsRun == 0:
        sys.exit(f"{sys.argv[0]}: no test matches {args.k}")
    sys.exit(not result.wasSuccessful())


if __name__ == "__main__":
    main()
