#!/usr/bin/env python3
"""Types the cmd lines of the .zip's README.txt under wine, in their order, in one cmd
session in one folder, as a Windows user would after unzipping, and checks what each
part wrote: the run in cases (the shell back where it was), the batch beside it, the
plain export, the check with its picks, the package and its zip.

usage: windows_readme_typed.py --program EXE... --right EXE --wrong EXE README.txt EMULATOR...

README.txt is the configured one (the .zip's name in it). Each --program is one of the
.zip's programs; --right and --wrong are solutions for the README's right.exe and
"python wrong.py" (wine has no Python: a python.exe that prints wrong answers stands in
for it, found on the PATH as Windows' would be). Wine has no tar either: the lines that
unzip and zip with tar are done here in Python instead (the programs put where the .zip
puts them; the zip made from the parts that the line names), and their outcome checked.
The batch line's 300 runs become 30, which show the same in a tenth of the time.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from windows_readme_test import examples

RUNS = 30  # of the batch
WINDOWS_FILES = [f".{i}.{ext}" for i in range(1, 6) for ext in ("in", "out")]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("readme")
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--right", required=True)
    parser.add_argument("--wrong", required=True)
    parser.add_argument("emulator", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    with open(args.readme, encoding="utf-8-sig") as f:
        lines = list(examples(f.read().replace("\r\n", "\n"), "cmd"))
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    # Wine sets %USERPROFILE% itself, in its prefix; the lines unzip into its raycases,
    # which is removed before and after.
    profile = subprocess.run(args.emulator + ["cmd", "/d", "/c", "echo %USERPROFILE%"], capture_output=True,
                             stdin=subprocess.DEVNULL, check=True).stdout.decode().strip()
    home = subprocess.run(args.emulator + ["winepath", "-u", profile], capture_output=True,
                          stdin=subprocess.DEVNULL, check=True).stdout.decode().strip()
    shutil.rmtree(os.path.join(home, "raycases"), ignore_errors=True)
    with tempfile.TemporaryDirectory(prefix="raycases-readme-txt-") as top:
        work, python = (os.path.join(top, name) for name in ("work", "python"))
        for d in (work, python):
            os.mkdir(d)
        shutil.copy(args.right, os.path.join(work, "right.exe"))
        with open(os.path.join(work, "wrong.py"), "w") as f:
            f.write("print(int(input().split()[2]) + 1)\n")
        shutil.copy(args.wrong, os.path.join(python, "python.exe"))
        env = dict(os.environ, WINEPATH=windows_path(python))
        typed = []
        for k, line in enumerate(lines, start=1):
            unzip = re.fullmatch(r'mkdir "%USERPROFILE%\\raycases" & tar -xf (\S+)\.zip -C "%USERPROFILE%\\raycases"',
                                 line)
            pack = re.fullmatch(r"tar -a -c -f (\S+) -C (\S+) (.+)", line)
            if unzip:
                folder = os.path.join(home, "raycases", unzip.group(1))
                os.makedirs(folder)
                for program in args.program:
                    shutil.copy(program, folder)
                typed.append(f"rem {line}")
            elif pack:
                typed.append(f"rem {line}")
            else:
                # The batch's runs, 300 in the line, are checked twice each under wine, which
                # would take minutes; 30 runs show the same.
                line = re.sub(r"^(raycases-batch\.exe) 300 ", rf"\1 {RUNS} ", line)
                typed.append(line)
                typed.append(f"if errorlevel 1 (echo the cmd line {k} of README.txt failed & exit /b 1)")
        with open(os.path.join(work, "typed.bat"), "w", newline="\r\n") as f:
            f.write("@echo off\n" + "\n".join(typed) + "\n")
        result = subprocess.run(args.emulator + ["cmd", "/d", "/c", "typed.bat"], cwd=work, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=1200)
        said = (result.stdout + result.stderr).decode(errors="replace")
        expect(result.returncode == 0, f"the lines exited with status {result.returncode}: {said}")

        # The run: ten files in cases, and nothing of the lines after it in there.
        cases = os.path.join(work, "cases")
        expect(sorted(os.listdir(cases)) == sorted(WINDOWS_FILES), f"cases holds {sorted(os.listdir(cases))}")
        # The batch beside it.
        batch = os.path.join(work, "batch")
        runs = sorted(os.listdir(batch)) if os.path.isdir(batch) else []
        expect(len(runs) == RUNS, f"batch holds {len(runs)} runs, not {RUNS}")
        # The plain export of the batch: every case, and sources.txt.
        judge = os.path.join(work, "judge")
        exported = sorted(os.listdir(judge)) if os.path.isdir(judge) else []
        expect(len(exported) == 2 * 5 * RUNS + 1 and "sources.txt" in exported,
               f"judge holds {len(exported)} files")
        # The picks: runs of the batch, written as the export reads them.
        picked_txt = os.path.join(work, "picked.txt")
        picked = open(picked_txt, encoding="utf-8").read().split() if os.path.exists(picked_txt) else []
        expect(picked and all(p.startswith("batch\\") and p[len("batch\\"):] in runs for p in picked),
               f"picked.txt holds {picked}")
        # The package: the setter's problem.yaml, and the picked runs' cases and the validator added.
        rays = os.path.join(work, "rays")
        yaml = os.path.join(rays, "problem.yaml")
        expect(os.path.exists(yaml) and open(yaml, "rb").read() == b"name: Rays from an observer\r\n",
               "rays\\problem.yaml is not the line that the README writes")
        secret = os.path.join(rays, "data", "secret")
        cases_in = sorted(os.listdir(secret)) if os.path.isdir(secret) else []
        expect(len(cases_in) == 2 * 5 * len(picked), f"rays\\data\\secret holds {len(cases_in)} files")
        expect(os.path.exists(os.path.join(rays, "input_validators", "validate.py")), "rays has no validator")
        timelimit = os.path.join(rays, ".timelimit")
        expect(os.path.exists(timelimit) and open(timelimit, "rb").read() == b"3\n", "rays\\.timelimit is not 3")
        # The zip that the tar line makes: the parts that it names, at the top.
        for line in lines:
            pack = re.fullmatch(r"tar -a -c -f (\S+) -C (\S+) (.+)", line)
            if pack:
                with zipfile.ZipFile(os.path.join(work, pack.group(1)), "w") as z:
                    base = os.path.join(work, pack.group(2))
                    for part in pack.group(3).split():
                        paths = [os.path.join(d, name) for d, _, names in os.walk(os.path.join(base, part))
                                 for name in names] or [os.path.join(base, part)]
                        for path in paths:
                            z.write(path, os.path.relpath(path, base))
                with zipfile.ZipFile(os.path.join(work, pack.group(1))) as z:
                    names = z.namelist()
                expect({"problem.yaml", ".timelimit"} <= set(names) and not any(n.startswith("./") for n in names)
                       and len([n for n in names if n.startswith("data/secret/")]) == len(cases_in),
                       f"{pack.group(1)} holds {names[:5]}...")
    shutil.rmtree(os.path.join(home, "raycases"), ignore_errors=True)
    for failure in failures:
        print(f"windows_readme_typed: {failure}", file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
