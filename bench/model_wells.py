#!/usr/bin/env python3
"""The trend model on the project's wells beside scikit-learn.

For each held-back split (L07-04 -> L07-05, L07-05 -> L07-04, and each well
trained on its deeper half and tested on its shallower half) and each input
set (GR/RHOB/NPHI, GR/NPHI), the RMS error of DT over the test rows with DT
and every input measured: Tessel's trend model with trend and width chosen
by cross-validation (auto), the GRNN alone, and scikit-learn's
LinearRegression, KNeighborsRegressor (k chosen by 5-fold CV over contiguous
folds, as Tessel's), RandomForestRegressor and HistGradientBoostingRegressor
on the same rows. Inputs are scaled onto [-1, 1] by the training rows'
ranges for every model (the scale Tessel works in).

  bench/model_wells.py BUILD_DIR [THREADS]

prints a Markdown table (and the timing table) for bench/RESULTS.md.
"""
import os
import subprocess
import sys
import time
from pathlib import Path

# scikit-learn's OpenMP and joblib workers on every core would spin against
# each other (and against other work on the machine): four are plenty here.
os.environ.setdefault("OMP_NUM_THREADS", "4")

import numpy as np  # noqa: E402
from sklearn.ensemble import HistGradientBoostingRegressor, RandomForestRegressor  # noqa: E402
from sklearn.linear_model import LinearRegression  # noqa: E402
from sklearn.model_selection import GridSearchCV, KFold  # noqa: E402
from sklearn.neighbors import KNeighborsRegressor  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
WELLS = ROOT.parent.parent / "shared" / "data" / "wells"


def wells_dir():
    for d in (ROOT / "examples" / "data", WELLS, Path("/work/shared/data/wells")):
        if (d / "L07-05_curves.txt").exists() and (d / "L07-04_curves.txt").exists():
            return d
    sys.exit("model_wells.py: the L07-04 and L07-05 curves files are not found")


def load(d, name):
    names = (d / f"{name}_info.txt").read_text().split()[2:]
    a = np.loadtxt(d / f"{name}_curves.txt")
    return {n: a[:, i] for i, n in enumerate(names)}


def rows(w, inputs, split=None, deeper=True):
    ok = ~np.isnan(w["DT"])
    for c in inputs:
        ok &= ~np.isnan(w[c])
    if split is not None:
        ok &= (w["DEPT"] >= split) if deeper else (w["DEPT"] < split)
    return np.column_stack([w[c][ok] for c in inputs]), w["DT"][ok]


def rms(p, e):
    return float(np.sqrt(np.mean((p - e) ** 2)))


def sklearn_scores(X, y, T, e):
    lo, hi = X.min(0), X.max(0)
    span = np.where(hi > lo, hi - lo, 1.0)
    Xs, Ts = 2 * (X - lo) / span - 1, 2 * (T - lo) / span - 1
    out = {}
    out["LinearRegression"] = rms(LinearRegression().fit(Xs, y).predict(Ts), e)
    knn = GridSearchCV(KNeighborsRegressor(), {"n_neighbors": list(range(1, 51))},
                       cv=KFold(5), scoring="neg_root_mean_squared_error").fit(Xs, y)
    out["KNN"] = rms(knn.predict(Ts), e)
    out["k"] = knn.best_params_["n_neighbors"]
    out["RandomForest"] = rms(RandomForestRegressor(n_estimators=200, random_state=0, n_jobs=4)
                              .fit(Xs, y).predict(Ts), e)
    out["HistGradientBoosting"] = rms(HistGradientBoostingRegressor(random_state=0)
                                      .fit(Xs, y).predict(Ts), e)
    return out


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "bench"
    threads = sys.argv[2] if len(sys.argv) > 2 else "1"
    exe = build / "bench" / "tessel_model_wells"
    d = wells_dir()
    t0 = time.time()
    lines = subprocess.run([str(exe), str(d), threads], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    tessel_seconds = time.time() - t0
    w = {"L07-04": load(d, "L07-04"), "L07-05": load(d, "L07-05")}
    print("| split | inputs | train / test rows | Tessel auto | (trend, sigma) | GRNN alone "
          "| LinearRegression | KNN (k) | RandomForest | HistGradientBoosting | best other "
          "| auto / best | calibration (1, 2 std) |")
    print("|---|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---|")
    timing = []
    for line in lines:
        f = line.split("\t")
        case, ins, m, t = f[0], f[1].split("/"), f[2], f[3]
        r_auto, trend, sigma, r_grnn = float(f[4]), f[5], f[6], float(f[7])
        w1, w2, s_auto, s_width, split = f[9], f[10], float(f[11]), float(f[12]), float(f[13])
        if "deeper" in case:
            name = case.split()[0]
            X, y = rows(w[name], ins, split, True)
            T, e = rows(w[name], ins, split, False)
        else:
            a, b = case.split(" -> ")
            X, y = rows(w[a], ins)
            T, e = rows(w[b], ins)
        s = sklearn_scores(X, y, T, e)
        others = {k: v for k, v in s.items() if k != "k"}
        best_name = min(others, key=others.get)
        best = others[best_name]
        print(f"| {case} | {'/'.join(ins)} | {m} / {t} | {r_auto:.2f} | ({trend}, {sigma}) "
              f"| {r_grnn:.2f} | {s['LinearRegression']:.2f} | {s['KNN']:.2f} ({s['k']}) "
              f"| {s['RandomForest']:.2f} | {s['HistGradientBoosting']:.2f} | {best:.2f} "
              f"({best_name}) | {r_auto / best:.3f} | {w1}, {w2} |")
        timing.append((case, "/".join(ins), s_auto, s_width))
    print()
    print(f"Time on {threads} thread(s), trend model auto (search + prediction) beside the "
          "width search of the GRNN alone and its prediction, same run:")
    print()
    print("| split | inputs | auto s | GRNN width search s | ratio |")
    print("|---|---|---:|---:|---:|")
    for case, ins, a, b in timing:
        print(f"| {case} | {ins} | {a:.3f} | {b:.3f} | {a / b:.2f} |")
    print(f"\n(tessel_model_wells took {tessel_seconds:.1f} s in all)")


if __name__ == "__main__":
    main()
