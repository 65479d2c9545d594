// A right solution that takes half a second of processor time, however
// long the clock takes to give it that much.
#include <ctime>

#include "solution.h"

int main()
{
    const auto points = read_points();
    timespec used{};
    while (used.tv_sec == 0 && used.tv_nsec < 500000000L)
        (void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    std::cout << largest_ray(points) << '\n';
}
