// Direction counter: counts points per ray from the observer and keeps the
// largest count of the current case.
#pragma once

#include <map>
#include <utility>

// Greatest common divisor of |a| and |b|; gcd(0, n) is |n| and gcd(0, 0) is 0.
int gcd(int a, int b);

// Count of points per direction key (dx / g, dy / g) in the current case.
extern std::map<std::pair<int, int>, int> A;

// Largest count in A during the current case.
extern int best;

// Empties A and sets best to 0.
void start_case();

// Counts one point by its offset (dx, dy) from the observer.
void count_offset(int dx, int dy);
