// A right solution that prints 70,000 spaces before its answer.
#include "solution.h"

int main()
{
    const auto points = read_points();
    for (int k = 0; k < 70000; k++) std::cout << ' ';
    std::cout << largest_ray(points) << '\n';
}
