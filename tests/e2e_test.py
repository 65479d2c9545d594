#!/usr/bin/env python3
"""End-to-end tests of raycases: each runs the real program in a fresh empty directory and
predicts its files byte for byte from the second that seeded it, or from draws that a
test chose.

usage: e2e_test.py [--platform linux|windows] [--faketime PATH] [--scripted-rand PATH]
                   [--out-appears PATH]
                   [-k PATTERN] COMMAND...
COMMAND runs raycases (an emulator first, if any, then the program's path), or for the
Export tests raycases-export. The platform
names the C runtime that raycases links: its rand and its line end. --faketime enables the
tests that pin the clock; --scripted-rand, on Linux, the tests that preload that library
into raycases to choose every draw; --out-appears, on Linux, the test that preloads that
library into raycases-export to make its OUT appear while it runs. The exit status is 0
where every test passed, 77 where every one was skipped (CTest's SKIP_RETURN_CODE), 1
otherwise.
"""
import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from casemodel import CLOCK_REALTIME_COARSE, NAMES, answers, cases_of_second, compose, draw_cases, files_of_second, point_counts

COMMAND = []
FAKETIME = None
SCRIPTED_RAND = None
OUT_APPEARS = None
HOLD_FILE = None
PLATFORM = "linux"
EARLIER = 1234567890  # the second of the "earlier run" whose files some tests start from
RAND_MAX = 2**31 - 1  # glibc's
SKIPPED = 77  # the exit status when every test that ran was skipped: CTest's SKIP_RETURN_CODE


def compose_draws(draw):
    """The ten files of a run whose rand returns draw()'s values."""
    return compose(draw_cases(draw), PLATFORM)


_models = {}


def model(second):
    """The ten files of a run that the clock showed `second` to when it seeded rand."""
    if second not in _models:
        _models[second] = files_of_second(second, PLATFORM)
    return _models[second]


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


def first_difference(name, got, want):
    """Where a file differs from what was expected, for a failure message."""
    if got is None:
        return f"{name} is missing or not a regular file"
    got_lines, want_lines = got.splitlines(keepends=True), want.splitlines(keepends=True)
    for k, (g, w) in enumerate(zip(got_lines, want_lines), start=1):
        if g != w:
            return f"{name} line {k} is {g!r}, expected {w!r}"
    return f"{name} has {len(got_lines)} lines, expected {len(want_lines)}"


class Run:
    """One finished run of raycases: its result, the seconds it may have been seeded with
    and the files of its directory."""

    def __init__(self, cwd, args=(), prefix=(), env=None):
        # raycases's clock: glibc's time reads the coarse realtime clock, and wine reads it where
        # its steps are 1 ms or finer, else the precise one. Either shows no less than the
        # coarse clock before the run and no more than the precise clock after it, so those
        # two bound the second that seeded the run, with no slack.
        before = time.clock_gettime(CLOCK_REALTIME_COARSE)
        self.result = subprocess.run(list(prefix) + COMMAND + list(args), cwd=cwd, env=env,
                                     stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        after = time.time()
        self.seconds = range(int(before), int(after) + 1)
        self.cwd = cwd
        self.files = read_dir(cwd)


class Case(unittest.TestCase):
    """A temporary working directory per test, and the checks of a run against the model."""

    def new_dir(self):
        tmp = tempfile.TemporaryDirectory(prefix="raycases-e2e-")
        self.addCleanup(tmp.cleanup)
        return tmp.name

    def assert_seeded(self, run, names=NAMES):
        """Asserts that the run's files of these names are the model's for exactly one second
        that it may have been seeded with, and returns that second."""
        got = {name: run.files.get(name) for name in names}
        matches = [s for s in run.seconds
                   if all(got[name] == model(s)[name] for name in names)]
        if len(matches) != 1:
            why = [f"second {s}: " + next(first_difference(name, got[name], model(s)[name])
                                          for name in names if got[name] != model(s)[name])
                   for s in run.seconds if s not in matches]
            self.fail(f"the files match {len(matches)} of seconds {run.seconds.start} to "
                      f"{run.seconds.stop - 1}, not one; " + "; ".join(why))
        return matches[0]

    def assert_sound(self, run):
        """A run that succeeded: silent, status 0, exactly the ten files of its second."""
        self.assertEqual((run.result.returncode, run.result.stdout, run.result.stderr),
                         (0, b"", b""))
        self.assertEqual(sorted(run.files), sorted(NAMES))
        return self.assert_seeded(run)

    def assert_stopped_at(self, run, bad, verb, reason, over_earlier=False):
        """A run that failed at the file bad: status 1, one line naming it, the files before
        it this run's and complete, the ones after it untouched (absent, or still the earlier
        run's)."""
        self.assertEqual((run.result.returncode, run.result.stdout), (1, b""))
        if PLATFORM == "linux":
            self.assertEqual(run.result.stderr.decode(), f"raycases: cannot {verb} {bad}: {reason}\n")
        else:  # the reason is the Windows runtime's own
            self.assertRegex(run.result.stderr.decode(),
                             rf"\Araycases: cannot {verb} {re.escape(bad)}: [^\r\n]+\r\n\Z")
        done, rest = NAMES[:NAMES.index(bad)], NAMES[NAMES.index(bad) + 1:]
        left = rest if over_earlier else []
        self.assertEqual(sorted(run.files), sorted(done + [bad] + left))
        if done:
            self.assert_seeded(run, done)
        for name in left:
            self.assertEqual(run.files[name], model(EARLIER)[name], f"{name} of the earlier run")


class OneRun(Case):
    def test_writes_the_ten_files_of_its_second_silently(self):
        self.assert_sound(Run(self.new_dir()))

    def test_replaces_older_longer_files_in_full(self):
        d = self.new_dir()
        for name in NAMES:
            with open(os.path.join(d, name), "wb") as f:
                f.write(b"100 100\n" * 5000)
        self.assert_sound(Run(d))


class Seeding(Case):
    def test_arguments_are_ignored(self):
        self.assert_sound(Run(self.new_dir(), ["--help", "-o", "x", "7", ".1.in"]))

    def test_runs_differ_exactly_when_their_seconds_do(self):
        runs = [Run(self.new_dir()), Run(self.new_dir())]
        # Wait until our clock is well into the next second after the second run.
        time.sleep(int(time.time()) + 1.3 - time.time())
        runs.append(Run(self.new_dir()))
        seconds = [self.assert_sound(run) for run in runs]
        self.assertGreater(seconds[2], seconds[1])
        for a in range(3):
            for b in range(a + 1, 3):
                self.assertEqual(runs[a].files == runs[b].files, seconds[a] == seconds[b],
                                 f"runs {a} and {b}, seconds {seconds[a]} and {seconds[b]}")


class FakeTime(Case):
    """faketime pins the second that raycases reads, and with it the cases. Under wine it pins
    raycases.exe's clock too, as long as the wine server was started outside faketime (a server
    started under a stopped clock never lets its helpers exit); the wine.start fixture
    does that."""

    # Seconds chosen for cases that random runs seldom reach, per platform: the second,
    # what it is chosen for, and the check of that against the model. From 2**31 on (2038)
    # the seed's bit 31 is set: glibc's rand draws other cases without it, msvcrt's never
    # shows that bit in a draw.
    EVERY_PLATFORM = [
        (EARLIER, "an ordinary second", lambda s, f: True),
        (EARLIER + 1, "the next second, other cases", lambda s, f: f != model(s - 1)),
        (2**32 + 12345, "past 32 bits: seeded with the low 32 bits", lambda s, f: s >= 2**32),
    ]
    PINNED = {
        "linux": EVERY_PLATFORM + [
            (1700092944, "a case of N = 50, an answer of 7",
             lambda s, f: 50 in point_counts(f) and max(answers(f)) == 7),
            (1700211677, "a case of N = 100, an answer of 8",
             lambda s, f: 100 in point_counts(f) and max(answers(f)) == 8),
            (2147540001, "2038, bit 31 set, which the cases depend on; a case of N = 100, an answer of 7",
             lambda s, f: f != model(s - 2**31) and 100 in point_counts(f) and max(answers(f)) == 7),
            (6442474405, "past 32 bits with bit 31 set; cases of N = 50 and N = 100, an answer of 6",
             lambda s, f: f != model(s - 2**31) and {50, 100} <= set(point_counts(f))
             and max(answers(f)) == 6),
        ],
        "windows": EVERY_PLATFORM + [
            (1700013510, "cases of N = 50 and N = 100, an answer of 8",
             lambda s, f: {50, 100} <= set(point_counts(f)) and max(answers(f)) == 8),
            (1700133886, "cases of N = 50 and N = 100, an answer of 7",
             lambda s, f: {50, 100} <= set(point_counts(f)) and max(answers(f)) == 7),
            (2147488118, "2038, bit 31 set, which no draw shows; a case of N = 100, an answer of 7",
             lambda s, f: f == model(s - 2**31) and 100 in point_counts(f) and max(answers(f)) == 7),
            (6442476106, "past 32 bits with bit 31 set; a case of N = 50, an answer of 7",
             lambda s, f: f == model(s - 2**32 - 2**31) and 50 in point_counts(f) and max(answers(f)) == 7),
        ],
    }

    def setUp(self):
        if not FAKETIME:
            self.skipTest("needs --faketime")

    def pinned(self, second):
        # An absolute time stops the clock there (faketime's "@" would start it running).
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(second))
        run = Run(self.new_dir(), prefix=["env", "TZ=UTC", FAKETIME, "-f", stamp])
        run.seconds = range(second, second + 1)
        return run

    def test_the_table_covers_what_random_runs_seldom_reach(self):
        rows = self.PINNED[PLATFORM]
        for second, why, check in rows:
            with self.subTest(second=second, chosen_for=why):
                self.assertTrue(check(second, model(second)))
        files = [model(second) for second, _, _ in rows]
        self.assertEqual(min(n for f in files for n in point_counts(f)), 50)
        self.assertEqual(max(n for f in files for n in point_counts(f)), 100)
        self.assertGreaterEqual(max(a for f in files for a in answers(f)), 7)
        seconds = [second for second, _, _ in rows]
        self.assertTrue(any(2**31 <= second < 2**32 for second in seconds), "a second from 2038 on")
        self.assertTrue(any(second >= 2**32 and second & 2**31 for second in seconds),
                        "a second past 32 bits with bit 31 set")

    def test_a_pinned_second_gives_that_seconds_cases(self):
        for second, why, _ in self.PINNED[PLATFORM]:
            with self.subTest(second=second, chosen_for=why):
                self.assert_sound(self.pinned(second))

    def test_writes_a_runs_cases_again_from_its_modification_time(self):
        # As the README has it: the run's second is its .1.in's modification time.
        past = Run(self.new_dir())
        seeded = self.assert_sound(past)
        second = int(os.stat(os.path.join(past.cwd, ".1.in")).st_mtime)
        # Off by one only when the run crossed a second's boundary, as the README says.
        self.assertLessEqual(abs(second - seeded), 1)
        again = self.pinned(second)
        self.assert_sound(again)
        self.assertEqual(again.files == past.files, second == seeded)


