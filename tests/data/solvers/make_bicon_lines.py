#!/usr/bin/python3
"""Expected output of the conjugate-residual solver on a small indefinite system.

A = [[2, 1, 0, 0], [1, -3, 1, 0], [0, 1, 1, 2], [0, 0, 2, -1]] (symmetric,
indefinite), b = (1, 2, -1, 0.5). The recurrence of the solver's contract
(s = A^T r and u = A p kept by their updates) is written out here with
numpy in double precision, element by element in the same order, and each
loop pass's "bet %G alf %G" line is written to bicon_lines.txt, the
solution to bicon_solution.txt (17 significant digits). Run once with
/usr/bin/python3.
"""
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def dot(a, b):
    s = 0.0
    for x, y in zip(a, b):
        s += x * y
    return s


def matvec(A, v):
    # Row sums in column order; for this matrix every row has at most
    # three terms and the order changes nothing that is printed.
    return np.array([dot(row, v) for row in A])


def main():
    A = np.array([[2, 1, 0, 0], [1, -3, 1, 0], [0, 1, 1, 2], [0, 0, 2, -1]], dtype=float)
    b = np.array([1, 2, -1, 0.5])
    n = len(b)
    eps = (1e-10) ** 2 * dot(b, b)
    r = b.copy()
    x = np.zeros(n)
    s = matvec(A.T, r)
    rho0 = dot(s, r)
    p = r.copy()
    u = matvec(A, p)
    alpha = rho0 / dot(u, u)
    x = x + alpha * p
    r = r - alpha * u
    s = s - alpha * matvec(A.T, u)
    rho1 = dot(s, r)
    lines = []
    for k in range(2, n + 4):
        if dot(r, r) < eps:
            break
        beta = rho1 / rho0
        p = beta * p + r
        u = beta * u + s
        w = matvec(A, p)
        alpha = rho1 / dot(u, w)
        x = x + alpha * p
        r = r - alpha * w
        s = s - alpha * matvec(A.T, u)
        rho0, rho1 = rho1, dot(s, r)
        lines.append("bet %G alf %G\n" % (beta, alpha))
    with open(os.path.join(HERE, "bicon_lines.txt"), "w") as f:
        f.writelines(lines)
    with open(os.path.join(HERE, "bicon_solution.txt"), "w") as f:
        for v in x:
            f.write("%.17g\n" % v)
    print("direct solution", np.linalg.solve(A, b))


if __name__ == "__main__":
    main()
