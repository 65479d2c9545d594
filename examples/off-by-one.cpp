// A wrong solution: the right count plus one, as a loop that counts from 1
// where it should count from 0 would print. Every case catches it.
#include <iostream>
#include <map>
#include <numeric>
#include <utility>

int main()
{
    long long x0 = 0;
    long long y0 = 0;
    int n = 0;
    std::ios::sync_with_stdio(false);
    if (!(std::cin >> x0 >> y0 >> n)) return 1;
    std::map<std::pair<long long, long long>, int> rays;
    int best = 0;
    for (int k = 0; k < n; k++) {
        long long x = 0;
        long long y = 0;
        if (!(std::cin >> x >> y)) return 1;
        long long dx = x - x0;
        long long dy = y - y0;
        long long g = std::gcd(dx, dy);
        int &count = rays[{dx / g, dy / g}];
        if (++count > best) best = count;
    }
    std::cout << best + 1 << '\n';
}
