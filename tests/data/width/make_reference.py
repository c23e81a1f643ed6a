#!/usr/bin/python3
"""Reference data for the width-search tests, made once with numpy.

synthetic.txt       600 rows "x1 x2 y": x uniform on [0, 1]^2 (rows in
                    random order), y = f(x) + N(0, 0.3^2) noise,
                    f(x) = sin(2 pi x1) + 0.5 cos(3 pi x2); seed 20261224.
synthetic_ref.txt   line 1: the width (in the [-1, 1] units of X's own
                    ranges) that minimizes the RMS error of the GRNN
                    trained on all 600 rows against the noiseless f on
                    4000 fresh points; then one line per grid width
                    "sigma rms coverage" of the 5-fold blocked
                    cross-validation (16 widths, 0.005 to 1).
L07-04_grid.txt     the same grid scores for DT from GR, RHOB, NPHI of
                    ../L07-04_curves.txt (rms in US/F).

Cross-validation as the library defines it: usable rows (target and every
input a number) cut into blocks of min(50, u // 5) rows in row order, block
b in fold b mod 5; each fold predicted from the rows of the others less
those within min(10, (5 - 1) L // 4) places of one of its rows; a row without a prediction
(every weight 0) is scored with the mean target of its fold's training
rows.
"""
import os
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
K = 5
BLOCK, GAP = 50, 10
GRID = 16
LOW, HIGH = 0.005, 1.0


def grid():
    a0, a1 = np.log(LOW), np.log(HIGH)
    g = [np.exp(a0 + (a1 - a0) * i / (GRID - 1)) for i in range(GRID)]
    g[0], g[-1] = LOW, HIGH
    return g


def normalize(ref, x):
    lo = np.nanmin(ref, axis=0)
    hi = np.nanmax(ref, axis=0)
    span = np.where(hi > lo, hi - lo, 1.0)
    out = 2.0 * (x - lo) / span - 1.0
    return np.where(hi > lo, out, 0.0)


def grnn(X, Y, T, sigma, chunk=512):
    """Prediction (NaN where every weight is 0), in float64 with np.exp."""
    P = np.empty(len(T))
    for s in range(0, len(T), chunk):
        t = T[s:s + chunk]
        d = ((t[:, None, :] - X[None, :, :]) ** 2).sum(axis=2)
        w = np.exp(d / (-2.0 * sigma * sigma))
        W = w.sum(axis=1)
        V = w @ Y
        with np.errstate(invalid="ignore", divide="ignore"):
            P[s:s + chunk] = np.where(W != 0.0, V / W, np.nan)
    return P


def folds(u):
    """(held, train) position arrays of each fold."""
    L = min(BLOCK, u // K)
    gap = min(GAP, (K - 1) * L // 4)
    at = (np.arange(u) // L) % K
    out = []
    for f in range(K):
        held = np.where(at == f)[0]
        near = np.zeros(u, bool)
        for g in range(-gap, gap + 1):
            q = held + g
            near[q[(q >= 0) & (q < u)]] = True
        out.append((held, np.where((at != f) & ~near)[0]))
    return out


def cv_score(Xn, Y, sigma):
    u = len(Y)
    sq, covered = 0.0, 0
    for held, tr in folds(u):
        P = grnn(Xn[tr], Y[tr], Xn[held], sigma)
        mean = Y[tr].mean()
        has = ~np.isnan(P)
        covered += has.sum()
        e = Y[held] - np.where(has, P, mean)
        sq += (e * e).sum()
    return np.sqrt(sq / u), covered / u


def write_grid(path, Xn, Y, first=None):
    with open(path, "w") as out:
        if first is not None:
            out.write(repr(first) + "\n")
        for s in grid():
            rms, cov = cv_score(Xn, Y, s)
            out.write("%r %r %r\n" % (float(s), float(rms), float(cov)))


def synthetic():
    rng = np.random.default_rng(20261224)
    f = lambda x: np.sin(2 * np.pi * x[:, 0]) + 0.5 * np.cos(3 * np.pi * x[:, 1])
    X = rng.uniform(0, 1, (600, 2))
    Y = f(X) + rng.normal(0, 0.3, 600)
    with open(os.path.join(HERE, "synthetic.txt"), "w") as out:
        for x, y in zip(X, Y):
            out.write("%r %r %r\n" % (x[0], x[1], y))
    T = rng.uniform(0, 1, (4000, 2))
    Xn, Tn = normalize(X, X), normalize(X, T)
    truth = f(T)
    err = lambda s: np.sqrt(np.nanmean((grnn(Xn, Y, Tn, s) - truth) ** 2))
    widths = np.exp(np.linspace(np.log(0.01), np.log(1.0), 400))
    best = widths[np.argmin([err(s) for s in widths])]
    write_grid(os.path.join(HERE, "synthetic_ref.txt"), Xn, Y, first=float(best))


def l07_04():
    a = np.genfromtxt(os.path.join(HERE, "..", "L07-04_curves.txt"))
    X, Y = a[:, [1, 3, 5]], a[:, 2]   # GR, RHOB, NPHI; DT
    Xn = normalize(X, X)               # over all of X's rows, NaN left out
    use = ~(np.isnan(Y) | np.isnan(X).any(axis=1))
    write_grid(os.path.join(HERE, "L07-04_grid.txt"), Xn[use], Y[use])


if __name__ == "__main__":
    synthetic()
    l07_04()
