// A right solution that keeps its case in a scratch file of a fixed name,
// which it makes new: it fails (status 4) where one is there, another run's
// in the same directory. Given a file as its argument, it first checks that
// it can read it (status 3 otherwise), as a solution reads its own data.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#define open _open
#define write _write
#define close _close
#define FLAGS (_O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY)
#else
#include <unistd.h>
#define FLAGS (O_CREAT | O_EXCL | O_WRONLY)
#endif

#include "solution.h"

int main(int argc, char **argv)
{
    if (argc > 1 && !std::ifstream(argv[1])) return 3;
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    int fd = open("scratch", FLAGS, 0644);
    if (fd < 0 ||
        write(fd, text.data(), static_cast<unsigned>(text.size())) != static_cast<int>(text.size()) ||
        close(fd) != 0)
        return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream scratch("scratch");
    std::cin.rdbuf(scratch.rdbuf());
    std::cout << largest_ray(read_points()) << '\n';
}
