#!/usr/bin/env python3
"""Finds the seconds whose runs meet a condition, for e2e_test.py's table of pinned seconds
and for batches that catch wrong solutions: prints each one found, in order, with its point
counts and answers.

usage: find_seconds.py --platform linux|windows [--first SECOND] [--runs COUNT]
                       [--n N]... [--answer A | --min-answer A] [--catches NAME]... [--bit31]
                       [--limit K] [--jobs JOBS]
--n asks for a case of N points (every N given); --answer for a run whose largest answer
is A, --min-answer for one of A or more; --catches for a run that catches the wrong
solution NAME of wrong_solutions.py (every one given), that is gets one of its five answers
wrong; --bit31 for a second with bit 31 set (2038 on: give a --first from 2147483648 on).
It stops after K seconds found (10 unless told).
"""
import argparse
import sys
from functools import partial

from casemodel import PLATFORMS, cases_of_second, largest_ray, over_seconds
from wrong_solutions import WRONG, caught


def meets(args, second):
    """The second's point counts and answers where its run meets the condition, else None."""
    if args.bit31 and not second & 2**31:
        return None
    cases = cases_of_second(second, args.platform)
    counts = [len(points) for points in cases]
    if not set(args.n) <= set(counts):
        return None
    answers = [largest_ray(points) for points in cases]
    if args.answer is not None and max(answers) != args.answer:
        return None
    if args.min_answer is not None and max(answers) < args.min_answer:
        return None
    if len(caught(args.catches, cases, answers)) < len(set(args.catches)):
        return None
    return counts, answers


def found_in(args, span):
    return [(second, *hit) for second in range(*span) if (hit := meets(args, second))]


def main():
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("--platform", choices=PLATFORMS, required=True)
    parser.add_argument("--first", type=int, default=1700000000, help="the first second")
    parser.add_argument("--runs", type=int, default=3000000, help="how many seconds to look at")
    parser.add_argument("--n", type=int, action="append", default=[], help="a case of N points")
    answer = parser.add_mutually_exclusive_group()
    answer.add_argument("--answer", type=int, help="the run's largest answer")
    answer.add_argument("--min-answer", type=int, help="the run's largest answer, at least")
    parser.add_argument("--catches", action="append", default=[], choices=WRONG,
                        help="a run that catches this wrong solution")
    parser.add_argument("--bit31", action="store_true", help="seconds with bit 31 set")
    parser.add_argument("--limit", type=int, default=10, help="stop after this many found")
    parser.add_argument("--jobs", type=int, help="processes (default: one per core)")
    args = parser.parse_args()
    if args.bit31 and args.first < 2**31:
        parser.error("--bit31 needs a --first from 2147483648 (2**31, in 2038) on: "
                     "no second before it has bit 31 set")
    found = 0
    for hits in over_seconds(partial(found_in, args), args.first, args.runs, args.jobs):
        for second, counts, answers in hits[:args.limit - found]:
            print(f"{second}  N = {' '.join(map(str, counts))}  answers {' '.join(map(str, answers))}",
                  flush=True)
            found += 1
        if found == args.limit:
            return
    if not found:
        sys.exit(f"find_seconds.py: no second from {args.first} to {args.first + args.runs - 1} meets that")


if __name__ == "__main__":
    main()
