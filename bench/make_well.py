#!/usr/bin/python3
"""Writes a synthetic LAS 2.0 well for the tool's memory figures.

make_well.py OUT.las ROWS SEED: DEPT plus GR, RHOB, NPHI, DT, RT, smooth
curves with noise and about 2 % missing values, so the tool works as on a
real well (NULL -999.25, one record per line).
"""
import sys

import numpy as np

out, rows, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(seed)
z = 1000.0 + 0.1524 * np.arange(rows)
s = np.linspace(0, 40 * np.pi, rows) + seed
gr = 75 + 45 * np.sin(s) + rng.normal(0, 5, rows)
rhob = 2.45 + 0.2 * np.cos(0.7 * s) + rng.normal(0, 0.02, rows)
nphi = 0.15 + 0.1 * np.sin(1.3 * s + 1) + rng.normal(0, 0.01, rows)
dt = 90 + 0.2 * gr - 15 * (rhob - 2.45) + 40 * nphi + rng.normal(0, 1, rows)
rt = np.exp(1 + np.sin(0.3 * s))
cols = np.column_stack([z, gr, rhob, nphi, dt, rt])
cols[:, 1:][rng.random((rows, 5)) < 0.02] = -999.25
with open(out, "w") as f:
    f.write("~Version\nVERS.  2.0 :\nWRAP.  NO :\n~Well\n")
    f.write(f"STRT.M {z[0]:.4f} :\nSTOP.M {z[-1]:.4f} :\nSTEP.M 0.1524 :\n")
    f.write("NULL.  -999.25 :\nWELL.  SYNTH-%d :\n~Curve\n" % seed)
    for c, u in [("DEPT", "M"), ("GR", "GAPI"), ("RHOB", "G/C3"), ("NPHI", "V/V"),
                 ("DT", "US/F"), ("RT", "OHMM")]:
        f.write(f"{c}.{u} :\n")
    f.write("~Ascii\n")
    np.savetxt(f, cols, fmt="%.4f")
