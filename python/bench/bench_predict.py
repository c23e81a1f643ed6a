#!/usr/bin/python3
"""tessel.predict beside the C++ call and beside numpy, in one run.

Times a normalized GRNN prediction (sigma 0.25) on t = m = ROWS rows of
n = 5 inputs, uniform on [-1, 1] with 1 % of the rows holding a NaN, three
ways: tessel.predict from Python (checks, one copy in, the library call,
one copy out); the same library call from C++ (tessel_python_reference
bench, built beside the module, on the same numbers); and a numpy
implementation of the same formula, blocked over the test rows. The three
alternate round by round and each keeps its best round. Prints a Markdown
table. Run it with python/bench/run.sh, which builds and pins it to one
core; PYTHONPATH must name the module's folder.

    bench_predict.py [ROWS] [ROUNDS]
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

import tessel

SIGMA = 0.25
N = 5


def make_data(rows, seed=20):
    rng = np.random.default_rng(seed)
    X, T = rng.uniform(-1, 1, (rows, N)), rng.uniform(-1, 1, (rows, N))
    Y = rng.uniform(-1, 1, rows)
    for A in (X, T):
        A[rng.choice(rows, rows // 100, replace=False), rng.integers(0, N)] = np.nan
    return X, Y, T


def numpy_predict(X, Y, T, sigma, block=256):
    """The library's normalized prediction written with numpy: every column
    onto [-1, 1] (X and T by X's ranges, Y by its own), the Gaussian-kernel
    weighted mean over the training rows without NaN, mapped back."""
    lo, hi = np.nanmin(X, axis=0), np.nanmax(X, axis=0)
    scale = np.where(hi > lo, 2.0 / np.where(hi > lo, hi - lo, 1.0), 0.0)
    Xn, Tn = (X - lo) * scale - 1.0, (T - lo) * scale - 1.0
    ylo, yhi = np.nanmin(Y), np.nanmax(Y)
    Yn = (Y - ylo) * (2.0 / (yhi - ylo)) - 1.0
    usable = ~np.isnan(Xn).any(axis=1) & ~np.isnan(Yn)
    Xu, Yu = np.ascontiguousarray(Xn[usable].T), Yn[usable]
    factor = -1.0 / (2.0 * sigma * sigma)
    P = np.empty(len(T))
    for start in range(0, len(T), block):
        Tb = Tn[start:start + block]
        d = np.zeros((len(Tb), Xu.shape[1]))
        for k in range(Xu.shape[0]):
            d += (Tb[:, k, None] - Xu[k]) ** 2
        w = np.exp(d * factor)
        P[start:start + block] = (w @ Yu) / w.sum(axis=1)
    return (P + 1.0) * (yhi - ylo) / 2.0 + ylo


def best_of(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    X, Y, T = make_data(rows)
    exe = pathlib.Path(tessel.__file__).parent.parent / "tessel_python_reference"
    if not exe.exists():
        sys.exit(f"bench_predict: {exe} is missing; build the tessel_python_reference target")

    best = {"python": float("inf"), "cpp": float("inf"), "numpy": float("inf")}
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for name, a in (("X", X), ("Y", Y), ("T", T)):
            path = os.path.join(tmp, name)
            np.ascontiguousarray(a).tofile(path)
            files.append(path)
        for r in range(rounds):
            seconds, result = best_of(lambda: tessel.predict(X, Y, T, SIGMA, threads=1))
            best["python"] = min(best["python"], seconds)
            out = subprocess.run([str(exe), "bench", *files, str(rows), str(N), "1"],
                                 check=True, capture_output=True, text=True).stdout
            best["cpp"] = min(best["cpp"], float(out))
            # numpy is far slower; two rounds show its spread well enough.
            if r < 2:
                seconds, reference = best_of(lambda: numpy_predict(X, Y, T, SIGMA))
                best["numpy"] = min(best["numpy"], seconds)

    both = ~np.isnan(result.P)
    assert np.array_equal(both, ~np.isnan(reference)), "NaN rows differ from numpy's"
    agree = np.max(np.abs(result.P[both] - reference[both])) / (np.nanmax(Y) - np.nanmin(Y))
    pairs = rows * rows
    overhead = best["python"] / best["cpp"] - 1.0
    print(f"t = m = {rows}, n = {N}, sigma = {SIGMA}, {rounds} rounds (numpy {min(rounds, 2)}), "
          f"best round each; numpy {np.__version__}, prediction agrees with numpy's to "
          f"{agree:.1e} of Y's range")
    print()
    print("| call | time | rate | vs the C++ call |")
    print("|---|---:|---:|---:|")
    for key, label in (("cpp", "C++ `CGRNN::normalized_predict`"),
                       ("python", "`tessel.predict`"),
                       ("numpy", "numpy, same formula")):
        ratio = best[key] / best["cpp"]
        print(f"| {label} | {best[key] * 1e3:.1f} ms | {pairs / best[key] / 1e6:.1f} Mpairs/s "
              f"| {ratio:.3f}x |")
    print()
    print(f"Overhead of the Python call: {overhead * 100:+.2f} %; "
          f"tessel.predict is {best['numpy'] / best['python']:.1f}x the numpy implementation.")


if __name__ == "__main__":
    main()
