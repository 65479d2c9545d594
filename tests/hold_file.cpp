// Holds FILE open with no sharing, as an editor or a virus scanner may
// hold it on Windows, until its standard input ends; says "held" once it
// does.
//
//   hold_file FILE
#include <cstdio>

#include <windows.h>

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    HANDLE file =
        CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    if (std::puts("held") < 0 || std::fflush(stdout) != 0) return 1;
    while (std::getchar() != EOF) {
    }
    return CloseHandle(file) != 0 ? 0 : 1;
}
