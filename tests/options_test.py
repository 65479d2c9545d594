#!/usr/bin/env python3
"""The companions' one option convention, tested from outside on each program: every
option that its --help lists is the one that its man page lists (with the same value
name), the program takes it in each form (--name VALUE, --name=VALUE, -x VALUE, -xVALUE),
and the usage errors, --help, --version and "--" are alike in all.

usage: options_test.py --program MAN_PAGE=STATUS=PROGRAM ... [EMULATOR...]
MAN_PAGE is the program's man page source, STATUS the exit status of its usage errors,
PROGRAM the program, run through the EMULATOR words (wine) where they are given.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

PROGRAMS = []  # (name, man page, usage status, command)


def help_options(text):
    """{option: value name or None} of a --help text's option lines ("  -j, --jobs N  ...")."""
    found = {}
    for line in text.splitlines():
        m = re.match(r"  (?:(-[a-z]), )?(--[a-z-]+)(?:[ =]([A-Z]+))?(?:\s|$)", line)
        if m:
            found[m.group(2)] = (m.group(1), m.group(3))
    return found


def man_options(path):
    """The same of a man page source: the .TP entries of its OPTIONS section."""
    found = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    section = None
    for before, line in zip(lines, lines[1:]):
        if line.startswith(".SH"):
            section = line[4:].strip()
        if section != "OPTIONS" or before != ".TP":
            continue
        words = re.sub(r"\\f[BIR]|\"|,", " ", line.replace("\\-", "-")).split()[1:]
        letter = next((w for w in words if re.fullmatch(r"-[a-z]", w)), None)
        name = next((w.rstrip("=") for w in words if w.startswith("--") and w != "--"), None)
        value = next((w for w in words if re.fullmatch(r"[A-Z]+", w)), None)
        if name:
            found[name] = (letter, value)
    return found


class Convention(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="raycases-options-")
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def run_program(self, command, args):
        result = subprocess.run(command + args, cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        return result.returncode, result.stdout.replace(b"\r\n", b"\n").decode(), \
            result.stderr.replace(b"\r\n", b"\n").decode()

    def help_of(self, command):
        status, out, err = self.run_program(command, ["--help"])
        self.assertEqual((status, err), (0, ""))
        return out

    def test_help_and_man_page_list_the_same_options(self):
        for name, man, _, command in PROGRAMS:
            with self.subTest(program=name):
                listed = help_options(self.help_of(command))
                self.assertIn("--help", listed)
                self.assertIn("--version", listed)
                self.assertEqual(listed, man_options(man))

    def test_each_option_is_taken_in_each_form(self):
        for name, _, _, command in PROGRAMS:
            text = self.help_of(command)
            for option, (letter, value) in help_options(text).items():
                if option in ("--help", "--version"):
                    continue
                forms = [[option, "1"], [option + "=1"]] if value else [[option]]
                if letter:
                    forms += [[letter, "1"], [letter + "1"]] if value else [[letter]]
                for form in forms:
                    with self.subTest(program=name, form=form):
                        # Taken, then --help answers: an option the parser lacks would fail.
                        self.assertEqual(self.run_program(command, form + ["--help"]), (0, text, ""))

    def test_usage_errors_are_alike(self):
        for name, _, status, command in PROGRAMS:
            options = help_options(self.help_of(command))
            usage = f"; usage: {name} "
            flag = next(o for o, (_, v) in options.items() if v is None and o not in ("--help", "--version"))
            option, (_, value) = next((o, lv) for o, lv in options.items() if lv[1])
            rows = [
                (["--no-such-option"], f"{name}: unknown option --no-such-option{usage}"),
                (["-Z"], f"{name}: unknown option -Z{usage}"),
                ([flag + "=1"], f"{name}: {flag} takes no value{usage}"),
                ([option], f"{name}: {option} needs its {value}{usage}"),
            ]
            for args, says in rows:
                with self.subTest(program=name, args=args):
                    got, out, err = self.run_program(command, args)
                    self.assertEqual((got, out), (status, ""))
                    self.assertTrue(err.startswith(says), err)
                    self.assertEqual(err.count("\n"), 1, err)

    def test_help_version_and_the_end_of_options(self):
        for name, _, status, command in PROGRAMS:
            with self.subTest(program=name):
                text = self.help_of(command)
                self.assertEqual(self.run_program(command, ["-h"]), (0, text, ""))
                self.assertEqual(self.run_program(command, ["an-operand", "--help"]), (0, text, ""))
                got, out, err = self.run_program(command, ["--version"])
                self.assertEqual((got, err), (0, ""))
                self.assertRegex(out, rf"^{name} \d+\.\d+\.\d+\n$")
                # After "--", --help is an operand: no help, and a usage error or a missing place.
                got, out, err = self.run_program(command, ["--", "--help"])
                self.assertEqual((got, out), (status, ""))
                self.assertTrue(err.startswith(f"{name}: "), err)

    def test_a_quoted_folder_that_ends_in_a_backslash_ends_its_argument(self):
        """cmd hands a program its line as typed, and the C runtime reads "X\\" rest as one
        argument (its \\" a quote): every word after such a folder is still read, and no
        word past the last, however the C runtime's count differs."""
        windows = [(name, status, command) for name, _, status, command in PROGRAMS if command[-1].endswith(".exe")]
        if not windows:
            self.skipTest("cmd's quoted folders are Windows'")
        for name, status, command in windows:
            emulator, program = command[:-1], "Z:" + os.path.abspath(command[-1]).replace("/", "\\")
            unknown = f"{name}: unknown option --no-such-option; usage: {name} "
            rows = [  # the words after the program, what it prints on standard output, and on standard error
                (r'"a\" --version', (0, f"{name} "), ""),
                (r'"a\" "b c d" --no-such-option', (status, ""), unknown),  # the C runtime reads 3 words, not 3
                (r'"work\cases\" "my cases & co\run 1" --no-such-option', (status, ""), unknown),  # 5, not 3
                (r'"C:\a b\" "x\" --no-such-option', (status, ""), unknown),  # 2, not 3
            ]
            for words, (want_status, out_start), err_start in rows:
                with self.subTest(program=name, words=words):
                    with open(os.path.join(self.dir, "typed.bat"), "w", newline="\r\n") as f:
                        f.write(f'@"{program}" {words}\n')
                    got, out, err = self.run_program(emulator + ["cmd", "/d", "/c", "typed.bat"], [])
                    self.assertEqual(got, want_status, err)
                    self.assertTrue(out.startswith(out_start) and err.startswith(err_start), (out, err))
                    self.assertEqual(err.count("\n"), 1 if err_start else 0, err)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", required=True, metavar="MAN_PAGE=STATUS=PROGRAM")
    parser.add_argument("emulator", nargs="*")
    args, rest = parser.parse_known_args()
    for given in args.program:
        man, status, program = given.split("=", 2)
        name = os.path.basename(program)
        name = name[:-4] if name.endswith(".exe") else name
        PROGRAMS.append((name, man, int(status), args.emulator + [program]))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
