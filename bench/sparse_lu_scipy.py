#!/usr/bin/python3
"""The reference side of bench/sparse_lu.cpp: scipy's SuperLU (splu) on the
matrices the C++ benchmark wrote, in the same run.

  sparse_lu_scipy.py time FILE lu|qd REPEATS
      FILE holds "n_rows n_cols count" then one "i j value" line per entry
      (1-based), and for qd a last line "D d_1 ... d_N" with K's diagonal.
      lu: factor A and solve A x = A 1. qd: assemble
      K = [[diag(D1), A], [A^T, diag(D2)]] and factor and solve with it.
      Prints one JSON object: for each ordering (COLAMD, scipy's default,
      and NATURAL) the least seconds of factor + solve over REPEATS runs and
      the entries of L + U (unit diagonal of L not counted). NATURAL keeps
      SuperLU's partial pivoting for lu; for qd it takes the diagonal
      pivots (diag_pivot_thresh=0), the elimination L D L^T performs, since
      partial pivoting would swap the -1 pivots for the larger entries of A
      and fill K almost densely.

  sparse_lu_scipy.py table RESULTS.json
      Prints the "Sparse LU" table of bench/RESULTS.md from the benchmark's
      JSON output.
"""
import json
import sys
import time


def read(path):
    import numpy as np
    import scipy.sparse as sp

    with open(path) as f:
        m, n, count = (int(t) for t in f.readline().split())
        rows, cols, vals = [], [], []
        for _ in range(count):
            i, j, v = f.readline().split()
            rows.append(int(i) - 1)
            cols.append(int(j) - 1)
            vals.append(float(v))
        rest = f.readline().split()
        d = np.array([float(t) for t in rest[1:]]) if rest and rest[0] == "D" else None
    A = sp.coo_matrix((vals, (rows, cols)), shape=(m, n)).tocsc()
    return A, d


def time_one(path, mode, repeats):
    import numpy as np
    import scipy.sparse as sp
    import scipy.sparse.linalg as sla

    A, d = read(path)
    if mode == "qd":
        p = A.shape[0]
        K = sp.bmat([[sp.diags(d[:p]), A], [A.T, sp.diags(d[p:])]]).tocsc()
    else:
        K = A
    b = K @ np.ones(K.shape[0])
    out = {"entries": int(K.nnz)}
    for order in ("COLAMD", "NATURAL"):
        threshold = 0.0 if (mode == "qd" and order == "NATURAL") else 1.0
        seconds = []
        for _ in range(repeats):
            t0 = time.perf_counter()
            lu = sla.splu(K, permc_spec=order, diag_pivot_thresh=threshold)
            x = lu.solve(b)
            seconds.append(time.perf_counter() - t0)
        r = np.linalg.norm(K @ x - b) / (
            sla.norm(K) * np.linalg.norm(x) * K.shape[0] * np.finfo(float).eps)
        out[order] = {
            "seconds": min(seconds),
            "factor_entries": int(lu.L.nnz + lu.U.nnz - K.shape[0]),
            "residual": float(r),
        }
    print(json.dumps(out))


def family(case):
    for prefix in ("laplace", "randspd"):
        if case.startswith(prefix):
            return prefix
    return case


def slope(points):
    """Least-squares slope of log t over log n: the growth exponent."""
    import math
    if len(points) < 2:
        return float("nan")
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(t) for _, t in points]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    return (sum((x - mx) * (y - my) for x, y in zip(xs, ys)) /
            sum((x - mx) ** 2 for x in xs))


def table(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    by = {}
    for r in runs:
        if not r["name"].startswith(("sparse_lu/", "sparse_ldlt_qd/")):
            continue
        if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "min":
            continue
        group, case, side = r["name"].split("/")[:3]
        by[(group, case, side)] = r
    seconds = lambda r: r["real_time"] * scale[r["time_unit"]]
    rows = [
        ("sparse_lu", "library", "reference-colamd", "Gauss_LU (P) + solve vs splu COLAMD"),
        ("sparse_ldlt_qd", "library", "reference-natural",
         "LDLt_QD + solve, K's own order, vs splu NATURAL"),
        ("sparse_ldlt_qd", "library-ordered", "reference-colamd",
         "QD_order + LDLt_QD + solve vs splu COLAMD"),
    ]
    for group, mine, peer, title in rows:
        print("**" + title + "**")
        print()
        print("| matrix | n | entries | Tessel | factor entries | splu | factor entries | "
              "splu / Tessel |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        growth = {}
        for (g, case, side), lib in by.items():
            if g != group or side != mine:
                continue
            ref = by.get((group, case, peer))
            t = seconds(lib)
            cells = [case, f"{int(lib['n'])}", f"{int(lib['entries'])}", f"{t * 1e3:.2f} ms",
                     f"{int(lib['factor_entries'])}"]
            fam = growth.setdefault(family(case), ([], []))
            fam[0].append((lib["n"], t))
            if ref is None:
                cells += ["-", "-", "-"]
            else:
                rt = seconds(ref)
                fam[1].append((lib["n"], rt))
                cells += [f"{rt * 1e3:.2f} ms", f"{int(ref['factor_entries'])}",
                          f"{rt / t:.2f}"]
            print("| " + " | ".join(cells) + " |")
        print()
        for fam, (lib_points, ref_points) in growth.items():
            if len(lib_points) > 1:
                print(f"Growth exponent over n, {fam}: Tessel {slope(lib_points):.2f}, "
                      f"splu {slope(ref_points):.2f}.")
        print()


if __name__ == "__main__":
    if sys.argv[1] == "time":
        time_one(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        table(sys.argv[2])
