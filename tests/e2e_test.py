#!/usr/bin/env python3
"""End-to-end tests of gen: each runs the real program in a fresh empty directory.

usage: e2e_test.py [--line-end lf|crlf] [-k PATTERN] COMMAND...
COMMAND runs gen (an emulator first, if any, then the program's path).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

COMMAND = []
EOL = "\n"  # what a line end becomes in text mode on the program's platform
NAMES = [f".{i}.{ext}" for i in range(1, 6) for ext in ("in", "out")]  # in the order written
HEADER = re.compile(r"0 0 ([1-9][0-9]*)")
POINT = re.compile(r"([1-9][0-9]*) ([1-9][0-9]*)")
ANSWER = re.compile(rb"[1-9][0-9]*")


def run_gen(cwd, *args):
    return subprocess.run(COMMAND + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def read_dir(path):
    """Contents of the regular files in path; None for anything else."""
    files = {}
    for entry in os.scandir(path):
        if entry.is_file(follow_symlinks=False):
            with open(entry.path, "rb") as f:
                files[entry.name] = f.read()
        else:
            files[entry.name] = None
    return files


def largest_ray(points):
    """Most points on one ray from the origin, by cross and dot products."""
    return max(sum(1 for qx, qy in points if px * qy == py * qx and px * qx + py * qy > 0)
               for px, py in points)


class Case(unittest.TestCase):
    """A temporary working directory per test, and checks of written cases."""

    def setUp(self):
        self.dir = self.new_dir()

    def new_dir(self):
        tmp = tempfile.TemporaryDirectory(prefix="gen-e2e-")
        self.addCleanup(tmp.cleanup)
        return tmp.name

    def parse_input(self, name, data):
        """Checks the exact form of an input file and returns its points."""
        text = data.decode("ascii")
        self.assertTrue(text.endswith(EOL), f"{name} does not end with a line end")
        lines = text[:-len(EOL)].split(EOL)
        header = HEADER.fullmatch(lines[0])
        self.assertIsNotNone(header, f"{name}: header {lines[0]!r}")
        n = int(header.group(1))
        self.assertTrue(50 <= n <= 100, f"{name}: N = {n}")
        self.assertEqual(len(lines), n + 1, f"{name}: point lines")
        points = []
        for k, line in enumerate(lines[1:], start=2):
            m = POINT.fullmatch(line)
            self.assertIsNotNone(m, f"{name} line {k}: {line!r}")
            x, y = int(m.group(1)), int(m.group(2))
            self.assertTrue(1 <= x <= 100 and 1 <= y <= 100, f"{name} line {k}: {line!r}")
            points.append((x, y))
        return points

    def check_case(self, files, i):
        points = self.parse_input(f".{i}.in", files[f".{i}.in"])
        answer = files[f".{i}.out"]
        self.assertIsNotNone(ANSWER.fullmatch(answer), f".{i}.out holds {answer!r}")
        self.assertEqual(int(answer), largest_ray(points), f".{i}.out")

    def check_run(self, result, files):
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(sorted(files), sorted(NAMES))
        for i in range(1, 6):
            self.check_case(files, i)

    def same_second_runs(self, args_a, args_b):
        """Runs gen twice, in two new directories, within one second of the clock."""
        for _ in range(30):
            a, b = self.new_dir(), self.new_dir()
            start = time.time()
            ra, rb = run_gen(a, *args_a), run_gen(b, *args_b)
            if int(time.time()) == int(start):
                return (ra, read_dir(a)), (rb, read_dir(b))
        self.fail("no two runs fitted into one second of the clock")


class OneRun(Case):
    def test_writes_five_exact_cases_silently(self):
        result = run_gen(self.dir)
        self.check_run(result, read_dir(self.dir))

    def test_replaces_older_longer_files_in_full(self):
        for name in NAMES:
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(b"100 100\n" * 5000)
        result = run_gen(self.dir)
        self.check_run(result, read_dir(self.dir))


class Seeding(Case):
    def test_runs_in_one_second_are_identical(self):
        (ra, fa), (rb, fb) = self.same_second_runs([], [])
        self.check_run(ra, fa)
        self.assertEqual(fa, fb)

    def test_arguments_are_ignored(self):
        (ra, fa), (rb, fb) = self.same_second_runs([], ["--help", "-o", "x", "7", ".1.in"])
        self.check_run(rb, fb)
        self.assertEqual(fa, fb)

    def test_runs_in_other_seconds_differ(self):
        first = run_gen(self.dir)
        self.assertEqual(first.returncode, 0)
        later = self.new_dir()
        time.sleep(1.05)
        second = run_gen(later)
        self.check_run(second, read_dir(later))
        self.assertNotEqual(read_dir(self.dir), read_dir(later))


class Failures(Case):
    """A file that cannot be opened or written stops the run with status 1."""

    def test_failure_names_the_file(self):
        cases = [  # file, how it is made to fail
            (".3.in", "directory"),
            (".2.in", "full"),
            (".1.out", "full"),  # its answer is still buffered when .2.in is opened
            (".5.out", "full"),  # its answer is still buffered when the run ends
        ]
        for bad, how in cases:
            if how == "full" and not os.path.exists("/dev/full"):
                self.skipTest("no /dev/full here")
            with self.subTest(file=bad):
                d = self.new_dir()
                path = os.path.join(d, bad)
                if how == "directory":
                    os.mkdir(path)
                else:
                    os.symlink("/dev/full", path)
                result = run_gen(d)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                message = result.stderr.decode()
                self.assertRegex(message, r"\Agen: cannot (open|write) " + re.escape(bad) +
                                 r": [^\r\n]+\r?\n\Z")
                # Everything before the failing file is complete; nothing after it was made.
                done = NAMES[:NAMES.index(bad)]
                files = read_dir(d)
                self.assertEqual(sorted(files), sorted(done + [bad]))
                for i in range(1, 6):
                    if f".{i}.out" in done:
                        self.check_case(files, i)
                if bad.endswith(".out"):
                    name = bad.replace(".out", ".in")
                    self.parse_input(name, files[name])


def main():
    global COMMAND, EOL
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--line-end", choices=["lf", "crlf"], default="lf")
    parser.add_argument("-k", action="append", default=[], help="run only tests matching this")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if not args.command:
        parser.error("the command that runs gen is missing")
    COMMAND = args.command
    EOL = "\r\n" if args.line_end == "crlf" else "\n"
    argv = [sys.argv[0], "-v"] + [a for k in args.k for a in ("-k", k)]
    unittest.main(module=__name__, argv=argv)


if __name__ == "__main__":
    main()
