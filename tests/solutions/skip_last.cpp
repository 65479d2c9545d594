// A wrong solution that leaves the last point out, so it is wrong only on
// the cases where that point is on a largest ray of its own.
#include "solution.h"

int main()
{
    auto points = read_points();
    points.pop_back();
    std::cout << largest_ray(points) << '\n';
}
