#!/usr/bin/python3
"""The reference side of bench/sparse_lu.cpp: scipy's SuperLU (splu) on the
matrices the C++ benchmark wrote, in the same run.

  sparse_lu_scipy.py time FILE lu|qd REPEATS
      FILE holds "n_rows n_cols count" then one "i j value" line per entry
      (1-based), and for qd a last line "D d_1 ... d_N" with K's diagonal.
      lu: factor A and solve A x = A 1. qd: assemble
      K = [[diag(D1), A], [A^T, diag(D2)]] and factor and solve with it.
      Prints one JSON object: for each ordering (COLAMD, scipy's default,
      and NATURAL) the mean seconds of factor + solve over REPEATS runs and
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
            "seconds": sum(seconds) / len(seconds),
            "factor_entries": int(lu.L.nnz + lu.U.nnz - K.shape[0]),
            "residual": float(r),
        }
    print(json.dumps(out))


def table(path):
    with open(path) as f:
        runs = [r for r in json.load(f)["benchmarks"]
                if r.get("run_type", "iteration") == "iteration"
                and r["name"].startswith(("sparse_lu/", "sparse_ldlt_qd/"))]
    by = {}
    for r in runs:
        group, case, side = r["name"].split("/")[:3]
        by[(group, case, side)] = r
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    print("| operation | matrix | entries | library | factor entries | "
          "scipy splu COLAMD | factor entries | ratio | scipy splu NATURAL | "
          "factor entries | ratio |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for (group, case, side), lib in by.items():
        if side != "library":
            continue
        t = lib["real_time"] * scale[lib["time_unit"]]
        cells = [group, case, f"{int(lib['entries'])}", f"{t * 1e3:.1f} ms",
                 f"{int(lib['factor_entries'])}"]
        for order in ("colamd", "natural"):
            ref = by.get((group, case, "reference-" + order))
            if ref is None:
                cells += ["-", "-", "-"]
                continue
            rt = ref["real_time"] * scale[ref["time_unit"]]
            cells += [f"{rt * 1e3:.1f} ms", f"{int(ref['factor_entries'])}", f"{rt / t:.2f}x"]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    if sys.argv[1] == "time":
        time_one(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        table(sys.argv[2])
