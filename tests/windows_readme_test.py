#!/usr/bin/env python3
"""Checks that the .zip's README for Windows users (packaging/README-windows.txt.in) is in
step with README.md: it names the programs that README.md's .zip section names, its lines
that unzip and run them are README.md's (the .zip's name aside), its messages and judge
layouts are README.md's, and it says nothing that only Linux has.

usage: windows_readme_test.py README.md README-windows.txt.in
"""
import re
import sys

FOLDER = re.compile(r"@CPACK_PACKAGE_FILE_NAME@|raycases-[\w.*-]*windows-x86_64[\w-]*")
LINUX_ONLY = re.compile(r"\b(apt|apt-get|dpkg|faketime|bash|sudo|wine)\b|/usr/|~/")


def section(text, heading):
    """The lines of a Markdown section, up to the next heading of its level or above."""
    lines = text.splitlines()
    start = lines.index(heading) + 1
    level = heading.split()[0]
    end = next((k for k in range(start, len(lines))
                if re.match(rf"#{{1,{len(level)}}} ", lines[k])), len(lines))
    return "\n".join(lines[start:end])


def programs(text):
    return set(re.findall(r"\b[a-z][\w-]*\.exe\b", text))


def folders(text):
    """The commands that unzip the .zip and the paths of its folder, the .zip's name as FOLDER."""
    return {FOLDER.sub("FOLDER", found) for found in
            re.findall(r"Expand-Archive [^\r\n`]*|\$HOME\\raycases\\[^\\\s`\"]*\\", text)}


def problems(readme, windows):
    zip_section = section(readme, "### On Windows, from the .zip")
    if programs(windows) != programs(zip_section):
        yield (f"it names the programs {sorted(programs(windows))}, README.md's .zip section "
               f"{sorted(programs(zip_section))}")
    for line in sorted(folders(windows) - folders(zip_section)):
        yield f"README.md's .zip section has no {line!r} (the .zip's name as FOLDER)"
    for line in windows.splitlines():
        message = line.strip()
        if re.match(r"raycases(-\w+)?: ", message) and message not in readme:
            yield f"README.md has no message {message!r}"
    layouts = section(readme, "## Into a judge's layout")
    for layout in re.findall(r"^- (\w+): OUT", windows, re.M):
        if f"| `{layout}` |" not in layouts:
            yield f"README.md's judge layouts have no {layout}"
    for k, line in enumerate(windows.splitlines(), start=1):
        if LINUX_ONLY.search(line):
            yield f"line {k} is for Linux alone: {line.strip()!r}"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    with open(sys.argv[1], encoding="utf-8") as f:
        readme = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        windows = f.read()
    found = list(problems(readme, windows))
    for problem in found:
        print(f"{sys.argv[2]}: {problem}", file=sys.stderr)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