def script(cases):
    """Draws that give these five cases (lists of points), in raycases's order. A value v that
    raycases takes as draw % modulus + base comes, in turn, from the smallest such draw, the
    largest that rand can return, and one between."""
    wanted = []
    for points in cases:
        wanted.append((len(points), 51, 50))
        wanted += [(c, 100, 1) for point in points for c in point]
    draws = []
    for k, (v, modulus, base) in enumerate(wanted):
        low = v - base
        top = (RAND_MAX - low) // modulus
        draws.append(low + modulus * (0, top, k * 7919 % (top + 1))[k % 3])
    return draws


def on_one_ray(k, n):
    """n points: k of them on the ray (1, 1) at distances 1 to k, the rest on rays of their own."""
    return [(d, d) for d in range(1, k + 1)] + [(1, j) for j in range(2, n - k + 2)]


class Scripted(Case):
    """A preloaded rand gives raycases draws chosen for what no second's draws reach."""

    CORNERS = [(1, 1), (1, 100), (100, 1), (100, 100)]
    ROWS = [  # name, the draws, the five answers as worked out by hand
        ("extremes", script([
            [(7, 3)] * 100,                         # one point a hundred times
            [(d, d) for d in range(1, 101)],        # a hundred on one ray, all apart
            [(1, j) for j in range(1, 51)],         # fifty rays, one point each
            CORNERS * 13,                           # the corners: (1, 1) and (100, 100) share a ray
            [(3 * d, 2 * d) for d in range(1, 34)] + [(j, 100) for j in range(1, 18)],
        ]), [100, 100, 1, 26, 33]),
        ("answers falling from case to case", script([
            on_one_ray(99, 100), on_one_ray(50, 75), on_one_ray(10, 60), on_one_ray(3, 51), on_one_ray(1, 50),
        ]), [99, 50, 10, 3, 1]),
        ("answers rising from case to case", script([
            on_one_ray(1, 50), on_one_ray(2, 100), on_one_ray(9, 50), on_one_ray(64, 64), on_one_ray(100, 100),
        ]), [1, 2, 9, 64, 100]),
        # Every draw 0: N = 50 points (1, 1); every draw RAND_MAX: N = 75 points (48, 48).
        ("the smallest and the largest draw", [d for d in (0, RAND_MAX, 0, RAND_MAX, 0)
                                               for _ in range(1 + 2 * (d % 51 + 50))],
         [50, 75, 50, 75, 50]),
    ]

    def setUp(self):
        if not SCRIPTED_RAND:
            self.skipTest("needs --scripted-rand")

    def scripted(self, draws):
        listing = os.path.join(self.new_dir(), "draws")
        with open(listing, "w") as f:
            f.write("\n".join(map(str, draws)))
        return Run(self.new_dir(), env=dict(os.environ, LD_PRELOAD=SCRIPTED_RAND, RAYCASES_DRAWS=listing))

    def test_a_run_takes_exactly_its_draws(self):
        _, draws, _ = self.ROWS[0]
        for why, wrong in (("past the end", draws[:-1]), ("left over", draws + [0])):
            with self.subTest(why):
                run = self.scripted(wrong)
                self.assertEqual(run.result.returncode, 99)
                self.assertIn(why.encode(), run.result.stderr)

    def test_runs_on_chosen_draws(self):
        for row, draws, want in self.ROWS:
            with self.subTest(row):
                files = compose_draws(iter(draws).__next__)
                self.assertEqual(answers(files), want, "the model's answers")
                self.assertEqual(len(draws), 5 + 2 * sum(point_counts(files)))
                run = self.scripted(draws)
                self.assertEqual((run.result.returncode, run.result.stdout, run.result.stderr),
                                 (0, b"", b""))
                self.assertEqual(sorted(run.files), sorted(NAMES))
                for name in NAMES:
                    self.assertEqual(run.files[name], files[name],
                                     first_difference(name, run.files[name], files[name]))


class Failures(Case):
    """A file that cannot be opened or written stops the run with status 1 and one line."""

    ROWS = [  # the file that fails, how it is made to fail, the verb, the reason on Linux
        (".1.in", "directory", "open", "Is a directory"),
        (".3.in", "directory", "open", "Is a directory"),
        (".4.out", "directory", "open", "Is a directory"),
        (".2.in", "full", "write", "No space left on device"),
        (".1.out", "full", "write", "No space left on device"),  # its answer is still buffered when .2.in is opened
        (".5.out", "full", "write", "No space left on device"),  # its answer is still buffered at the end
    ]

    def test_failure_names_the_file_and_leaves_the_rest(self):
        for bad, how, verb, reason in self.ROWS:
            for over_earlier in (False, True):
                with self.subTest(file=bad, over_earlier_run=over_earlier):
                    if how == "full" and not os.path.exists("/dev/full"):
                        self.skipTest("no /dev/full here")
                    self.check_failure(bad, how, verb, reason, over_earlier)

    def check_failure(self, bad, how, verb, reason, over_earlier):
        d = self.new_dir()
        if over_earlier:
            for name, data in model(EARLIER).items():
                if name != bad:
                    with open(os.path.join(d, name), "wb") as f:
                        f.write(data)
        path = os.path.join(d, bad)
        if how == "directory":
            os.mkdir(path)
        else:
            os.symlink("/dev/full", path)
        run = Run(d)
        self.assert_stopped_at(run, bad, verb, reason, over_earlier)
        self.assertIsNone(run.files[bad], f"{bad} is no longer what made it fail")


FAULTY_FS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "faulty_fs.py")


def fuse_python():
    """A Python that has fusepy: this one, or Debian's own, where python3-fusepy puts it."""
    for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
        if os.path.exists(python) and subprocess.run([python, "-c", "import fusepy"],
                                                     capture_output=True).returncode == 0:
            return python
    return None


MNT_DETACH = 2  # Linux's umount2 flag; Python does not name it, nor the next ones
CLONE_NEWNS, MS_REC, MS_PRIVATE = 0x20000, 0x4000, 0x40000
_libc = ctypes.CDLL(None, use_errno=True)
_private_mounts = []  # True once this process has a mount namespace of its own


