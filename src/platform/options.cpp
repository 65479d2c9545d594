// The companions' option convention: see options.h.
#include "platform/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

// Prints text on standard output and exits 0; fails where it cannot.
[[noreturn]] static void answer(const char *text)
{
    if (print(stdout, "%s", text) < 0 || std::fflush(stdout) != 0)
        failf("cannot write the standard output: %s", error_text(errno));
    std::exit(0);
}

// The option that arg names, by its long name ("--name" or "--name=...") or
// its letter ("-x" or "-x..."); its index, and where its value starts in
// arg (nullptr where arg holds none); or -1.
static int find(const command_line &cl, char *arg, char *&inline_value)
{
    for (int i = 0; cl.options[i].name != nullptr; i++) {
        const option_spec &o = cl.options[i];
        size_t length = std::strlen(o.name);
        if (std::strncmp(arg, o.name, length) == 0 && (arg[length] == '\0' || arg[length] == '=')) {
            inline_value = arg[length] == '=' ? arg + length + 1 : nullptr;
            return i;
        }
        if (o.letter != 0 && arg[1] == o.letter && arg[0] == '-' && (arg[2] == '\0' || o.value != nullptr)) {
            inline_value = arg[2] != '\0' ? arg + 2 : nullptr;
            return i;
        }
    }
    return -1;
}

int next_argument(command_line &cl, char *&value)
{
    if (cl.next >= cl.argc) return NO_MORE;
    char *arg = cl.argv[cl.next++];
    value = arg;
    if (cl.operands_only || arg[0] != '-' || arg[1] == '\0') return OPERAND;
    if (std::strcmp(arg, "--") == 0) {
        cl.operands_only = true;
        return next_argument(cl, value);
    }
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) answer(cl.help);
    if (std::strcmp(arg, "--version") == 0) answer(cl.version);
    char *inline_value = nullptr;
    int i = find(cl, arg, inline_value);
    if (i < 0) failf("unknown option %s; %s", arg, cl.usage);
    const option_spec &o = cl.options[i];
    if (o.value == nullptr) {
        if (inline_value != nullptr) failf("%s takes no value; %s", o.name, cl.usage);
        value = nullptr;
    } else if (inline_value != nullptr) {
        value = inline_value;
    } else if (cl.next < cl.argc) {
        value = cl.argv[cl.next++];
    } else {
        const char letter[] = {'-', o.letter, '\0'};  // the name as it was given
        failf("%s needs its %s; %s", arg[1] == '-' ? o.name : letter, o.value, cl.usage);
    }
    return i;
}
