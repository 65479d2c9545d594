// A wrong solution: its answers are one too large.
#include "solution.h"

int main()
{
    std::cout << largest_ray(read_points()) + 1 << '\n';
}