def keep_mounts_private():
    """As root, puts this process, and with it raycases and faulty_fs.py, into a mount
    namespace of its own, once. Its FUSE mounts are then seen nowhere else, so that no
    namespace made elsewhere meanwhile (unshare, a container, another suite) holds a copy
    of one, and they end with the last process of the tests however these end: ctest's
    --timeout kills them all at once (SIGKILL), with no cleanup run. Where / cannot be made
    private (in a chroot it is no mount point) the mounts keep the propagation that the
    namespace was copied with, and stop() alone ends them wherever they are seen."""
    if _private_mounts or os.geteuid() != 0:
        return
    _private_mounts.append(_libc.unshare(CLONE_NEWNS) == 0 and
                           _libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) == 0)


def mounted_here(path):
    """Whether path is a mount point in /proc/self/mounts, where a file system whose process
    has ended is still listed (os.path.ismount cannot stat it)."""
    with open("/proc/self/mounts") as mounts:
        return any(line.split()[1] == path for line in mounts)


class FaultyFileSystem:
    """faulty_fs.py serving a fresh directory at a mount point, until stop(). The ones not
    yet stopped are stopped by main() on every way out, an interrupt too."""
    live = []

    def __init__(self, python, directory, mountpoint, fail):
        self.mountpoint = os.path.realpath(mountpoint)
        self.process = subprocess.Popen([python, FAULTY_FS, directory, self.mountpoint] + ([fail] if fail else []),
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        FaultyFileSystem.live.append(self)

    def unmount(self):
        """As root by the system call (a minimal Debian has no umount program), else with
        fusermount, which mounted it; where it is busy, detached from the tree."""
        for lazy in (False, True):
            if not mounted_here(self.mountpoint):
                return
            if os.geteuid() == 0:
                _libc.umount2(os.fsencode(self.mountpoint), MNT_DETACH if lazy else 0)
            else:
                subprocess.run(["fusermount", "-u", "-q"] + (["-z"] if lazy else []) + [self.mountpoint],
                               stdin=subprocess.DEVNULL, capture_output=True)
        if mounted_here(self.mountpoint):
            raise OSError(f"{self.mountpoint} is still mounted after its unmount")

    def stop(self):
        """Unmounts the file system, ends faulty_fs.py and returns what it printed; fails
        where it did not end well. An unmount ends the file system only where no other mount
        namespace holds a copy of the mount, so faulty_fs.py is then told to exit (its
        standard input is closed), which ends it everywhere at once: no wait for a file
        system that may never end by itself."""
        if self not in FaultyFileSystem.live:
            return ""
        FaultyFileSystem.live.remove(self)
        try:
            self.unmount()
        finally:
            try:
                err = self.process.communicate(timeout=60)[1]
            except subprocess.TimeoutExpired:
                self.process.kill()
                err = self.process.communicate()[1] + b"(did not exit when told to, and was killed)"
            if self.process.returncode != 0:
                raise AssertionError(f"faulty_fs.py at {self.mountpoint} exited with status "
                                     f"{self.process.returncode}: {err.decode(errors='replace')}")
        return err.decode(errors="replace")

    @classmethod
    def stop_all(cls):
        for fs in list(cls.live):
            try:
                fs.stop()
            except (OSError, AssertionError) as e:
                print(f"{sys.argv[0]}: {e}", file=sys.stderr)


class FaultyDisk(Case):
    """Directories mounted through faulty_fs.py, which reports "Disk quota exceeded" at the
    first close of a chosen file after it was written, as NFS does where a quota is full.
    Where FUSE cannot be had the tests say why and skip, or fail under CI."""

    def setUp(self):
        self.python = fuse_python()
        why = ("no /dev/fuse here" if not os.path.exists("/dev/fuse") else
               "no Python with fusepy (Debian's python3-fusepy)" if not self.python else
               "neither root nor fusermount to mount FUSE" if os.geteuid() != 0 and not shutil.which("fusermount")
               else None)
        if why and os.environ.get("CI") == "true":
            self.fail(f"{why}: CI runs these tests")
        if why:
            self.skipTest(why)
        keep_mounts_private()

    def mounted(self, fail=None):
        """A fresh directory mounted through faulty_fs.py, failing at the file `fail`."""
        fs = FaultyFileSystem(self.python, self.new_dir(), self.new_dir(), fail)
        self.addCleanup(fs.stop)
        deadline = time.monotonic() + 60
        while not os.path.ismount(fs.mountpoint):
            if fs.process.poll() is not None or time.monotonic() > deadline:
                try:
                    why = fs.stop()
                except AssertionError as e:
                    why = str(e)
                self.fail(f"faulty_fs.py did not mount at {fs.mountpoint}: {why}")
            time.sleep(0.01)
        return fs.mountpoint


class CloseErrors(FaultyDisk):
    """A write error that the file system reports only when the file is closed fails the run
    at that file, as any failed write does."""

    def test_a_run_without_a_fault_writes_the_same_bytes(self):
        self.assert_sound(Run(self.mounted()))

    def test_an_error_reported_at_close_names_the_file(self):
        for bad in NAMES:
            with self.subTest(file=bad):
                self.assert_stopped_at(Run(self.mounted(bad)), bad, "write", "Disk quota exceeded")


def export_runs(parent, seconds, names=None):
    """Directories of runs under parent, one per (second, platform), holding the model's
    files with that second as their modification time, as a run leaves them; returns their
    paths, in order."""
    runs = []
    for k, (second, platform) in enumerate(seconds):
        run = os.path.join(parent, names[k] if names else f"{platform}-{second}")
        os.mkdir(run)
        for name, data in files_of_second(second, platform).items():
            with open(os.path.join(run, name), "wb") as f:
                f.write(data)
            os.utime(os.path.join(run, name), (second, second))
        runs.append(run)
    return runs


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read_tree(path):
    """Every file below path by its path relative to it, with its contents."""
    tree = {}
    for top, _, names in os.walk(path):
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                tree[os.path.relpath(os.path.join(top, name), path).replace(os.sep, "/")] = f.read()
    return tree


VALIDATOR = "input_validators/validate.py"
VALID, INVALID = 42, 43  # the validator's verdicts, as the package format has them


def sep():
    """The separator that the export joins paths with, as the platform's programs do."""
    return "\\" if PLATFORM == "windows" else "/"


def expected_export(layout, runs, seconds, marks=None, validator=True):
    """The files that an export of these runs must write, worked out from the model apart
    from the runs' bytes: LF lines and an answer line for kattis, the run's own for plain;
    sources.txt names each case's second and platform (or a run's mark in its place). A
    kattis export's validator is there (its verdicts are tested apart), as VALIDATOR's
    value says."""
    width = len(str(5 * len(runs)))
    tree, sources = {}, []
    if layout == "kattis" and validator:
        tree[VALIDATOR] = validator
    for k, ((second, platform), run) in enumerate(zip(seconds, runs)):
        cases = cases_of_second(second, platform)
        kattis, own = compose(cases, "linux"), files_of_second(second, platform)
        for i in range(1, 6):
            number = str(5 * k + i).zfill(width)
            if layout == "kattis":
                tree[f"data/secret/{number}.in"] = kattis[f".{i}.in"]
                tree[f"data/secret/{number}.ans"] = kattis[f".{i}.out"] + b"\n"
            else:
                tree[f"{number}.in"] = own[f".{i}.in"]
                tree[f"{number}.out"] = own[f".{i}.out"]
            mark = (marks or {}).get(k, f"{second} {platform}")
            sources.append(f"{number} {run}{sep()}.{i}.in {mark}\n")
    tree["sources.txt"] = "".join(sources).encode()
    return tree


def same_answers(platform, first, case):
    """Two seconds from first on whose runs have the same answer in this case but other
    inputs: the new .i.in of one beside the old .i.out of the other passes an answer check."""
    answer = files_of_second(first, platform)[f".{case}.out"]
    second = first + 1
    while files_of_second(second, platform)[f".{case}.out"] != answer:
        second += 1
    return first, second


class Export(Case):
    """raycases-export (the COMMAND of this group) puts runs' cases into a judge's layout:
    every byte predicted from the model; bad input refused with one line and nothing written."""

    SECONDS = [(EARLIER, "linux"), (EARLIER, "windows"), (EARLIER + 1, "linux")]

    def export(self, args, cwd, env=None):
        return subprocess.run(COMMAND + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                              env=env)

    def assert_exported(self, result, tree, want):
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(sorted(tree), sorted(want))
        for name in want:
            if want[name] is True:  # the validator that the export writes
                self.assertTrue(tree[name].startswith(b"#!/usr/bin/env python3\n"), tree[name][:40])
            else:
                self.assertEqual(tree[name], want[name], name)

    def test_each_layout_holds_every_case_numbered_in_order(self):
        for layout in ("kattis", "plain"):
            with self.subTest(layout=layout):
                d = self.new_dir()
                runs = export_runs(d, self.SECONDS)
                result = self.export([layout, "judge"] + [os.path.basename(r) for r in runs], d)
                want = expected_export(layout, [os.path.basename(r) for r in runs], self.SECONDS)
                self.assert_exported(result, read_tree(os.path.join(d, "judge")), want)
                self.assertFalse(os.path.exists(os.path.join(d, "judge.partial")))

    def test_a_list_of_places_as_at_file(self):
        # One place a line, UTF-8 with a BOM, CR LF, an empty line, a name in Cyrillic.
        d = self.new_dir()
        names = ["\u043f\u0430\u0440\u0442\u0438\u044f-1", "plain two", "3"]
        runs = [os.path.basename(r) for r in export_runs(d, self.SECONDS, names)]
        with open(os.path.join(d, "runs.txt"), "wb") as f:
            f.write(b"\xef\xbb\xbf" + f"{runs[0]}\r\n\r\n{runs[1]}\r\n".encode() + f"{runs[2]}".encode())
        result = self.export(["kattis", "judge", "@runs.txt"], d)
        self.assert_exported(result, read_tree(os.path.join(d, "judge")), expected_export("kattis", runs, self.SECONDS))
        with open(os.path.join(d, "utf16.txt"), "wb") as f:
            f.write("\n".join(runs).encode("utf-16"))
        result = self.export(["plain", "out", "@utf16.txt"], d)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"utf16.txt is UTF-16", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(d, "out")))
        # A listed place that is missing is named with its line and the encoding read.
        with open(os.path.join(d, "gone.txt"), "wb") as f:
            f.write(f"{runs[1]}\n\n{runs[0]}-gone\n".encode())
        result = self.export(["plain", "out", "@gone.txt"], d)
        self.assertEqual((result.returncode, result.stderr.decode().replace("\r\n", "\n")),
                         (1, f"raycases-export: gone.txt, line 3 (read as UTF-8): {runs[0]}-gone is missing\n"))
        self.assertFalse(os.path.exists(os.path.join(d, "out")))

    def test_a_list_that_cmd_wrote_in_the_consoles_code_page(self):
        # cmd's "dir /b > list.txt" writes the names in the console's code page, not UTF-8.
        if PLATFORM != "windows":
            self.skipTest("a Linux name is its bytes")
        d = self.new_dir()
        names = ["r\u00fcn 1", "\u00e9t\u00e9"]
        runs = [os.path.basename(r) for r in export_runs(d, self.SECONDS[:2], names)]
        # Started without a console, as here, a program has the OEM code page, the console's default.
        said = subprocess.run(COMMAND[:-1] + ["reg", "query", r"HKLM\System\CurrentControlSet\Control\Nls\CodePage",
                                              "/v", "OEMCP"], stdin=subprocess.DEVNULL, capture_output=True,
                              check=True).stdout.decode()
        page = re.search(r"OEMCP\s+REG_SZ\s+(\d+)", said).group(1)
        with open(os.path.join(d, "list.txt"), "wb") as f:
            f.write("\r\n".join(runs).encode(f"cp{page}") + b"\r\n")
        result = self.export(["kattis", "judge", "@list.txt"], d)
        self.assert_exported(result, read_tree(os.path.join(d, "judge")), expected_export("kattis", runs,
                                                                                           self.SECONDS[:2]))
        with open(os.path.join(d, "gone.txt"), "wb") as f:
            f.write(f"{runs[0]}\r\n\u00f6\r\n".encode(f"cp{page}"))
        result = self.export(["plain", "out", "@gone.txt"], d)
        self.assertEqual((result.returncode, result.stderr.decode().replace("\r\n", "\n")),
                         (1, f"raycases-export: gone.txt, line 2 (read as code page {page}): \u00f6 is missing\n"))

    def test_a_file_that_another_program_holds_is_named_so(self):
        if HOLD_FILE is None:
            self.skipTest("a program holds a file that no other may open on Windows")
        d = self.new_dir()
        run = os.path.basename(export_runs(d, self.SECONDS[:1])[0])
        held = os.path.join(d, run, ".3.in")
        holder = subprocess.Popen(COMMAND[:-1] + [HOLD_FILE, "Z:" + held.replace("/", "\\")], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            result = self.export(["plain", "out", run], d)
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()
        self.assertEqual((result.returncode, result.stderr.decode().replace("\r\n", "\n")),
                         (1, f"raycases-export: cannot read {run}\\.3.in: it is used by another program\n"))
        self.assertFalse(os.path.exists(os.path.join(d, "out")))

    def test_names_sort_as_text_in_the_order_given(self):
        for count, first, last in ((1, "1", "5"), (2, "01", "10"), (20, "001", "100")):
            with self.subTest(runs=count):
                d = self.new_dir()
                runs = export_runs(d, [(EARLIER + k, "linux") for k in range(count)])
                self.assertEqual(self.export(["plain", "out"] + runs, d).returncode, 0)
                names = sorted(n[:-3] for n in os.listdir(os.path.join(d, "out")) if n.endswith(".in"))
                self.assertEqual((names[0], names[-1], len(names)), (first, last, 5 * count))
                listed = [line.split(" ")[1] for line in read_tree(os.path.join(d, "out"))["sources.txt"]
                          .decode().splitlines()]
                self.assertEqual(listed, [f"{run}{sep()}.{i}.in" for run in runs for i in range(1, 6)])

    def test_finds_a_runs_second_where_copies_and_archives_leave_it(self):
        # .1.in's time as a run, a copy, an archive or a batch leave it: the time of the
        # second, of the next (a run that crossed it), zip's even second, another zone's.
        rows = [
            ("the run's own second", None, 0),
            ("a run that crossed into the next second", None, 1),
            ("zip's time, rounded up to an even second", None, 2),
            ("zip's time read in a zone 5 hours 45 minutes off", None, 5 * 3600 + 2700),
            ("zip's time read in a zone 10 hours behind", None, -10 * 3600 + 1),
            ("zipped in Tokyo, unzipped in Los Angeles: 17 hours", None, -17 * 3600),
            ("zipped in Sydney, unzipped in Los Angeles: 19 hours", None, -19 * 3600 + 2),
            ("zipped on Baker Island, unzipped on Kiribati: 26 hours", None, 26 * 3600),
            ("zipped on the Chatham Islands, unzipped on Baker Island: 25 hours 45", None, -(25 * 3600 + 2700)),
            ("a batch's run, named by its second, its times lost", str(EARLIER + 2), -EARLIER),
        ]
        for why, name, shift in rows:
            for platform in ("linux", "windows"):
                with self.subTest(why, platform=platform):
                    d = self.new_dir()
                    second = EARLIER + 2 if name else EARLIER + (shift % 2)
                    (run,) = export_runs(d, [(second, platform)], [name] if name else None)
                    for f in os.listdir(run):
                        os.utime(os.path.join(run, f), (second + shift, second + shift))
                    result = self.export(["plain", "out", os.path.basename(run)], d)
                    want = expected_export("plain", [os.path.basename(run)], [(second, platform)])
                    self.assert_exported(result, read_tree(os.path.join(d, "out")), want)

    def test_answers_only_takes_a_run_that_lost_its_second_marked_so(self):
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS[:2])
        for f in os.listdir(runs[1]):
            os.utime(os.path.join(runs[1], f), (EARLIER + 86400 * 3, EARLIER + 86400 * 3))
        self.assert_refused(self.export(["kattis", "judge"] + runs, d),
                            f"{runs[1]} is not a whole run of raycases", d, runs)
        result = self.export(["--answers-only", "kattis", "judge"] + runs, d)
        want = expected_export("kattis", runs, self.SECONDS[:2], marks={1: "answers-only"})
        self.assert_exported(result, read_tree(os.path.join(d, "judge")), want)

    def test_into_a_problem_package_adds_its_secret_data(self):
        for secret in (None, "empty"):
            with self.subTest(data_secret=secret):
                d = self.new_dir()
                runs = export_runs(d, self.SECONDS[:2])
                package = {"problem.yaml": b"name: Rays\n", "problem_statement/problem.en.tex": b"\\problemname{Rays}\n",
                           "data/sample/1.in": b"0 0 1\n1 1\n", "data/sample/1.ans": b"1\n"}
                for name, data in package.items():
                    os.makedirs(os.path.dirname(os.path.join(d, "rays", name)), exist_ok=True)
                    with open(os.path.join(d, "rays", name), "wb") as f:
                        f.write(data)
                if secret:
                    os.mkdir(os.path.join(d, "rays", "data", "secret"))
                result = self.export(["kattis", "rays/"] + runs, d)
                want = dict(package, **expected_export("kattis", runs, self.SECONDS[:2]))
                exported = read_tree(os.path.join(d, "rays"))
                self.assert_exported(result, exported, want)
                # Once it holds cases, another export refuses and leaves the package as it is.
                refused = self.export(["kattis", "rays"] + runs, d)
                self.assertEqual(refused.returncode, 1)
                self.assertIn(f"rays{sep()}data{sep()}secret holds cases already".encode(), refused.stderr)
                self.assertEqual(read_tree(os.path.join(d, "rays")), exported)
                self.assertFalse(os.path.exists(os.path.join(d, "rays", "data", "secret.partial")))

    # What breaks the input: the file of the run that it changes, and how (None removes it;
    # else a function of the file's lines, kept with the file's own line end), and what the
    # one line must say.
    BAD = [
        ("a missing answer file", ".4.out", None, ".4.out is missing"),
        ("an observer off 0 0", ".2.in", lambda lines: ["1" + lines[0][1:]] + lines[1:],
         ".2.in is not a case: its first line"),
        ("49 points", ".1.in", lambda lines: ["0 0 49"] + lines[1:50], "point count 49 is not 50 to 100"),
        ("101 points", ".1.in", lambda lines: ["0 0 101"] + (lines[1:] * 3)[:101], "point count 101 is not 50 to 100"),
        ("a point line too few", ".3.in", lambda lines: lines[:-1], ".3.in is not a case: it has"),
        ("a point line too many", ".3.in", lambda lines: lines + ["7 7"],
         ".3.in is not a case: it has more than the"),
        ("a coordinate of 101", ".5.in", lambda lines: lines[:-1] + ["101 7"], ".5.in is not a case: line"),
        ("two spaces", ".1.in", lambda lines: lines[:1] + [lines[1].replace(" ", "  ")] + lines[2:],
         ".1.in is not a case: line 2"),
        ("no line end at the end", ".1.in", lambda lines: lines + [None], "its last line has no line end"),
        ("an empty case", ".2.in", lambda lines: [None], ".2.in is empty"),
        ("an answer with a line end", ".1.out", lambda lines: lines + [""], ".1.out is not an answer file"),
        ("another run's answer (a failed run's leftovers)", ".3.out", lambda lines: [str(int(lines[0]) + 1)],
         "but the answer of its input file is"),
    ]

    @staticmethod
    def edited(data, change):
        """The file's bytes with its lines changed; a last line None drops the last line end,
        and an answer file's one line has none."""
        eol = b"\r\n" if b"\r\n" in data else b"\n"
        lines = change([line.decode() for line in data.split(eol)][:-1] if data.endswith(eol) else [data.decode()])
        if lines[-1] is None:
            return eol.join(line.encode() for line in lines[:-1])
        if not data.endswith(eol):  # an answer file
            return eol.join(line.encode() for line in lines)
        return b"".join(line.encode() + eol for line in lines)

    def test_bad_input_writes_nothing(self):
        for why, name, change, says in self.BAD:
            with self.subTest(why):
                d = self.new_dir()
                runs = export_runs(d, self.SECONDS)
                path = os.path.join(runs[1], name)
                if change is None:
                    os.remove(path)
                else:
                    with open(path, "rb") as f:
                        data = f.read()
                    with open(path, "wb") as f:
                        f.write(self.edited(data, change))
                self.assert_refused(self.export(["kattis", "judge"] + runs, d), says, d, runs)

    def test_only_whole_runs_and_no_case_twice(self):
        for platform in ("linux", "windows"):
            with self.subTest("a new case beside an old answer that is the same", platform=platform):
                # A run that failed at .4.out over an earlier run: its .4.in is new, its .4.out
                # is the earlier run's and holds the same answer.
                d = self.new_dir()
                old, new = export_runs(d, [(s, platform) for s in same_answers(platform, EARLIER, 4)])
                for name in (".4.out", ".5.in", ".5.out"):
                    shutil.copy2(os.path.join(old, name), os.path.join(new, name))
                self.assert_refused(self.export(["plain", "judge", new], d), f"{new} is not a whole run", d,
                                    [old, new])
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS)
        copy = os.path.join(d, "copy")
        shutil.copytree(runs[0], copy)
        for why, args, says in (
                ("a run given twice", runs + runs[:1], f"cases 01 and 16 are the same, {runs[0]}{sep()}.1.in and "
                                                        f"{runs[0]}{sep()}.1.in"),
                ("a run and its copy", runs + [copy], f"cases 01 and 16 are the same, {runs[0]}{sep()}.1.in and "
                                                      f"{copy}{sep()}.1.in")):
            with self.subTest(why):
                self.assert_refused(self.export(["kattis", "judge"] + args, d), says, d, runs + [copy])
        # The same second on Linux and Windows draws other points: both are taken.
        self.assertEqual(self.export(["kattis", "judge"] + runs[:2], d).returncode, 0)

    def test_only_regular_files_are_read(self):
        if PLATFORM != "linux":
            self.skipTest("a FIFO and /dev/zero are Linux's")
        for why, make in (("a link to /dev/zero", lambda p: os.symlink("/dev/zero", p)),
                          ("a FIFO", os.mkfifo), ("a directory", os.mkdir)):
            with self.subTest(why):
                d = self.new_dir()
                runs = export_runs(d, self.SECONDS[:1])
                os.remove(os.path.join(runs[0], ".2.in"))
                make(os.path.join(runs[0], ".2.in"))
                says = ".2.in is a directory" if why == "a directory" else ".2.in is not a regular file"
                self.assert_refused(self.export(["plain", "judge"] + runs, d), says, d, runs)

    def test_memory_stays_small_however_many_runs(self):
        if PLATFORM != "linux":
            self.skipTest("under wine the memory measured is wine's")
        d = self.new_dir()
        runs = export_runs(d, [(EARLIER + k, "linux") for k in range(1000)])

        def peak(out, runs):
            """The export's peak resident memory in kilobytes, as its parent measures it."""
            result = subprocess.run(["/usr/bin/env", "python3", "-c",
                                     "import resource, subprocess, sys; "
                                     "rc = subprocess.run(sys.argv[1:]).returncode; "
                                     "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss); sys.exit(rc)"]
                                    + COMMAND + ["kattis", out] + runs, cwd=d, capture_output=True, timeout=300,
                                    env=quiet_asan)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            return int(result.stdout)
        # AddressSanitizer keeps freed memory (each closed file's buffer) in a quarantine of
        # its own, which is not the export's.
        quiet_asan = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0")
        # Beyond what one run takes (a sanitizer's own memory is in both): every file kept
        # whole took 42 MB more for 1,000 runs; one run at a time takes next to nothing more.
        self.assertLess(peak("judge", runs) - peak("one", runs[:1]), 8 * 1024, "kilobytes at most")
        self.assertEqual(len(os.listdir(os.path.join(d, "judge", "data", "secret"))), 10000)

    def test_bad_arguments_and_an_existing_out_write_nothing(self):
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS[:1])
        for args, says in ((["zip", "judge"] + runs, "the format zip is neither kattis nor plain"),
                           (["kattis", "judge"], "usage: raycases-export [--answers-only] [--time-limit SECONDS] [--] kattis|plain OUT PLACE..."),
                           (["--fast", "kattis", "judge"] + runs, "unknown option --fast"),
                           (["kattis", ""] + runs, "OUT is empty"),
                           (["kattis", "nowhere/judge"] + runs, "cannot make nowhere/judge: nowhere is missing"),
                           (["kattis", "judge", os.path.join(d, "nowhere")], "nowhere: no such directory"),
                           (["kattis", "judge", d], sep() + ".1.in is missing")):
            with self.subTest(args=args[:2]):
                self.assert_refused(self.export(args, d), says, d, runs)
        for there in ("judge", "judge.partial"):
            with self.subTest(there=there):
                os.mkdir(os.path.join(d, there))
                with open(os.path.join(d, there, "mine"), "wb") as f:
                    f.write(b"kept")
                result = self.export(["plain", "judge"] + runs, d)
                self.assertEqual(result.returncode, 1)
                self.assertIn(there.encode() + b" is there", result.stderr)
                self.assertEqual(read_tree(os.path.join(d, there)), {"mine": b"kept"})
                shutil.rmtree(os.path.join(d, there))

    def test_an_out_that_appears_meanwhile_is_not_replaced(self):
        if not OUT_APPEARS:
            self.skipTest("needs --out-appears")
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS[:1])
        result = self.export(["plain", "judge"] + runs, d, dict(os.environ, LD_PRELOAD=OUT_APPEARS))
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                         (1, b"", "raycases-export: cannot rename judge.partial to judge: it appeared while the "
                                  "export ran, and is left as it was\n"))
        self.assertEqual(sorted(os.listdir(d)), sorted([os.path.basename(runs[0]), "judge"]))
        self.assertEqual(os.listdir(os.path.join(d, "judge")), [])

    def test_help_and_version_answer_on_standard_output(self):
        for option, says in (("--help", b"usage: raycases-export [--answers-only] [--time-limit SECONDS] [--] "
                                        b"kattis|plain OUT PLACE..."), ("-h", b"usage: raycases-export "),
                             ("--version", b"raycases-export ")):
            with self.subTest(option):
                result = self.export([option], self.new_dir())
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue(result.stdout.startswith(says), result.stdout)
                # Windows has no man pages.
                self.assertEqual(b"See man" in result.stdout, option != "--version" and PLATFORM == "linux")

    def test_windows_paths_and_names_in_any_language(self):
        if PLATFORM != "windows":
            self.skipTest("backslashes separate paths on Windows")
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS[:2], ["прогон 1", "運行-2"])
        env = dict(os.environ, LC_ALL="C.UTF-8")
        names = [os.path.basename(r) for r in runs]
        result = self.export(["kattis", "судья\\"] + [n + "\\" for n in names], d, env)
        want = expected_export("kattis", names, self.SECONDS[:2])
        self.assert_exported(result, read_tree(os.path.join(d, "судья")), want)
        # An OUT that is there, named with a trailing backslash, is refused as it is.
        refused = self.export(["plain", "судья\\"] + names, d, env)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("судья is there already".encode(), refused.stderr)
        self.assertEqual(sorted(os.listdir(d)), sorted(names + ["судья"]))
        # A batch and an OUT given as \\?\ paths, which take no '/'.
        batch = os.path.join(d, "batch")
        os.mkdir(batch)
        seconds = [self.SECONDS[0], self.SECONDS[2]]
        export_runs(batch, seconds, [str(second) for second, _ in seconds])
        long_form = "\\\\?\\Z:" + d.replace("/", "\\")
        result = self.export(["plain", long_form + "\\plain", long_form + "\\batch"], d)
        want = expected_export("plain", [long_form + "\\batch\\" + str(second) for second, _ in seconds], seconds)
        self.assert_exported(result, read_tree(os.path.join(d, "plain")), want)

    def test_refuses_a_run_beyond_every_zone_or_converted_or_with_a_bom(self):
        # What each does to a run of the platform's own: its .in files' new bytes (their
        # times kept) or its times' shift, and what the one line must say.
        def converted(eol):
            return lambda data: data.replace(b"\r\n", b"\n").replace(b"\n", eol)
        rows = [
            ("26 hours 15 minutes off, beyond any two zones", "linux", None, 26 * 3600 + 900,
             "is not a whole run of raycases"),
            ("a Linux run converted to CR LF", "linux", converted(b"\r\n"), 0,
             "whose line ends were converted to CR LF, by a zip tool or git's autocrlf"),
            ("a Windows run converted to LF", "windows", converted(b"\n"), 0,
             "raycases.exe (second 1234567890) whose line ends were converted to LF"),
            ("a byte order mark before .1.in", "linux", lambda data: b"\xef\xbb\xbf" + data, 0,
             ".1.in is not a case: it starts with a UTF-8 byte order mark"),
        ]
        for why, platform, change, shift, says in rows:
            with self.subTest(why):
                d = self.new_dir()
                (run,) = export_runs(d, [(EARLIER, platform)])
                for name in os.listdir(run):
                    path = os.path.join(run, name)
                    if change and name.endswith(".in") and (name == ".1.in" or "bom" not in why):
                        with open(path, "rb") as f:
                            data = f.read()
                        with open(path, "wb") as f:
                            f.write(change(data))
                    os.utime(path, (EARLIER + shift, EARLIER + shift))
                self.assert_refused(self.export(["kattis", "judge", run], d), says, d, [run])
        # How to convert them back, and with which tool, is said too.
        d = self.new_dir()
        (run,) = export_runs(d, [(EARLIER, "windows")])
        for i in range(1, 6):
            path = os.path.join(run, f".{i}.in")
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(data.replace(b"\r\n", b"\n"))
            os.utime(path, (EARLIER, EARLIER))
        self.assertIn(f"convert them back (unix2dos {run}{sep()}.*.in)".encode(),
                      self.export(["kattis", "judge", run], d).stderr)

    def test_a_double_dash_ends_the_options(self):
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS[:1])
        # Before it, an option may stand anywhere; after it, "--answers-only" is a name.
        self.assert_refused(self.export(["plain", "--", runs[0]], d), "usage: raycases-export", d, runs)
        self.assert_refused(self.export(["plain", "out", "--", "--answers-only"], d),
                            "--answers-only: no such directory", d, runs)
        result = self.export(["--", "plain", "--out"] + runs, d)
        self.assert_exported(result, read_tree(os.path.join(d, "--out")),
                             expected_export("plain", runs, self.SECONDS[:1]))
        result = self.export(["kattis", "judge", "--answers-only"] + runs, d)
        self.assert_exported(result, read_tree(os.path.join(d, "judge")),
                             expected_export("kattis", runs, self.SECONDS[:1]))

    def test_a_name_with_a_line_end_or_a_tab_is_refused(self):
        if PLATFORM != "linux":
            self.skipTest("Windows names hold no line end nor tab")
        for name, says in (("run\n1", "run\\n1\" holds a line end or a tab"),
                           ("run\t2", "run\\t2\" holds a line end or a tab"),
                           ("run\r3", "run\\r3\" holds a line end or a tab"),
                           (f"batch\n{os.sep}{EARLIER}", f"batch\\n/{EARLIER}\" holds a line end")):
            with self.subTest(name=name):
                d = self.new_dir()
                os.makedirs(os.path.dirname(os.path.join(d, name)), exist_ok=True)
                (run,) = export_runs(os.path.dirname(os.path.join(d, name)), [(EARLIER, "linux")],
                                     [os.path.basename(name)])
                top = os.path.join(d, name.split(os.sep)[0])
                self.assert_refused(self.export(["kattis", "judge", top], d), says, d, [top])

    def test_a_batch_stands_for_its_runs_in_the_order_of_their_seconds(self):
        d = self.new_dir()
        os.mkdir(os.path.join(d, "batch"))
        # Named by seconds that sort otherwise as text; beside them what no batch's run is.
        batch = [(1000, "linux"), (999, "windows"), (10000, "linux"), (998, "linux")]
        export_runs(os.path.join(d, "batch"), batch, [str(s) for s, _ in batch])
        os.mkdir(os.path.join(d, "batch", "1001"))  # a run that failed before its first file
        with open(os.path.join(d, "batch", "notes.txt"), "wb") as f:
            f.write(b"mine\n")
        # Whole runs under names that raycases-batch never gives: not the batch's.
        export_runs(os.path.join(d, "batch"), [(5, "linux"), (6, "linux")], ["01000", str(2**32)])
        before, after = export_runs(d, [(EARLIER, "linux"), (EARLIER, "windows")])
        in_order = sorted(batch)
        for layout, batch_arg in (("kattis", "batch"), ("plain", "batch" + sep())):
            with self.subTest(layout=layout):
                result = self.export([layout, layout, before, batch_arg, after], d)
                runs = [before] + [f"batch{sep()}{s}" for s, _ in in_order] + [after]
                seconds = [(EARLIER, "linux")] + in_order + [(EARLIER, "windows")]
                self.assert_exported(result, read_tree(os.path.join(d, layout)),
                                     expected_export(layout, runs, seconds))
        # A batch is refused as its runs would be: here one that lost its second (named
        # by another, its times lost).
        for f in os.listdir(os.path.join(d, "batch", "999")):
            os.utime(os.path.join(d, "batch", "999", f), (5, 5))
        os.rename(os.path.join(d, "batch", "999"), os.path.join(d, "batch", "997"))
        result = self.export(["plain", "again", "batch"], d)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"batch{sep()}997 is not a whole run of raycases".encode(), result.stderr)
        self.assertFalse(os.path.exists(os.path.join(d, "again")))

    # A case that the validator must accept or refuse: why, the case's lines (each ended by
    # the case's line end, unless the last is None) or its bytes, and the verdict.
    POINTS = ["1 100", "100 1"] + [f"{k} {k + 1}" for k in range(1, 49)]
    NEAR = [
        ("50 points, coordinates 1 and 100", ["0 0 50"] + POINTS, VALID),
        ("100 points", ["0 0 100"] + POINTS * 2, VALID),
        ("CR LF throughout", "".join(line + "\r\n" for line in ["0 0 50"] + POINTS).encode(), INVALID),
        ("a CR alone", ("0 0 50\n" + "".join(line + "\n" for line in POINTS)).replace("7 8", "7 8\r").encode(), INVALID),
        ("49 points", ["0 0 49"] + POINTS[:49], INVALID),
        ("101 points", ["0 0 101"] + POINTS * 2 + ["7 7"], INVALID),
        ("a coordinate 0", ["0 0 50"] + POINTS[:-1] + ["0 7"], INVALID),
        ("a coordinate 101", ["0 0 50"] + POINTS[:-1] + ["7 101"], INVALID),
        ("another observer", ["0 1 50"] + POINTS, INVALID),
        ("two spaces", ["0 0 50"] + POINTS[:-1] + ["7  8"], INVALID),
        ("a tab", ["0 0 50"] + POINTS[:-1] + ["7\t8"], INVALID),
        ("a trailing space", ["0 0 50"] + POINTS[:-1] + ["7 8 "], INVALID),
        ("a leading space", [" 0 0 50"] + POINTS, INVALID),
        ("CR LF mixed with LF", ("0 0 50\r\n" + "".join(line + "\n" for line in POINTS)).encode(), INVALID),
        ("LF, one line with CR LF", ("0 0 50\n" + "".join(line + "\n" for line in POINTS[:-1])
                                     + POINTS[-1] + "\r\n").encode(), INVALID),
        ("no line end at the end", ["0 0 50"] + POINTS + [None], INVALID),
        ("an extra line", ["0 0 50"] + POINTS + ["7 8"], INVALID),
        ("an empty line at the end", ["0 0 50"] + POINTS + [""], INVALID),
        ("a line too few", ["0 0 50"] + POINTS[:-1], INVALID),
        ("a leading zero", ["0 0 50"] + POINTS[:-1] + ["07 8"], INVALID),
        ("a plus sign", ["0 0 50"] + POINTS[:-1] + ["+7 8"], INVALID),
        ("a minus sign", ["0 0 50"] + POINTS[:-1] + ["-7 8"], INVALID),
        ("an observer -0", ["-0 0 50"] + POINTS, INVALID),
        ("a byte order mark", b"\xef\xbb\xbf" + "".join(line + "\n" for line in ["0 0 50"] + POINTS).encode(),
         INVALID),
        ("nothing", b"", INVALID),
    ]

    @staticmethod
    def case_bytes(lines):
        if isinstance(lines, bytes):
            return lines
        if lines[-1] is None:
            return "\n".join(lines[:-1]).encode()
        return "".join(line + "\n" for line in lines).encode()

    def verdicts(self, validator, cases):
        """The validator's exit status on each case, run as the judges run it: python3, the
        case on standard input."""
        def run(case):
            return subprocess.run([sys.executable, validator], input=case, capture_output=True,
                                  timeout=120).returncode
        with ThreadPoolExecutor(4) as pool:
            return list(pool.map(run, cases))

    def test_the_validator_takes_exactly_the_cases_that_raycases_writes(self):
        d = self.new_dir()
        seconds = [(EARLIER + 7 * k, platform) for k in range(40) for platform in ("linux", "windows")]
        runs = export_runs(d, seconds)
        result = self.export(["kattis", "judge"] + runs, d)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        validator = os.path.join(d, "judge", *VALIDATOR.split("/"))
        secret = os.path.join(d, "judge", "data", "secret")
        cases = []
        for name in sorted(os.listdir(secret)):
            if name.endswith(".in"):
                with open(os.path.join(secret, name), "rb") as f:
                    cases.append(f.read())
        self.assertEqual(len(cases), 400)
        self.assertEqual(self.verdicts(validator, cases), [VALID] * 400)
        for (why, lines, verdict), got in zip(self.NEAR, self.verdicts(validator, [self.case_bytes(lines)
                                                                                  for _, lines, _ in self.NEAR])):
            with self.subTest(why):
                self.assertEqual(got, verdict)
        # Its bounds stand named at its top: widened, it takes another observer.
        with open(validator) as f:
            source = f.read()
        self.assertIn("\nOBSERVER_MIN, OBSERVER_MAX = 0, 0", source)
        widened = os.path.join(d, "widened.py")
        with open(widened, "w") as f:
            f.write(source.replace("OBSERVER_MIN, OBSERVER_MAX = 0, 0", "OBSERVER_MIN, OBSERVER_MAX = -5, 5"))
        other = self.case_bytes(["3 -2 50"] + self.POINTS)
        at_observer = self.case_bytes(["3 -2 50"] + self.POINTS[:-1] + ["3 -2"])
        self.assertEqual(self.verdicts(widened, [other, at_observer]), [VALID, INVALID])
        self.assertEqual(self.verdicts(validator, [other]), [INVALID])

    # --time-limit: the problem.yaml as given (None: a new OUT), what --time-limit says, and
    # what the export writes for it: that problem.yaml again, and OUT/.timelimit or None.
    TIME_LIMITS = [
        ("a new OUT", None, "2", None, b"2\n"),
        ("the legacy format", b"name: Rays\n", "1.50", b"name: Rays\n", b"1.5\n"),
        ("no limits", b"name: Rays\nproblem_format_version: 2023-07\n", "2",
         b"name: Rays\nproblem_format_version: 2023-07\nlimits:\n  time_limit: 2\n", None),
        ("a limits block", b"problem_format_version: '2023-07'\nlimits:\n    # MiB\n    memory: 1024\nname: Rays\n",
         "0.5", b"problem_format_version: '2023-07'\nlimits:\n    time_limit: 0.5\n    # MiB\n    memory: 1024\n"
                b"name: Rays\n", None),
        ("no limits, the last line unended", b"problem_format_version: 2023-07", "2",
         b"problem_format_version: 2023-07\nlimits:\n  time_limit: 2\n", None),
        ("CR LF lines, the last unended", b"\xef\xbb\xbfproblem_format_version: \"2023-07-draft\"\r\nlimits:", "3",
         b"\xef\xbb\xbfproblem_format_version: \"2023-07-draft\"\r\nlimits:\r\n  time_limit: 3\r\n", None),
        # YAML reads nothing after its document's end, "...".
        ("no limits, the document ended", b"problem_format_version: 2023-07\nname: Rays\n... # end\n# notes\n", "2",
         b"problem_format_version: 2023-07\nname: Rays\nlimits:\n  time_limit: 2\n... # end\n# notes\n", None),
        ("a limits block, the document ended", b"problem_format_version: 2023-07\nlimits:\n  memory: 1024\n...\n", "2",
         b"problem_format_version: 2023-07\nlimits:\n  time_limit: 2\n  memory: 1024\n...\n", None),
    ]

    def test_the_time_limit_goes_where_the_judges_read_it(self):
        for what, yaml, seconds, want_yaml, want_file in self.TIME_LIMITS:
            for option in (["--time-limit", seconds], ["--time-limit=" + seconds]):
                with self.subTest(what, option=option[0]):
                    d = self.new_dir()
                    runs = export_runs(d, self.SECONDS[:1])
                    if yaml is not None:
                        write_file(os.path.join(d, "rays", "problem.yaml"), yaml)
                    result = self.export(["kattis"] + option + ["rays"] + runs, d)
                    want = expected_export("kattis", runs, self.SECONDS[:1])
                    if want_yaml is not None:
                        want["problem.yaml"] = want_yaml
                    if want_file is not None:
                        want[".timelimit"] = want_file
                    # Kattis takes whole seconds: a note says so, and the export is done.
                    written = "problem.yaml" if want_file is None else ".timelimit"
                    note = (f"raycases-export: note: rays{sep()}{written} has the time limit {float(seconds):g} s; "
                            "Kattis takes whole seconds (problemtools warns), DOMjudge takes it as it is\n")
                    self.assertEqual(result.stderr.decode().replace("\r\n", "\n"), note if "." in seconds else "")
                    result.stderr = b""
                    self.assert_exported(result, read_tree(os.path.join(d, "rays")), want)

    def test_a_time_limit_that_cannot_go_in_leaves_everything_as_it_was(self):
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS[:1])
        rows = [
            ("plain", ["plain", "--time-limit", "2", "judge"], None, "--time-limit is for kattis"),
            ("no seconds", ["kattis", "judge"] + runs + ["--time-limit"], None, "--time-limit needs its SECONDS"),
            ("0 seconds", ["kattis", "--time-limit", "0", "judge"], None, "--time-limit 0: not a decimal number"),
            ("an exponent", ["kattis", "--time-limit=1e3", "judge"], None, "--time-limit 1e3: not a decimal number"),
            ("a time limit there", ["kattis", "--time-limit", "2", "judge"],
             b"problem_format_version: 2023-07\nlimits:\n  time_limit: 1\n", "has a time limit already (line 3)"),
            ("limits in one line", ["kattis", "--time-limit", "2", "judge"],
             b"problem_format_version: 2023-07\nlimits: {memory: 1024}\n", "has its limits on one line (line 2)"),
        ]
        # DOMjudge refuses a package whose problem.yaml and .timelimit both give a limit.
        current = b"problem_format_version: 2023-07\n"
        rows.append(("a .timelimit beside a current problem.yaml", ["kattis", "--time-limit", "2", "beside"], current,
                     f"beside{sep()}.timelimit is there beside beside{sep()}problem.yaml, which takes the limit in "
                     "this format: the package is left as it was"))
        for what, args, yaml, says in rows:
            with self.subTest(what):
                if yaml is not None:
                    write_file(os.path.join(d, args[-1], "problem.yaml"), yaml)
                if args[-1] == "beside":
                    write_file(os.path.join(d, "beside", ".timelimit"), b"3\n")
                out = args[-1]
                if out in ("judge", "beside"):
                    args = args + runs
                result = self.export(args, d)
                if yaml is None:
                    self.assert_refused(result, says, d, runs)
                else:
                    self.assertEqual((result.returncode, result.stdout), (1, b""))
                    self.assertIn(says, result.stderr.decode())
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    kept = {"problem.yaml": yaml, **({".timelimit": b"3\n"} if out == "beside" else {})}
                    self.assertEqual(read_tree(os.path.join(d, out)), kept)
                    shutil.rmtree(os.path.join(d, out))

    def test_a_failure_after_the_time_limit_went_in_gives_problem_yaml_back(self):
        if not OUT_APPEARS:
            self.skipTest("needs --out-appears")
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS[:1])
        yaml = b"problem_format_version: 2023-07\nname: Rays\n"
        write_file(os.path.join(d, "rays", "problem.yaml"), yaml)
        # problem.yaml is replaced first; the validators' rename after it then finds its target there.
        result = self.export(["kattis", "--time-limit", "2", "rays"] + runs, d, dict(os.environ, LD_PRELOAD=OUT_APPEARS))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"appeared while the export ran", result.stderr)
        self.assertEqual(read_tree(os.path.join(d, "rays")), {"problem.yaml": yaml})

    def test_a_failure_at_the_last_rename_leaves_the_package_as_it_was(self):
        if not OUT_APPEARS:
            self.skipTest("needs --out-appears")
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS[:1])
        yaml = b"problem_format_version: 2023-07\nname: Rays\n"
        write_file(os.path.join(d, "rays", "problem.yaml"), yaml)
        os.makedirs(os.path.join(d, "rays", "data", "secret"))
        # The validators', then sources.txt's rename go through; data/secret, empty, is
        # replaced; the third rename, of the cases into its place, fails.
        env = dict(os.environ, LD_PRELOAD=OUT_APPEARS, RAYCASES_RENAME_FAILS_AT="3")
        result = self.export(["kattis", "--time-limit", "2", "rays"] + runs, d, env)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot rename", result.stderr)
        self.assertEqual(read_tree(os.path.join(d, "rays")), {"problem.yaml": yaml})
        self.assertEqual(sorted((os.path.relpath(top, d), sorted(dirs)) for top, dirs, _ in os.walk(os.path.join(d, "rays"))),
                         [("rays", ["data"]), ("rays/data", ["secret"]), ("rays/data/secret", [])])

    def test_a_packages_own_validators_are_left_as_they_are(self):
        d = self.new_dir()
        runs = export_runs(d, self.SECONDS[:1])
        # Under the format's name, or its old one: either way no second.
        for validators in ("input_validators", "input_format_validators"):
            with self.subTest(validators=validators):
                rays = os.path.join(d, "rays-" + validators)
                package = {"problem.yaml": b"name: Rays\n", validators + "/mine/validate.cc": b"int main() {}\n"}
                for name, data in package.items():
                    os.makedirs(os.path.dirname(os.path.join(rays, name)), exist_ok=True)
                    with open(os.path.join(rays, name), "wb") as f:
                        f.write(data)
                result = self.export(["kattis", os.path.basename(rays)] + runs, d)
                want = dict(package, **expected_export("kattis", runs, self.SECONDS[:1], validator=False))
                self.assert_exported(result, read_tree(rays), want)
        # A leftover of a failed export's validators is refused, and left.
        os.makedirs(os.path.join(d, "new", "input_validators.partial"))
        with open(os.path.join(d, "new", "problem.yaml"), "wb") as f:
            f.write(b"name: Rays\n")
        result = self.export(["kattis", "new"] + runs, d)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"new{sep()}input_validators.partial is there".encode(), result.stderr)
        self.assertEqual(sorted(read_tree(os.path.join(d, "new"))), ["problem.yaml"])
        self.assertTrue(os.path.isdir(os.path.join(d, "new", "input_validators.partial")))

    def assert_refused(self, result, says, d, runs):
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("raycases-export: ") and says in lines[0], lines[0])
        self.assertEqual(sorted(os.listdir(d)), sorted(os.path.basename(r) for r in runs))


