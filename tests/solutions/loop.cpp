// A solution that never ends: it reads its case, then spins.
#include "solution.h"

int main()
{
    (void)read_points();
    volatile unsigned spins = 0;
    for (;;) spins = spins + 1;
}
