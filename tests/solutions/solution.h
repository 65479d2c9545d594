// What the test solutions of raycases-check share: reading a case from
// standard input and the right answer, counted by reduced offsets.
#pragma once

#include <iostream>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

// The points of the case on standard input, as offsets from its observer.
inline std::vector<std::pair<int, int>> read_points()
{
    int ox = 0;
    int oy = 0;
    int n = 0;
    std::cin >> ox >> oy >> n;
    std::vector<std::pair<int, int>> points;
    for (int k = 0; k < n; k++) {
        int x = 0;
        int y = 0;
        std::cin >> x >> y;
        points.emplace_back(x - ox, y - oy);
    }
    return points;
}

// The most points on one ray from the observer.
inline int largest_ray(const std::vector<std::pair<int, int>> &points)
{
    std::map<std::pair<int, int>, int> rays;
    int best = 0;
    for (auto [x, y] : points) {
        int g = std::gcd(x, y);
        best = std::max(best, ++rays[{x / g, y / g}]);
    }
    return best;
}
