#!/usr/bin/python3
"""Times scipy's natural cubic spline on the data the spline benchmark wrote.

Usage: spline_scipy.py DATA REPEATS
DATA holds float64 values: n + 1 knots x, n + 1 values y, m points t, and
the library's m results, preceded by the two counts as float64 (n + 1, m).
Each repeat fits CubicSpline(x, y, bc_type='natural') and evaluates it at
t; prints the best time in seconds and max |scipy - library| over t.
"""
import sys
import time

import numpy as np
from scipy.interpolate import CubicSpline


def main(path, repeats):
    data = np.fromfile(path, dtype=np.float64)
    k, m = int(data[0]), int(data[1])
    x = data[2:2 + k]
    y = data[2 + k:2 + 2 * k]
    t = data[2 + 2 * k:2 + 2 * k + m]
    lib = data[2 + 2 * k + m:2 + 2 * k + 2 * m]
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        values = CubicSpline(x, y, bc_type="natural")(t)
        best = min(best, time.perf_counter() - start)
    print("%.9g %.9g" % (best, float(np.max(np.abs(values - lib)))))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
