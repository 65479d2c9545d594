// Test-only library, preloaded into raycases (LD_PRELOAD) so that a test chooses
// every draw: rand returns, in turn, the numbers in the file that RAYCASES_DRAWS
// names (whitespace-separated, 0 to RAND_MAX), and srand does nothing. A run
// that draws past the end of the list, or ends with draws left over, says so
// on standard error and exits with status 99.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace {

long draws[4096];
int count = -1;  // -1 until the file is read
int taken;

[[noreturn]] void die(const char *why)
{
    (void)std::fprintf(stderr, "scripted rand: %s (%d of %d draws taken)\n", why, taken, count);
    _exit(99);
}

void load()
{
    const char *path = std::getenv("RAYCASES_DRAWS");
    if (path == nullptr) die("RAYCASES_DRAWS is not set");
    std::ifstream in(path);
    if (!in) die("cannot read the file that RAYCASES_DRAWS names");
    count = 0;
    long d = 0;
    while (in >> d) {
        if (count == static_cast<int>(sizeof draws / sizeof draws[0])) die("too many draws");
        if (d < 0 || d > RAND_MAX) die("a draw out of range");
        draws[count++] = d;
    }
    if (!in.eof()) die("the file that RAYCASES_DRAWS names holds something other than numbers");
}

// Runs at exit, after raycases has closed its files.
__attribute__((destructor)) void all_taken()
{
    if (count < 0) load();
    if (taken != count) die("draws left over");
}

}  // namespace

extern "C" void srand(unsigned /*seed*/) {}

extern "C" int rand()
{
    if (count < 0) load();
    if (taken == count) die("raycases drew past the end of the list");
    return static_cast<int>(draws[taken++]);
}
