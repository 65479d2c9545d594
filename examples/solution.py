"""A right solution of the problem, in Python: the observer, then N points;
prints the largest number of points on one ray from the observer (the same
offsets from it, each divided by the gcd of its two numbers)."""
import sys
from collections import Counter
from math import gcd


def main():
    numbers = sys.stdin.buffer.read().split()
    x0, y0, n = int(numbers[0]), int(numbers[1]), int(numbers[2])
    rays = Counter()
    for k in range(n):
        dx = int(numbers[3 + 2 * k]) - x0
        dy = int(numbers[4 + 2 * k]) - y0
        g = gcd(dx, dy)
        rays[dx // g, dy // g] += 1
    print(max(rays.values()))


main()
