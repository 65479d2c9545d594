// A right solution.
#include "solution.h"

int main()
{
    std::cout << largest_ray(read_points()) << '\n';
}
