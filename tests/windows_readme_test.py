#!/usr/bin/env python3
"""Checks that the .zip's README for Windows users (packaging/README-windows.txt.in) is in
step with README.md: it names every program that the .zip holds (README.md's .zip section's
among them), each in an example, its lines that unzip and run them are README.md's (the
.zip's name aside), its messages and judge layouts are README.md's, its examples for cmd
and for PowerShell are each in that shell's syntax, it zips an export, and it says nothing
that only Linux has.

usage: windows_readme_test.py README.md README-windows.txt.in
"""
import re
import sys

FOLDER = re.compile(r"@CPACK_PACKAGE_FILE_NAME@|raycases-[\w.*-]*windows-x86_64[\w-]*")
# The programs that the .zip holds.
PROGRAMS = {"raycases.exe", "raycases-batch.exe", "raycases-export.exe", "raycases-check.exe"}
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
    return set(re.findall(r"\braycases[\w-]*\.exe\b", text))


def examples(text, shell):
    """The indented lines of the blocks after a line that ends "In SHELL:" or "In SHELL, with
    ...:" (or "In PowerShell and in cmd alike:"), in their order."""
    lines = text.splitlines()
    for k, line in enumerate(lines):
        if re.search(rf"\b[Ii]n ({shell}(, [^:]*)?|PowerShell and in cmd alike):$", line):
            for example in lines[k + 1:]:
                if example and not example.startswith("    ") and example.strip() != "":
                    break
                if example.startswith("    "):
                    yield example.strip()


def folders(text):
    """The commands that unzip the .zip and the paths of its folder, the .zip's name as FOLDER."""
    return {FOLDER.sub("FOLDER", found) for found in
            re.findall(r"Expand-Archive [^\r\n`]*|\$HOME\\raycases\\[^\\\s`\"]*\\", text)}


def problems(readme, windows):
    zip_section = section(readme, "### On Windows, from the .zip")
    if programs(windows) != PROGRAMS:
        yield f"it names the programs {sorted(programs(windows))}, the .zip holds {sorted(PROGRAMS)}"
    if not programs(zip_section) <= PROGRAMS:
        yield f"README.md's .zip section names {sorted(programs(zip_section) - PROGRAMS)}, not in the .zip"
    cmd, powershell = list(examples(windows, "cmd")), list(examples(windows, "PowerShell"))
    for shell, lines in (("cmd", cmd), ("PowerShell", powershell)):
        for program in sorted(PROGRAMS):
            if not any(program in line for line in lines):
                yield f"no {shell} example runs {program}"
        if not any(line.startswith("tar -a -c -f ") for line in lines):
            yield f"no {shell} example zips an export with tar"
    for line in cmd:
        if "$" in line or ";" in line.split("=")[0]:
            yield f"a cmd example is PowerShell's: {line!r}"
    for line in powershell:
        if re.search(r"%\w+%|&&|%~", line):
            yield f"a PowerShell example is cmd's: {line!r}"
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
