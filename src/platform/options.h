// The options of raycases' companion programs, one convention for all:
// options stand anywhere before "--", after which every argument is an
// operand; "--name VALUE" and "--name=VALUE", and where an option has a
// letter "-x VALUE" and "-xVALUE"; -h and --help print the help, --version
// the version, and exit 0. A usage error fails (files.h) with one line:
// "unknown option -x; USAGE", "--name needs its VALUE; USAGE",
// "--name takes no value; USAGE". A lone "-" is an operand.
#pragma once

// One option: its long name ("--jobs"), its letter ('j') or 0, and the name
// of its value in the help and the messages ("N"), or nullptr for a flag.
struct option_spec {
    const char *name;
    char letter;
    const char *value;
};

// A program's command line and what it says about itself, read an argument
// at a time by next_argument.
struct command_line {
    int argc;
    char **argv;
    const option_spec *options;  // ended by one whose name is nullptr
    const char *usage;           // "usage: PROGRAM ...", at the end of every usage error
    const char *help;            // -h's and --help's text
    const char *version;         // --version's: "PROGRAM VERSION\n"
    int next;                    // the index of the argument read next: 1 at the start
    bool operands_only;          // after "--"
};

enum { OPERAND = -1, NO_MORE = -2 };

// Reads the next argument: the index of its option in cl.options, with its
// value in value (nullptr for a flag); or OPERAND, the argument in value;
// or NO_MORE. Answers -h, --help and --version itself and exits; fails on
// a usage error.
int next_argument(command_line &cl, char *&value);
