// A solution that prints the right answer, then crashes (SIGABRT on Linux,
// exit status 3 with msvcrt on Windows).
#include <cstdlib>

#include "solution.h"

int main()
{
    std::cout << largest_ray(read_points()) << std::endl;
    std::abort();
}
