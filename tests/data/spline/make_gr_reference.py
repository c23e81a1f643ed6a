#!/usr/bin/python3
"""Reference values of the natural cubic spline through a real gamma-ray log.

Knots: the GR column (second column) of ../L07-04_curves.txt, rows whose GR
is not NaN, in increasing depth (the file runs from the bottom up). The
spline is scipy.interpolate.CubicSpline with bc_type='natural'. It is
evaluated at the curve resampled to a new depth step, and at a few points
outside the knots and on them. Writes gr_resampled.txt beside this script:
one line per point, depth and value, each with 17 significant digits.

Run once with /usr/bin/python3 (numpy, scipy); the test reads the knots
from the curves file itself and the points and values from the output.
"""
import math
import os

import numpy as np
from scipy.interpolate import CubicSpline

HERE = os.path.dirname(os.path.abspath(__file__))
STEP = 0.3048  # one foot: a log in metres resampled to a step in feet


def main():
    depth, gr = [], []
    with open(os.path.join(HERE, "..", "L07-04_curves.txt")) as f:
        for line in f:
            fields = line.split("\t")
            d, g = float(fields[0]), float(fields[1])
            if not math.isnan(g):
                depth.append(d)
                gr.append(g)
    x = np.array(depth[::-1])
    y = np.array(gr[::-1])
    assert np.all(np.diff(x) > 0)
    spline = CubicSpline(x, y, bc_type="natural")

    t = list(np.arange(x[0], x[-1], STEP))
    # Outside on both sides, and a few knots themselves (the end knots and
    # interior ones, which use the interval to their left).
    t += [x[0] - 1.0, x[-1] + 1.0, x[-1], x[1], x[len(x) // 2], x[-2]]
    values = []
    for p in t:
        if p < x[0]:
            values.append(y[0])
        elif p > x[-1]:
            values.append(y[-1])
        else:
            values.append(float(spline(p)))
    with open(os.path.join(HERE, "gr_resampled.txt"), "w") as out:
        for p, v in zip(t, values):
            out.write("%.17g\t%.17g\n" % (p, v))


if __name__ == "__main__":
    main()
