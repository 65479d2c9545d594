#!/usr/bin/env python3
"""End-to-end tests of raycases-batch: each batch is compared byte for byte with the tests'
model of raycases (casemodel.py), and with FakeTime, sampled seconds of it with the real
raycases run under faketime at those seconds.

usage: batch_test.py [--platform linux|windows] [--faketime PATH] [--raycases PATH]
                     [-k PATTERN] COMMAND...
COMMAND runs raycases-batch (an emulator first, if any, then the program's path); the
platform is the one it was built for. --raycases names the real raycases, run through the
same emulator, for the FakeTime group (with --faketime). The exit status is 0 where every
test passed, 77 where every one was skipped (CTest's SKIP_RETURN_CODE), 1 otherwise.
"""
import argparse
import ctypes
import os
import resource
import subprocess
import sys
import tempfile
import time
import unittest

from casemodel import CLOCK_REALTIME_COARSE, NAMES, files_of_second

COMMAND = []
FAKETIME = None
RAYCASES = None
PLATFORM = "linux"
EARLIER = 1234567890
SEP = {"linux": "/", "windows": "\\"}  # what the messages join paths with
LAST = 2**32 - 1  # the last second that seeds raycases with a number of its own
SKIPPED = 77


def read_run(run):
    """{file name: bytes} of a run's directory."""
    files = {}
    for name in os.listdir(run):
        with open(os.path.join(run, name), "rb") as f:
            files[name] = f.read()
    return files


def read_runs(batch):
    """{name: files} of the batch's directories, and None for each of its other files."""
    return {name: read_run(os.path.join(batch, name)) if os.path.isdir(os.path.join(batch, name)) else None
            for name in os.listdir(batch)}


class Case(unittest.TestCase):
    def new_dir(self):
        tmp = tempfile.TemporaryDirectory(prefix="raycases-batch-")
        self.addCleanup(tmp.cleanup)
        return tmp.name

    def batch(self, args, cwd, prefix=()):
        return subprocess.run(list(prefix) + COMMAND + args, cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=300)

    def assert_silent(self, result):
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    def assert_refused(self, result, says):
        """Status 1 and one line on standard error that says `says`."""
        self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("raycases-batch: ") and says in lines[0], lines[0])

    def assert_runs(self, batch, seconds, platform):
        """batch holds exactly the runs of these seconds, each the model's, its files and its
        directory with that second as their modification time."""
        self.assertEqual(sorted(os.listdir(batch)), sorted(str(s) for s in seconds))
        for second in seconds:
            run = os.path.join(batch, str(second))
            self.assertEqual(read_run(run), files_of_second(second, platform), second)
            times = {name: int(os.stat(os.path.join(run, name)).st_mtime) for name in NAMES}
            self.assertEqual(times, dict.fromkeys(NAMES, second), second)
            self.assertEqual(int(os.stat(run).st_mtime), second)