class ExportFaultyDisk(FaultyDisk):
    """An export that fails while it writes leaves no OUT, whole or half."""

    def setUp(self):
        if PLATFORM != "linux":
            self.skipTest("under wine, the error of a close does not reach the program")
        super().setUp()

    def test_a_failed_write_leaves_no_out(self):
        # The file that fails, whether OUT is a package, and the file that the line names.
        for bad, package, says in (("3.in", False, "judge/data/secret/3.in"),
                                   ("validate.py", False, "judge/input_validators/validate.py"),
                                   ("validate.py", True, "judge/input_validators/validate.py")):
            with self.subTest(bad=bad, package=package):
                mountpoint = self.mounted(bad)
                # Named by its second: this file system keeps no times of ours.
                runs = export_runs(mountpoint, Export.SECONDS[:1], [str(Export.SECONDS[0][0])])
                if package:
                    os.mkdir(os.path.join(mountpoint, "judge"))
                    with open(os.path.join(mountpoint, "judge", "problem.yaml"), "wb") as f:
                        f.write(b"name: Rays\n")
                result = subprocess.run(COMMAND + ["kattis", "judge"] + runs, cwd=mountpoint,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                 (1, b"", f"raycases-export: cannot write {says}: Disk quota exceeded\n"))
                self.assertEqual(sorted(os.listdir(mountpoint)),
                                 sorted([os.path.basename(runs[0])] + (["judge"] if package else [])))
                if package:
                    self.assertEqual(read_tree(os.path.join(mountpoint, "judge")), {"problem.yaml": b"name: Rays\n"})
                    self.assertEqual(os.listdir(os.path.join(mountpoint, "judge")), ["problem.yaml"])


