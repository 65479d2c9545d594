#include "core/direction.h"

std::map<std::pair<int, int>, int> A;
int best;

int gcd(int a, int b)
{
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    if (a == 0 || b == 0) return a + b;
    while (a != 0 && b != 0) {
        int r = a % b;
        a = b;
        b = r;
    }
    return a + b;
}

void start_case()
{
    A.clear();
    best = 0;
}

void count_offset(int dx, int dy)
{
    int g = gcd(dx, dy);
    // A point on the observer has no direction: gcd is 0 there, so such
    // points are counted together under the key (0, 0) instead of dividing.
    if (g == 0) g = 1;
    int c = ++A[{dx / g, dy / g}];
    if (c > best) best = c;
}
