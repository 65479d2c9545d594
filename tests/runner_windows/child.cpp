// The runner's hostile solutions on Windows, one per first argument: echo
// (its input back), flood (output without end), hog (memory without end),
// spin, sleep, leave (a process left behind, its id printed), parent (the
// name of the program that started it), fault (an access violation), exit
// N, litter (files, a read-only one and a folder left in its directory, whose
// path it prints), complain (four lines on standard error, then exit 1),
// shout (4 MiB on standard error, then "ok"), and args: its arguments as
// utf8_arguments (--cmd's value a command) and path_argument give them, as
// many as the count that it gives, then as the C runtime gives them, each on
// a line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <tlhelp32.h>

#include "platform/files.h"

void fail(const char *message)
{
    std::fprintf(stderr, "runner_child: %s\n", message);
    std::exit(2);
}

static int echo()
{
    char buffer[4096];
    (void)_setmode(_fileno(stdin), _O_BINARY);
    (void)_setmode(_fileno(stdout), _O_BINARY);
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
        if (std::fwrite(buffer, 1, got, stdout) != got) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}

static int flood()
{
    static char line[4096];
    std::memset(line, '7', sizeof line);
    for (;;)
        if (std::fwrite(line, 1, sizeof line, stdout) != sizeof line) return 1;
}

static int hog()
{
    for (size_t total = 0; total < (size_t{4} << 30); total += 1 << 20) {
        auto *block = static_cast<char *>(std::malloc(1 << 20));
        if (block == nullptr) return 1;
        std::memset(block, 1, 1 << 20);
    }
    return 0;
}

// Starts itself with "sleep", which inherits its output, and prints its id.
static int leave()
{
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 1;
    wchar_t line[MAX_PATH + 16];
    (void)_snwprintf(line, MAX_PATH + 16, L"\"%ls\" sleep", self);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return 1;
    std::printf("%lu\n", info.dwProcessId);
    return 0;
}

static int parent()
{
    DWORD self = GetCurrentProcessId();
    DWORD parent_id = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == self) parent_id = entry.th32ParentProcessID;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == parent_id) std::printf("%s\n", entry.szExeFile);
    return 0;
}

static int args(int argc, char **argv)
{
    static const char *const commands[] = {"--cmd", nullptr};
    int count = argc;
    char **utf8 = utf8_arguments(count, argv, commands);
    for (int k = 2; k < count; k++) std::printf("[%s]", path_argument(utf8[k]));
    std::printf(utf8[count] == nullptr ? "\n" : " and more past the count\n");
    for (int k = 2; k < argc; k++) std::printf("[%s]", argv[k]);
    std::printf("\n");
    return 0;
}

static int complain()
{
    return std::fputs("a\nb\nc\nd\n", stderr) < 0 ? 2 : 1;
}

static int shout()
{
    static char line[4096];
    std::memset(line, 'e', sizeof line);
    for (int k = 0; k < (4 << 20) / static_cast<int>(sizeof line); k++)
        if (std::fwrite(line, 1, sizeof line, stderr) != sizeof line) return 1;
    return std::printf("ok") > 0 ? 0 : 1;
}

// Leaves files and a folder in the current directory, and prints its path.
static int litter()
{
    char dir[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(MAX_PATH, dir);
    if (length == 0 || length >= MAX_PATH || !CreateDirectoryA("folder", nullptr)) return 1;
    for (const char *name : {"scratch", "folder\\inside", "read-only"}) {
        std::FILE *file = std::fopen(name, "w");
        if (file == nullptr || std::fputs("left\n", file) < 0 || std::fclose(file) != 0) return 1;
    }
    if (!SetFileAttributesA("read-only", FILE_ATTRIBUTE_READONLY)) return 1;
    return std::printf("%s", dir) > 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "echo") == 0) return echo();
    if (std::strcmp(mode, "flood") == 0) return flood();
    if (std::strcmp(mode, "hog") == 0) return hog();
    if (std::strcmp(mode, "args") == 0) return args(argc, argv);
    if (std::strcmp(mode, "leave") == 0) return leave();
    if (std::strcmp(mode, "litter") == 0) return litter();
    if (std::strcmp(mode, "complain") == 0) return complain();
    if (std::strcmp(mode, "shout") == 0) return shout();
    if (std::strcmp(mode, "parent") == 0) return parent();
    if (std::strcmp(mode, "sleep") == 0) Sleep(INFINITE);
    if (std::strcmp(mode, "fault") == 0) *static_cast<volatile int *>(nullptr) = 1;
    if (std::strcmp(mode, "exit") == 0 && argc > 2) return std::atoi(argv[2]);
    for (volatile unsigned spins = 0; std::strcmp(mode, "spin") == 0;) spins = spins + 1;
    return 100;
}
