#!/usr/bin/python3
"""Expected console text of the interior-point examples.

An independent transcription of the iterations in plain Python floats
(IEEE doubles, one rounding per operation), taking every sum in the order
the method fixes: dot products from the first entry up, the residuals as
the negation of (A x - b) then the slack, the row-by-row L D L^T with its
columns walked newest entry first, and the three solves. printf-style
formatting of Python rounds correctly, as the C library does, so the text
must agree character for character.

Run from this folder: ./make_lines_reference.py  (writes the *.txt files).
"""
import math
import os
import sys

# The shared module sits one folder up; no bytecode is left beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ordered_float import clamp, dot, ldl_rows, matvec, solve, vecmat  # noqa: E402


def values_line(k, p, r, d, s, g):
    return "%3d %14.7e %8.1e %14.7e %8.1e %8.1e" % (k, p, r, d, s, g)


def run(A, b, c, x, z, y, w, f, quadratic):
    m, n = len(b), len(c)
    out = []
    k = 0
    while True:
        if k == 201:
            status = k
            break
        Ax = matvec(A, x)
        yA = vecmat(y, A, n)
        if quadratic:
            rho = [-(Ax[i] - b[i]) + w[i] for i in range(m)]
            sigma = [-(yA[j] - c[j]) - z[j] + x[j] for j in range(n)]
        else:
            rho = [-(Ax[i] - b[i]) - w[i] for i in range(m)]
            sigma = [-(yA[j] - c[j]) + z[j] for j in range(n)]
        rn, sn = math.sqrt(dot(rho, rho)), math.sqrt(dot(sigma, sigma))
        gap = dot(z, x) + dot(y, w)
        mu = 0.02 * gap / float(m + n)
        if quadratic:
            h = 0.5 * dot(x, x)
            out.append(values_line(k, dot(c, x) + h + f, rn, dot(b, y) - h + f, sn, gap))
        else:
            out.append(values_line(k, dot(c, x) + f, rn, dot(b, y) + f, sn, gap))
        if rn < 1e-6 and sn < 1e-6 and gap < 1e-6:
            status = 0
            break
        E = [w[i] / y[i] for i in range(m)]
        F = [z[j] / x[j] for j in range(n)]
        N = m + n
        D = [0.0] * (N + 1)
        s = [0.0] * (N + 1)
        if quadratic:
            for j in range(n):
                D[1 + j] = -clamp(F[j] + 1.0)
            for i in range(m):
                D[1 + n + i] = clamp(E[i])

            def scatter(i, wk):
                for col in range(1, n + 1):
                    wk[col] = A[i - n - 1][col - 1]
            cols = ldl_rows(N, D, n + 1, scatter)
            for j in range(n):
                s[1 + j] = sigma[j] + z[j] - mu / x[j]
            for i in range(m):
                s[1 + n + i] = rho[i] - w[i] + mu / y[i]
            solve(cols, D, s)
            dx = s[1:1 + n]
            dy = s[1 + n:]
        else:
            for i in range(m):
                D[1 + i] = -clamp(E[i])
            for j in range(n):
                D[1 + m + j] = clamp(F[j])

            def scatter(i, wk):
                for r in range(1, m + 1):
                    wk[r] = A[r - 1][i - m - 1]
            cols = ldl_rows(N, D, m + 1, scatter)
            for i in range(m):
                s[1 + i] = rho[i] + w[i] - mu / y[i]
            for j in range(n):
                s[1 + m + j] = sigma[j] - z[j] + mu / x[j]
            solve(cols, D, s)
            dy = s[1:1 + m]
            dx = s[1 + m:]
        dw = [mu / y[i] - w[i] - E[i] * dy[i] for i in range(m)]
        dz = [mu / x[j] - z[j] - F[j] * dx[j] for j in range(n)]
        t = 0.9
        for j in range(n):
            for r in (-dx[j] / x[j], -dz[j] / z[j]):
                if r > t:
                    t = r
        for i in range(m):
            for r in (-dy[i] / y[i], -dw[i] / w[i]):
                if r > t:
                    t = r
        theta = 0.9 / t
        out[-1] += " Theta: %8.5f\n" % theta
        if theta < 1e-5:
            status = -(k + 1)
            break
        for v, dv in ((x, dx), (z, dz), (y, dy), (w, dw)):
            for i in range(len(v)):
                v[i] += dv[i] * theta
        k += 1
    out.append(" status: %5d\n" % status)
    return "".join(out), status


def int_pt(A, b, c, f, quadratic=False):
    m, n = len(b), len(c)
    text, status = run(A, b, c, [10.0] * n, [10.0] * n, [10.0] * m, [10.0] * m, f, quadratic)
    return text + "Return status = %d\n" % status


def main():
    A = [[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]]
    with open("lp_3x2_lines.txt", "w") as fh:
        fh.write(int_pt(A, [2.0, 2.0, 3.0], [2.0, 1.0], 0.0))
    # A start point on the optimum of the same LP, within the tolerances:
    # the slacks and the inactive dual are 2^-27, b and c are made from it
    # exactly.
    t = 2.0 ** -27
    x, z, y, w = [2.0, 1.0], [t, t], [1.0, t, 1.0], [t, t, t]
    b = [2.0 + t, 1.0 + t, 3.0 + t]
    c = [2.0 - t, 1.0]
    text, _ = run(A, b, c, x, z, y, w, 0.0, False)
    with open("lp_start_at_optimum_lines.txt", "w") as fh:
        fh.write(text)
    # The 1 x 2 QP started on its optimum: surplus and dual slacks 2^-27.
    x, z, y, w = [1.0, 1.0], [t, t], [1.0], [t]
    text, _ = run([[1.0, 1.0]], [2.0 - t], [t, t], x, z, y, w, 0.0, True)
    with open("qp_start_at_optimum_lines.txt", "w") as fh:
        fh.write(text)
    with open("qp_1x2_lines.txt", "w") as fh:
        fh.write(int_pt([[1.0, 1.0]], [2.0], [0.0, 0.0], 0.0, quadratic=True))


if __name__ == "__main__":
    main()
