#!/usr/bin/env python3
"""Prints what the cases of a range of seconds cover, on Linux and on Windows, as the
tables of the README's "What the cases cover": the share of each answer and the largest
answer, the share of cases of N = 50 and N = 100, and the share of runs whose five answers
are all 2.

usage: coverage.py [--first SECOND] [--runs COUNT] [--jobs JOBS]
       coverage.py --check README.md [--jobs JOBS]
--check finds each line "python3 tests/coverage.py ..." in the README's code blocks that
tables follow, prints those tables anew for its seconds, and fails naming every cell of the
README that differs from them.
"""
import argparse
import re
import shlex
import sys
from collections import Counter
from functools import partial

from casemodel import PLATFORMS, cases_of_second, largest_ray, over_seconds

ANSWER_COLUMNS = ["1", "2", "3", "4", "5 or more"]


def chunk_figures(platform, span):
    """The answers, the point counts and the runs whose answers are all 2, of a span of seconds."""
    answers, point_counts, all_two = Counter(), Counter(), 0
    for second in range(*span):
        cases = cases_of_second(second, platform)
        run = [largest_ray(points) for points in cases]
        answers.update(run)
        point_counts.update(len(points) for points in cases)
        all_two += run == [2] * 5
    return answers, point_counts, all_two


def percent(part, whole):
    return f"{100 * part / whole:.1f}%"


def tables(first, runs, jobs):
    """The two tables, each a list of rows (lists of cells), the header first."""
    answer_table = [["answer"] + ANSWER_COLUMNS + ["largest"]]
    run_table = [["platform", "cases of N = 50", "cases of N = 100", "runs whose answers are all 2"]]
    for platform in PLATFORMS:
        answers, point_counts, all_two = Counter(), Counter(), 0
        for a, n, two in over_seconds(partial(chunk_figures, platform), first, runs, jobs):
            answers += a
            point_counts += n
            all_two += two
        cases = 5 * runs
        name = platform.capitalize()
        answer_table.append([name] + [percent(answers[int(c)], cases) for c in ANSWER_COLUMNS[:4]]
                            + [percent(sum(k for a, k in answers.items() if a >= 5), cases), str(max(answers))])
        run_table.append([name, percent(point_counts[50], cases), percent(point_counts[100], cases),
                          percent(all_two, runs)])
    return [answer_table, run_table]


def markdown(table):
    lines = ["| " + " | ".join(table[0]) + " |", "|" + "---|" * len(table[0])]
    return "\n".join(lines + ["| " + " | ".join(row) + " |" for row in table[1:]])


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--first", type=int, default=1700000000, help="the first second")
    parser.add_argument("--runs", type=int, default=4000, help="how many seconds, one run each")
    parser.add_argument("--jobs", type=int, help="processes (default: one per core)")
    parser.add_argument("--check", metavar="README", help="check the README's tables")
    return parser.parse_args(argv)


def readme_tables(lines, start):
    """The tables from line `start` up to the next code block or heading: for each, its
    header and its rows by their first cell, with the line number of each row."""
    found, table = [], None
    for number in range(start, len(lines)):
        line = lines[number]
        if line.startswith(("```", "#")):
            break
        if not line.startswith("|"):
            table = None
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if table is None:
            table = {"header": cells, "rows": {}, "line": number + 1}
            found.append(table)
        elif not set(line) <= set("|-: "):
            table["rows"][cells[0]] = (cells, number + 1)
    return found


def check(readme, jobs):
    with open(readme, encoding="utf-8") as f:
        lines = f.read().splitlines()
    wrong, checked, fence = [], 0, False
    for number, line in enumerate(lines):
        if line.startswith("```"):
            fence = not fence
            continue
        if not (fence and line.startswith("python3 tests/coverage.py")):
            continue
        block_end = next(k for k in range(number, len(lines)) if lines[k].startswith("```"))
        stated = readme_tables(lines, block_end + 1)
        if not stated:
            continue
        args = parse_args(shlex.split(line)[2:])
        made = tables(args.first, args.runs, jobs)
        for table in made:
            header = table[0]
            match = [t for t in stated if t["header"] == header]
            if not match:
                wrong.append(f"{readme} line {number + 1}: no table headed {' | '.join(header)} follows")
                continue
            for row in table[1:]:
                cells, at = match[0]["rows"].get(row[0], (None, match[0]["line"]))
                if cells is None:
                    wrong.append(f"{readme} line {at}: the table has no row {row[0]}")
                    continue
                for column, want, got in zip(header[1:], row[1:], cells[1:] + [""] * len(row)):
                    checked += 1
                    if want != got:
                        figure = f"answer {column}" if header[0] == "answer" else column
                        wrong.append(f"{readme} line {at}: {figure}, {row[0]}: "
                                     f"the README says {got or 'nothing'}, the script gives {want}")
            for name, (cells, at) in match[0]["rows"].items():
                if name not in [row[0] for row in table]:
                    wrong.append(f"{readme} line {at}: the row {name} is not one that the script makes")
    if not checked:
        wrong.append(f"{readme}: no figures follow a line \"python3 tests/coverage.py ...\" in a code block")
    for message in wrong:
        print(f"coverage.py: {message}", file=sys.stderr)
    if not wrong:
        print(f"coverage.py: the {checked} figures of {readme} are what the script gives")
    return not wrong


def main():
    args = parse_args(sys.argv[1:])
    if args.check:
        sys.exit(not check(args.check, args.jobs))
    print("\n\n".join(markdown(table) for table in tables(args.first, args.runs, args.jobs)))


if __name__ == "__main__":
    main()