def main():
    global COMMAND, FAKETIME, PLATFORM, SCRIPTED_RAND, OUT_APPEARS, HOLD_FILE
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("--platform", choices=["linux", "windows"], default="linux")
    parser.add_argument("--faketime", help="path of faketime")
    parser.add_argument("--scripted-rand", help="path of the library that scripts rand (Linux)")
    parser.add_argument("--out-appears", help="path of the library that makes OUT appear before the rename (Linux)")
    parser.add_argument("--hold-file", help="path of the program that holds a file that no other may open (Windows)")
    parser.add_argument("-k", action="append", default=[], help="run only tests matching this")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if not args.command:
        parser.error("the command that runs raycases is missing")
    COMMAND, FAKETIME, PLATFORM = args.command, args.faketime, args.platform
    SCRIPTED_RAND = args.scripted_rand
    OUT_APPEARS = args.out_appears
    HOLD_FILE = args.hold_file
    argv = [sys.argv[0], "-v"] + [a for k in args.k for a in ("-k", k)]
    # ctest's Ctrl-C reaches us as SIGINT, a closed terminal as SIGHUP, a kill as SIGTERM:
    # each ends the tests as an interrupt does, and every file system is stopped first.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.default_int_handler)
    try:
        result = unittest.main(module=__name__, argv=argv, exit=False).result
    finally:
        FaultyFileSystem.stop_all()
    if result.testsRun == 0:
        sys.exit(f"{sys.argv[0]}: no test matches {args.k}")
    if result.wasSuccessful() and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(not result.wasSuccessful())


if __name__ == "__main__":
    main()
