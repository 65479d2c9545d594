#!/usr/bin/env python3
"""Prints what the cases of a range of seconds cover, on Linux and on Windows, as the
tables of the README's "What the cases cover": the share of each answer and the largest
answer, the share of cases of N = 50 and N = 100 and of runs whose five answers are all 2,
and the share of runs that catch each typical wrong solution (wrong_solutions.py).

usage: coverage.py [--first SECOND] [--runs COUNT] [--jobs JOBS]
       coverage.py --check README.md [--jobs JOBS]
--check makes the tables again between each pair of lines "<!-- coverage.py ARGS -->" and
"<!-- end coverage.py -->" of the README, for those ARGS (which a line "python3
tests/coverage.py ARGS" of the README must show), and fails naming every cell that differs.
"""
import argparse
import re
import shlex
import sys
from collections import Counter
from functools import partial
from itertools import zip_longest

sys.dont_write_bytecode = True  # the README's line leaves nothing in the clone
from casemodel import PLATFORMS, cases_of_second, largest_ray, over_seconds
from wrong_solutions import WRONG, caught

ANSWER_COLUMNS = ["1", "2", "3", "4", "5 or more"]
END = "<!-- end coverage.py -->"


def chunk_figures(platform, span):
    """The answers, the point counts, the runs whose answers are all 2 and the runs that
    catch each wrong solution, of a span of seconds."""
    answers, point_counts, all_two, catches = Counter(), Counter(), 0, Counter()
    for second in range(*span):
        cases = cases_of_second(second, platform)
        run = [largest_ray(points) for points in cases]
        answers.update(run)
        point_counts.update(len(points) for points in cases)
        all_two += run == [2] * 5
        catches.update(caught(WRONG, cases, run))
    return answers, point_counts, all_two, catches


def percent(part, whole):
    return f"{100 * part / whole:.1f}%"


def tables(first, runs, jobs):
    """The three tables, each a list of rows (lists of cells), the header first."""
    answer_table = [["answer"] + ANSWER_COLUMNS + ["largest"]]
    run_table = [["platform", "cases of N = 50", "cases of N = 100", "runs whose answers are all 2"]]
    wrong_table = [["wrong solution", "what it does"] + [p.capitalize() for p in PLATFORMS]]
    wrong_table += [[f"`{name}`", what] for name, (_, what) in WRONG.items()]
    for platform in PLATFORMS:
        answers, point_counts, all_two, catches = Counter(), Counter(), 0, Counter()
        for a, n, two, c in over_seconds(partial(chunk_figures, platform), first, runs, jobs):
            answers += a
            point_counts += n
            all_two += two
            catches += c
        cases = 5 * runs
        name = platform.capitalize()
        answer_table.append([name] + [percent(answers[int(c)], cases) for c in ANSWER_COLUMNS[:4]]
                            + [percent(sum(k for a, k in answers.items() if a >= 5), cases), str(max(answers))])
        run_table.append([name, percent(point_counts[50], cases), percent(point_counts[100], cases),
                          percent(all_two, runs)])
        for row, wrong in zip(wrong_table[1:], WRONG):
            row.append(percent(catches[wrong], runs))
    return [answer_table, run_table, wrong_table]


def markdown(table):
    lines = ["| " + " | ".join(table[0]) + " |", "|" + "---|" * len(table[0])]
    return "\n".join(lines + ["| " + " | ".join(row) + " |" for row in table[1:]])


def parse_args(argv):
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("--first", type=int, default=1700000000, help="the first second")
    parser.add_argument("--runs", type=int, default=4000, help="how many seconds, one run each")
    parser.add_argument("--jobs", type=int, help="processes (default: one per core)")
    parser.add_argument("--check", metavar="README", help="check the README's tables")
    return parser.parse_args(argv)


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def differences(at, header, want, got):
    """What differs between a line the script makes and the README's line `at`."""
    if header and want and got and want.startswith("|") and got.startswith("|") and "---" not in want:
        made, stated = cells(want), cells(got)
        return [f"line {at}: {column}, {made[0]}: the README says {g or 'nothing'}, the script gives {w}"
                for column, w, g in zip_longest(header, made, stated, fillvalue="") if w != g]
    return [f"line {at}: the README has {got!r}, the script makes {want!r}"]


def check(readme, jobs):
    with open(readme, encoding="utf-8") as f:
        lines = f.read().splitlines()
    wrong, checked = [], 0
    for start, line in enumerate(lines):
        marker = re.fullmatch(r"<!-- coverage\.py (.*) -->", line)
        if not marker:
            continue
        end = next((k for k in range(start + 1, len(lines)) if lines[k] == END), None)
        if end is None:
            wrong.append(f"line {start + 1}: no line {END!r} follows")
            continue
        if f"python3 tests/coverage.py {marker[1]}" not in lines:
            wrong.append(f"line {start + 1}: no line \"python3 tests/coverage.py {marker[1]}\" shows the command")
        args = parse_args(shlex.split(marker[1]))
        made = "\n\n".join(markdown(table) for table in tables(args.first, args.runs, jobs)).splitlines()
        header = None
        for k, (want, got) in enumerate(zip_longest(made, lines[start + 1:end]), start=start + 2):
            if want and want.startswith("|") and (k == start + 2 or not made[k - start - 3]):
                header = cells(want)
            checked += want is not None and want.startswith("|") and "---" not in want
            if want != got:
                wrong += differences(k, header, want, got)
    if not checked:
        wrong.append(f"no tables between \"<!-- coverage.py ARGS -->\" and {END!r}")
    for message in wrong:
        print(f"coverage.py: {readme} {message}", file=sys.stderr)
    if not wrong:
        print(f"coverage.py: the {checked} rows of tables in {readme} are what the script makes")
    return not wrong


def main():
    args = parse_args(sys.argv[1:])
    if args.check:
        sys.exit(not check(args.check, args.jobs))
    print("\n\n".join(markdown(table) for table in tables(args.first, args.runs, args.jobs)))


if __name__ == "__main__":
    main()
