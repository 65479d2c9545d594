// A right solution that reserves 4 GiB of address space and uses almost none
// of it, as a JVM reserves its heap: no memory limit holds it back.
#include <sys/mman.h>

#include "solution.h"

int main()
{
    void *reserved =
        mmap(nullptr, size_t{4} << 30, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return 1;
    std::cout << largest_ray(read_points()) << '\n';
}
