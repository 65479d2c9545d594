"""Typical wrong solutions of the problem, each written as such a solution would be: it
takes a case as read from its input file, the observer (x0, y0) and the points, and
returns its answer. coverage.py measures how many runs of raycases catch each one, and
find_seconds.py finds the seconds whose runs do. WRONG maps each one's name to it and to
what it does wrong.
"""
from collections import Counter
from math import gcd


def always_two(x0, y0, points):
    return 2


def raw_offsets(x0, y0, points):
    """Counts equal offsets, without dividing them by their gcd: only copies of a point meet."""
    return max(Counter((x - x0, y - y0) for x, y in points).values())


def drops_repeats(x0, y0, points):
    """Counts each point once, however often it is given."""
    rays = Counter()
    for x, y in set(points):
        g = gcd(x - x0, y - y0)
        rays[(x - x0) // g, (y - y0) // g] += 1
    return max(rays.values())


def skip_last(x0, y0, points):
    """Reads one point fewer than the case has: its loop stops at N - 1, so the last point is
    never counted."""
    rays = Counter()
    for x, y in points[:len(points) - 1]:
        g = gcd(x - x0, y - y0)
        rays[(x - x0) // g, (y - y0) // g] += 1
    return max(rays.values())


def float_slope(x0, y0, points):
    """Groups points by the slope dy / dx as a double (a vertical ray is infinite)."""
    return max(Counter((y - y0) / (x - x0) if x != x0 else float("inf") for x, y in points).values())


def opposite_rays(x0, y0, points):
    """Counts points per line through the observer: opposite rays are one."""
    lines = Counter()
    for x, y in points:
        dx, dy = x - x0, y - y0
        g = gcd(dx, dy)
        dx, dy = dx // g, dy // g
        if dx < 0 or (dx == 0 and dy < 0):
            dx, dy = -dx, -dy
        lines[dx, dy] += 1
    return max(lines.values())


def no_observer(x0, y0, points):
    """Forgets to subtract the observer: takes the rays from 0 0."""
    rays = Counter()
    for x, y in points:
        g = gcd(x, y)
        rays[x // g, y // g] += 1
    return max(rays.values())


WRONG = {  # name: (solution, what it does)
    "always-2": (always_two, "always prints 2"),
    "raw-offsets": (raw_offsets, "counts the offsets without dividing by their gcd"),
    "drops-repeats": (drops_repeats, "counts a repeated point once"),
    "skip-last": (skip_last, "reads one point fewer"),
    "float-slope": (float_slope, "groups points by a double slope"),
    "opposite-rays": (opposite_rays, "takes opposite rays as one"),
    "no-observer": (no_observer, "forgets to subtract the observer"),
}


def caught(names, cases, answers):
    """The names of the wrong solutions that get at least one of the run's cases wrong."""
    return {name for name in names
            if any(WRONG[name][0](0, 0, points) != answer for points, answer in zip(cases, answers))}
