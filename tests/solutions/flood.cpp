// A solution that prints without end.
#include <cstdio>

int main()
{
    static char line[4096];
    for (char &c : line) c = '1';
    for (;;)
        if (std::fwrite(line, 1, sizeof line, stdout) != sizeof line) return 1;
}
