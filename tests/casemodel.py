"""What raycases writes, worked out apart from its code: the C runtimes' generators, the
cases that a sequence of draws gives, and the ten files of a run seeded with a second.
The end-to-end tests predict raycases's files with it, and the figures scripts
(coverage.py, find_seconds.py) count its cases with it.

A platform is "linux" (glibc's rand, line end LF) or "windows" (the rand of msvcrt.dll and
of the UCRT, line end CR LF in text mode).
"""
import ctypes
import ctypes.util
import multiprocessing
import os
from collections import Counter

PLATFORMS = ("linux", "windows")
# Linux's clock id, which Python does not name: glibc's time() reads this clock, which lags
# the precise one by up to a tick after each second begins.
CLOCK_REALTIME_COARSE = 5
EOL = {"linux": "\n", "windows": "\r\n"}
NAMES = [f".{i}.{ext}" for i in range(1, 6) for ext in ("in", "out")]  # in the order written


_glibc = []  # the C library, loaded once


def glibc():
    """This machine's C library, which must be glibc: another one's rand is not Linux's."""
    if not _glibc:
        libc = ctypes.CDLL(ctypes.util.find_library("c"))
        if not hasattr(libc, "gnu_get_libc_version"):
            raise SystemExit("casemodel.py: the C library here is not glibc, so its rand does not draw "
                             "what raycases draws on Linux: run this on a Linux with glibc")
        libc.srand.argtypes = [ctypes.c_uint]
        libc.srand.restype = None
        _glibc.append(libc)
    return _glibc[0]


def glibc_rand(seed):
    """glibc's own srand and rand, which raycases calls too, through ctypes."""
    libc = glibc()
    libc.srand(seed)
    return libc.rand


def msvcrt_rand(seed):
    """The Windows runtimes' linear congruential generator (RAND_MAX 32767)."""
    state = seed

    def draw():
        nonlocal state
        state = (state * 214013 + 2531011) % 2**32
        return (state >> 16) & 0x7fff
    return draw


RAND = {"linux": glibc_rand, "windows": msvcrt_rand}


def draw_cases(draw):
    """The five cases, each a list of points, that a run drawing from draw() writes: N, then
    x and y of each point in turn."""
    cases = []
    for _ in range(5):
        n = draw() % 51 + 50
        cases.append([(draw() % 100 + 1, draw() % 100 + 1) for _ in range(n)])
    return cases


def cases_of_second(second, platform):
    """The five cases of a run that the clock showed `second` to when it seeded rand."""
    return draw_cases(RAND[platform](second % 2**32))


def largest_ray(points):
    """Most points on one ray from the origin. Every point that raycases draws has both
    coordinates from 1 to 100, so two points share a ray when their slopes y / x are equal,
    which floating point tells exactly for coordinates of that size."""
    assert all(1 <= c <= 100 for point in points for c in point)
    return max(Counter(y / x for x, y in points).values())


def compose(cases, platform):
    """The ten files that these five cases give on the platform."""
    files = {}
    for i, points in enumerate(cases, start=1):
        lines = [f"0 0 {len(points)}"] + [f"{x} {y}" for x, y in points]
        files[f".{i}.in"] = "".join(line + EOL[platform] for line in lines).encode("ascii")
        files[f".{i}.out"] = str(largest_ray(points)).encode("ascii")
    return files


def files_of_second(second, platform):
    """The ten files of a run seeded with `second` on the platform."""
    return compose(cases_of_second(second, platform), platform)


def point_counts(files):
    return [int(files[f".{i}.in"].split(None, 3)[2]) for i in range(1, 6)]


def answers(files):
    return [int(files[f".{i}.out"]) for i in range(1, 6)]


def over_seconds(work, first, count, jobs=None):
    """work((start, stop)) for consecutive spans of the seconds first .. first + count - 1, in
    that order, spread over `jobs` processes (one per core if None); yields each span's result."""
    jobs = jobs or os.cpu_count()
    # Spans of 100 seconds first, growing to their full size, so that a caller that stops
    # early (find_seconds.py's --limit) gets its first results soon.
    top = max(100, min(5000, count // (4 * jobs) + 1))
    spans, start, size = [], first, 100
    while start < first + count:
        spans.append((start, min(start + size, first + count)))
        start, size = start + size, min(2 * size, top)
    with multiprocessing.Pool(jobs) as pool:
        yield from pool.imap(work, spans)
