// raycases: writes five test cases into the current directory. Case i is the
// input file .i.in, holding the observer "0 0 N" and N random points
// (50 <= N <= 100, coordinates 1 to 100), one "x y" per line, and the answer
// file .i.out, holding without a line end the largest number of those points
// that lie on one ray from the observer. Runs started in the same second
// write the same files. On a failed open, write or close (on Windows: open or
// write, and the last file's close) it names the file on standard error and
// exits with status 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/case_format.h"
#include "core/direction.h"

static char infile[16];  // name of the file standard output is on

[[noreturn]] static void fail(const char *what)
{
    (void)std::fprintf(stderr, "raycases: cannot %s %s: %s\n", what, infile, std::strerror(errno));
    std::exit(1);
}

// Fails unless everything written so far reached the file. The error
// indicator is checked too: with Windows' C runtime a failed write can leave
// the results of printf and fflush clean and show only there.
static void flush_case_file()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) fail("write");
}

// Checks a printf that ended a line, and flushes the line.
static void flushed(int rc)
{
    if (rc < 0) fail("write");
    flush_case_file();
}

// Fails unless the case file that standard output is on closes cleanly. The
// reopen closes it too, but drops any error; a file system that reports write
// errors only at close (NFS with quotas, FUSE) reports them at the close of
// any descriptor of the file, so a duplicate is closed here first. Windows
// has no such close: closing a duplicate handle reaches no file system while
// the original is open, and committing each file (FlushFileBuffers) would
// cost a run a disk flush per file; there the errors are those that writing
// reports, and the last file's close below.
static void close_case_file()
{
    flush_case_file();
#ifndef _WIN32
    int copy = dup(fileno(stdout));
    if (copy < 0 || close(copy) != 0) fail("write");
#endif
}

// Puts standard output onto the file named by fmt and the case number i.
static void open_case_file(const char *fmt, int i)
{
    if (infile[0] != '\0') close_case_file();
    (void)std::snprintf(infile, sizeof infile, fmt, i);  // the longest name, .5.out, fits
    if (std::freopen(infile, "w", stdout) == nullptr) fail("open");
}

int main()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 1; i <= 5; i++) {
        start_case();
        int x0 = OBSERVER;
        int y0 = OBSERVER;
        open_case_file(".%d.in", i);
        int n = std::rand() % (POINTS_MAX - POINTS_MIN + 1) + POINTS_MIN;
        flushed(std::printf("%d %d %d\n", x0, y0, n));
        for (int k = 0; k < n; k++) {
            int x = std::rand() % (COORDINATE_MAX - COORDINATE_MIN + 1) + COORDINATE_MIN;
            int y = std::rand() % (COORDINATE_MAX - COORDINATE_MIN + 1) + COORDINATE_MIN;
            flushed(std::printf("%d %d\n", x, y));
            count_offset(x - x0, y - y0);
        }
        open_case_file(".%d.out", i);
        if (std::printf("%d", best) < 0) fail("write");
    }
    flush_case_file();
    if (std::fclose(stdout) != 0) fail("write");
    return 0;
}