class Batch(Case):
    """Batches against the model, their first second, and what they refuse."""

    # The first second and the count of each batch: seed 0 (which glibc takes as 1), the
    # seconds around bit 31 of the seed (2038), and the last one.
    SPANS = [(0, 2), (EARLIER, 300), (2**31 - 2, 4), (LAST - 2, 3)]

    def test_each_run_is_the_models_run_of_its_second(self):
        for platform in ("linux", "windows"):
            for first, count in self.SPANS:
                with self.subTest(platform=platform, first=first):
                    d = self.new_dir()
                    self.assert_silent(self.batch([f"--{platform}", "--first", str(first), str(count), "b"], d))
                    self.assert_runs(os.path.join(d, "b"), range(first, first + count), platform)

    def test_the_platform_is_its_own_unless_named(self):
        d = self.new_dir()
        self.assert_silent(self.batch(["--first", str(EARLIER), "1", "b"], d))
        self.assert_runs(os.path.join(d, "b"), [EARLIER], PLATFORM)
        # The last option named wins, and "--" ends the options: a DIR may start with "--".
        other = "windows" if PLATFORM == "linux" else "linux"
        self.assert_silent(self.batch([f"--{PLATFORM}", f"--{other}", "--first", str(EARLIER), "--", "1", "--b"], d))
        self.assert_runs(os.path.join(d, "--b"), [EARLIER], other)

    def test_first_is_now_or_after_the_last_run_there(self):
        d = self.new_dir()
        batch = os.path.join(d, "b")
        # The batch's first second comes from time(), the coarse clock, which may still show
        # the second before the precise one's: the coarse clock before it bounds it below.
        before = int(time.clock_gettime(CLOCK_REALTIME_COARSE))
        self.assert_silent(self.batch(["3", "b"], d))
        after = int(time.time()) + 1
        (first,) = [s for s in range(before, after + 1) if sorted(os.listdir(batch)) == [str(s + k) for k in range(3)]]
        self.assert_runs(batch, range(first, first + 3), PLATFORM)
        # A later run there, and names that are no run of a batch: the next batch starts after
        # that run alone.
        later = first + 100000
        self.assert_silent(self.batch(["--first", str(later), "1", "b"], d))
        os.mkdir(os.path.join(batch, "notes"))
        os.mkdir(os.path.join(batch, "0" + str(later + 50)))
        open(os.path.join(batch, str(later + 60)), "wb").close()
        self.assert_silent(self.batch(["2", "b"], d))
        runs = sorted(int(name) for name, files in read_runs(batch).items() if files and name.isdigit() and name[0] != "0")
        self.assertEqual(runs[-3:], [later, later + 1, later + 2])
        for k in (1, 2):
            self.assertEqual(read_runs(batch)[str(later + k)], files_of_second(later + k, PLATFORM))
        # After the last second there is none: --first must name one.
        self.assert_silent(self.batch(["--first", str(LAST), "1", "b"], d))
        self.assert_refused(self.batch(["1", "b"], d), "the last second, 4294967295")

    def test_a_run_that_is_there_is_refused_before_anything_is_written(self):
        for there, why in ((str(EARLIER + 3), "is there already"),
                           (f"{EARLIER + 2}.partial", "is there: another batch into b is running, or one failed")):
            with self.subTest(there=there):
                d = self.new_dir()
                self.assert_silent(self.batch(["--first", str(EARLIER), "1", "b"], d))
                os.mkdir(os.path.join(d, "b", there))
                with open(os.path.join(d, "b", there, "mine"), "wb") as f:
                    f.write(b"kept")
                before = read_runs(os.path.join(d, "b"))
                self.assert_refused(self.batch(["--first", str(EARLIER + 1), "5", "b"], d), f"b{SEP[PLATFORM]}{there} {why}")
                self.assertEqual(read_runs(os.path.join(d, "b")), before)
                self.assertEqual(before[there], {"mine": b"kept"})

    def test_names_in_any_language_and_a_trailing_separator(self):
        d = self.new_dir()
        os.mkdir(os.path.join(d, "пакет"))
        env = dict(os.environ, LC_ALL="C.UTF-8")
        batch = f"пакет{SEP[PLATFORM]}運行{SEP[PLATFORM]}"
        result = subprocess.run(COMMAND + ["--first", str(EARLIER), "2", batch], cwd=d, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        self.assert_silent(result)
        self.assert_runs(os.path.join(d, "пакет", "運行"), [EARLIER, EARLIER + 1], PLATFORM)
        result = subprocess.run(COMMAND + ["--first", str(EARLIER + 1), "1", batch], cwd=d, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        self.assert_refused(result, f"пакет{SEP[PLATFORM]}運行{SEP[PLATFORM]}{EARLIER + 1} is there already")

    def test_bad_arguments_write_nothing(self):
        usage = "usage: raycases-batch [--linux | --windows] [--first SECOND] COUNT|@FILE DIR"
        rows = [
            ([], usage), (["5"], usage), (["5", "b", "c"], usage),
            (["x", "b"], "COUNT x is not a number"), (["0", "b"], "COUNT 0 is not a number"),
            (["--", "-3", "b"], "COUNT -3 is not a number"), (["-3", "b"], "unknown option -3"),
            (["--fast", "1", "b"], "unknown option --fast"),
            (["--first"], "--first needs its SECOND"),
            (["--first", "4294967296", "1", "b"], "--first 4294967296 is not a second"),
            (["--first", "12a", "1", "b"], "--first 12a is not a second"),
            (["--first", str(LAST), "2", "b"], "would pass 4294967295"),
            (["--first", "0", "4294967297", "b"], "COUNT 4294967297 is not a number"),
            (["1", ""], "DIR is empty"),
            (["1", "nowhere/b"], "cannot make nowhere/b"),
            (["1", "file"], "file is not a directory"),
        ]
        for args, says in rows:
            with self.subTest(args=args):
                d = self.new_dir()
                open(os.path.join(d, "file"), "wb").close()
                self.assert_refused(self.batch(args, d), says)
                self.assertEqual(os.listdir(d), ["file"])

    def test_the_runs_of_the_seconds_that_a_list_names(self):
        # raycases-check's picks of a range of seconds, one a line, in any order, CR LF too.
        d = self.new_dir()
        seconds = [LAST, 0, EARLIER]
        with open(os.path.join(d, "picked.txt"), "wb") as f:
            f.write(f"{seconds[0]}\r\n\n{seconds[1]}\n{seconds[2]}".encode())
        for platform in ("linux", "windows"):
            with self.subTest(platform=platform):
                self.assert_silent(self.batch([f"--{platform}", "@picked.txt", platform], d))
                self.assert_runs(os.path.join(d, platform), seconds, platform)
        # What a list may not name, or a DIR that holds one of its runs: nothing is written.
        os.makedirs(os.path.join(d, "b", str(EARLIER)))
        rows = [
            (b"1\n1x\n", "list.txt, line 2 (read as UTF-8): 1x is not a second from 0 to 4294967295"),
            (b"01\n", "list.txt, line 1 (read as UTF-8): 01 is not a second"),
            (b"4294967296\n", "4294967296 is not a second"),
            (b"5\n7\n5\n", "list.txt lists the second 5 twice"),
            (b"\n\n", "list.txt lists no second"),
            (f"1\n{EARLIER}\n".encode(), f"b{SEP[PLATFORM]}{EARLIER} is there already: the list names its second"),
        ]
        for data, says in rows:
            with self.subTest(says=says):
                with open(os.path.join(d, "list.txt"), "wb") as f:
                    f.write(data)
                self.assert_refused(self.batch(["@list.txt", "b"], d), says)
                self.assertEqual(os.listdir(os.path.join(d, "b")), [str(EARLIER)])
        self.assert_refused(self.batch(["--first", "1", "@picked.txt", "c"], d), "--first and a list of seconds")
        self.assert_refused(self.batch(["@missing.txt", "c"], d), "missing.txt is missing")
        self.assertFalse(os.path.exists(os.path.join(d, "c")))

    def test_options_anywhere_before_two_dashes(self):
        # As the other programs take them: after the operands too, and --first=SECOND.
        for args in (["1", "b", "--first", str(EARLIER)], ["1", f"--first={EARLIER}", "b"]):
            with self.subTest(args=args):
                d = self.new_dir()
                self.assert_silent(self.batch(args, d))
                self.assert_runs(os.path.join(d, "b"), [EARLIER], PLATFORM)

    def test_help_and_version_answer_on_standard_output(self):
        d = self.new_dir()
        for option, says in (("--help", b"usage: raycases-batch [--linux | --windows]"), ("-h", b"usage: raycases-batch "),
                             ("--version", b"raycases-batch ")):
            with self.subTest(option=option):
                result = self.batch([option], d)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue(result.stdout.startswith(says), result.stdout)
                # The .zip has no man pages.
                self.assertEqual(b"man raycases-batch" in result.stdout, option != "--version" and PLATFORM == "linux")

    def test_memory_stays_small_however_many_runs(self):
        if PLATFORM != "linux":
            self.skipTest("under wine the memory measured is wine's")
        d = self.new_dir()

        def peak(count, into):
            result = subprocess.run([sys.executable, "-c",
                                     "import resource, subprocess, sys; "
                                     "rc = subprocess.run(sys.argv[1:]).returncode; "
                                     "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss); sys.exit(rc)"]
                                    + COMMAND + ["--first", str(EARLIER), str(count), into], cwd=d,
                                    capture_output=True, timeout=300, env=quiet_asan)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            return int(result.stdout)
        # AddressSanitizer keeps freed memory in a quarantine of its own, which is not the batch's.
        quiet_asan = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0")
        # Kilobytes beyond what one run takes: nothing of a run is kept after it.
        self.assertLess(peak(5000, "many") - peak(1, "one"), 1024)
        self.assertEqual(len(os.listdir(os.path.join(d, "many"))), 5000)


class FullDisk(Case):
    """A batch that fills its disk (a tmpfs of 64 KB: 16 pages, a page per file) keeps the
    runs it finished whole and leaves nothing of the run it failed in."""

    def setUp(self):
        if PLATFORM != "linux" or os.geteuid() != 0:
            self.skipTest("needs root on Linux to mount a small tmpfs")
        libc = ctypes.CDLL(None, use_errno=True)
        # A mount namespace of this process's own: the mount is seen nowhere else and ends with it.
        if libc.unshare(0x20000) != 0 or libc.mount(None, b"/", None, 0x4000 | 0x40000, None) != 0:
            self.skipTest("no mount namespace of our own")
        self.disk = self.new_dir()
        if libc.mount(b"tmpfs", self.disk.encode(), b"tmpfs", 0, b"size=64k") != 0:
            self.skipTest(f"cannot mount a tmpfs: {os.strerror(ctypes.get_errno())}")
        self.addCleanup(libc.umount2, self.disk.encode(), 2)

    def test_a_full_disk_fails_naming_the_file_and_keeps_whole_runs(self):
        result = self.batch(["--first", str(EARLIER), "3", "b"], self.disk)
        # 16 pages: the first run's 10 files, then the second's .1.in to .3.in; its .4.in is the 17th.
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                         (1, b"", f"raycases-batch: cannot write b/{EARLIER + 1}/.4.in: No space left on device\n"))
        self.assert_runs(os.path.join(self.disk, "b"), [EARLIER], "linux")


class FakeTime(Case):
    """Sampled seconds of a batch, byte for byte the files that the real raycases writes when
    faketime stops its clock at that second (under wine, raycases.exe's)."""

    SECONDS = [EARLIER, 2**31 - 1, 2**31, 2**31 + 1, LAST]

    def setUp(self):
        if not (FAKETIME and RAYCASES):
            self.skipTest("needs --faketime and --raycases")

    def test_sampled_seconds_are_the_real_programs_runs(self):
        d = self.new_dir()
        for second in self.SECONDS:
            if not os.path.isdir(os.path.join(d, "b", str(second))):
                self.assert_silent(self.batch(["--first", str(second), "1", "b"], d))
        runs = read_runs(os.path.join(d, "b"))
        emulator = COMMAND[:-1]
        for second in self.SECONDS:
            with self.subTest(second=second):
                real = os.path.join(d, f"real-{second}")
                os.mkdir(real)
                stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(second))
                result = subprocess.run(["env", "TZ=UTC", FAKETIME, "-f", stamp] + emulator + [RAYCASES], cwd=real,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_run(real), runs[str(second)])


    def test_a_batch_whose_last_run_is_now_goes_on_after_it(self):
        d = self.new_dir()
        second = 1700000000
        self.assert_silent(self.batch(["--first", str(second), "1", "b"], d))
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(second))
        result = subprocess.run(["env", "TZ=UTC", FAKETIME, "-f", stamp] + COMMAND + ["1", "b"], cwd=d,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(sorted(os.listdir(os.path.join(d, "b"))), [str(second), str(second + 1)])


def main():
    global COMMAND, FAKETIME, RAYCASES, PLATFORM
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("--platform", choices=["linux", "windows"], default="linux")
    parser.add_argument("--faketime", help="path of faketime")
    parser.add_argument("--raycases", help="path of the real raycases")
    parser.add_argument("-k", action="append", default=[], help="run only tests matching this")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if not args.command:
        parser.error("the command that runs raycases-batch is missing")
    COMMAND, FAKETIME, RAYCASES, PLATFORM = args.command, args.faketime, args.raycases, args.platform
    argv = [sys.argv[0], "-v"] + [a for k in args.k for a in ("-k", k)]
    result = unittest.main(module=__name__, argv=argv, exit=False).result
    if result.testsRun == 0:
        sys.exit(f"{sys.argv[0]}: no test matches {args.k}")
    if result.wasSuccessful() and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(not result.wasSuccessful())


if __name__ == "__main__":
    main()
