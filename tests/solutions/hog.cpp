// A solution that takes memory without end: 2 GiB in pieces of 16 MiB, each
// one written to, then the right answer (which it never reaches under a
// smaller memory limit).
#include <cstring>
#include <new>

#include "solution.h"

int main()
{
    const auto points = read_points();
    constexpr size_t piece = 16U << 20;
    for (int k = 0; k < 128; k++) {
        // Held in a volatile pointer: else Clang drops the unused allocation.
        char *volatile held = new char[piece];
        std::memset(held, k + 1, piece);
    }
    std::cout << largest_ray(points) << '\n';
}
