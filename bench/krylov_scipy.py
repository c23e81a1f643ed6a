#!/usr/bin/python3
"""The reference side of bench/krylov.cpp: scipy's Krylov solvers on the
matrices the C++ benchmark wrote, for as many iterations as the library's
solver made, in the same run.

  krylov_scipy.py time FILE cg|cr|lanczos ITERATIONS REPEATS
      FILE holds "n_rows n_cols count" then one "i j value" line per entry
      (1-based). b = A 1, x0 = 0. cg: scipy.sparse.linalg.cg; cr:
      scipy.sparse.linalg.minres (the conjugate-residual method's class,
      one product with A per iteration); both with tolerance 0, so that
      only maxiter = ITERATIONS ends them. lanczos: the library's Lanczos
      recurrence from e_2 written with numpy over the CSR product, for
      ITERATIONS - 1 passes after the first product. Prints one JSON object:
      the least seconds over REPEATS runs and the iterations the last run
      made (counted by the callback for cg and minres).

  krylov_scipy.py table RESULTS.json
      Prints the "Krylov solvers" table of bench/RESULTS.md from the
      benchmark's JSON output.
"""
import json
import sys
import time


def read(path):
    """The matrix of FILE in CSR, read as the sparse LU benchmark reads it."""
    from sparse_lu_scipy import read as read_sparse

    return read_sparse(path)[0].tocsr()


def lanczos(A, k):
    import numpy as np

    n = A.shape[0]
    q = np.zeros(n)
    q[1 if n >= 2 else 0] = 1.0
    r = A @ q
    a = q @ r
    for _ in range(k - 1):
        r -= a * q
        b = np.sqrt(r @ r)
        if b < 1e-12:
            break
        w = r
        r = -b * q
        q = w * (1.0 / b)
        r += A @ q
        a = q @ r


def krylov(solve, A, b, k):
    """solve(A, b) with tolerance 0 and maxiter k; the iterations it made."""
    made = [0]

    def count(_):
        made[0] += 1

    try:
        solve(A, b, tol=0.0, maxiter=k, callback=count)
    except TypeError:  # scipy >= 1.12 names the tolerance rtol
        solve(A, b, rtol=0.0, maxiter=k, callback=count)
    return made[0]


def time_one(path, solver, k, repeats):
    import numpy as np
    import scipy.sparse.linalg as sla

    A = read(path)
    b = A @ np.ones(A.shape[0])
    seconds = []
    made = k
    for _ in range(repeats):
        t0 = time.perf_counter()
        if solver == "cg":
            made = krylov(sla.cg, A, b, k)
        elif solver == "cr":
            made = krylov(sla.minres, A, b, k)
        else:
            lanczos(A, k)
        seconds.append(time.perf_counter() - t0)
    print(json.dumps({"seconds": min(seconds), "iterations": made}))


def table(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    by = {}
    for r in runs:
        if not r["name"].startswith("krylov/"):
            continue
        if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "min":
            continue
        _, solver, case, side = r["name"].split("/")[:4]
        by[(solver, case, side)] = r
    seconds = lambda r: r["real_time"] * scale[r["time_unit"]]
    names = {"cg": ("Pos_Def_Con_Grad", "cg"), "cr": ("Sym_Indef_Bicon_Grad", "minres"),
             "lanczos": ("LanczosTridiag", "numpy loop")}
    print("| solver | matrix | n | entries | iterations | Tessel | per iteration | peer | "
          "iterations | peer | per iteration | peer / Tessel per iteration |")
    print("|---|---|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|")
    for (solver, case, side), lib in by.items():
        if side != "library":
            continue
        ref = by.get((solver, case, "reference"))
        t = seconds(lib)
        per = t / lib["iterations"]
        mine, peer = names[solver]
        cells = [mine, case, f"{int(lib['n'])}", f"{int(lib['entries'])}",
                 f"{int(lib['iterations'])}", f"{t * 1e3:.1f} ms", f"{per * 1e6:.1f} us", peer]
        if ref is None or "error_occurred" in ref:
            cells += ["-", "-", "-", "-"]
        else:
            rt = seconds(ref)
            rper = rt / max(ref["iterations"], 1)
            cells += [f"{int(ref['iterations'])}", f"{rt * 1e3:.1f} ms", f"{rper * 1e6:.1f} us",
                      f"{rper / per:.2f}"]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    if sys.argv[1] == "time":
        time_one(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        table(sys.argv[2])
