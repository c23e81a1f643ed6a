#!/usr/bin/python3
"""Expected console text of the sequential quadratic method's examples.

An independent transcription of the iteration in plain Python floats
(IEEE doubles, one rounding per operation), every sum taken in the order
the method fixes: dot products from the first entry up, A x by rows,
y^T A row after row, the residuals as the negation of (A x - b) then plus
w and as the negation of (y^T A - g), the objectives' terms added to zero
one after the other, the row-by-row L D L^T of the lower triangle of
[E, A; A^T, -H] with L's columns walked newest entry first, and the three
solves. Python's printf-style formatting rounds correctly, as the C
library does, so the text must agree character for character.

Run from this folder: ./make_lines_reference.py  (writes the *.txt files).
"""
import math
import os
import sys

# The shared module sits one folder up; no bytecode is left beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ordered_float import clamp, dot, ldl_rows, matvec, solve, vecmat  # noqa: E402


def distance(x, c):
    s = 0.0
    for i in range(len(x)):
        d = x[i] - c[i]
        s += d * d
    return math.sqrt(s)


def add_terms(x, c, d, g, H):
    n = len(x)
    if d == 0.0:
        for k in range(n):
            H[k][k] += 1.0
        return
    u = [(x[k] - c[k]) / d for k in range(n)]
    for k in range(n):
        g[k] += u[k]
    for k in range(n):
        H[k][k] += (1.0 - u[k]) * (1.0 + u[k]) / d
        for l in range(k):
            h = -u[k] * u[l] / d
            H[l][k] += h
            H[k][l] += h


def objective(x, ends):
    """Value, gradient and Hessian of the sum of distances to the ends."""
    n = len(x)
    g = [0.0] * n
    H = [[0.0] * n for _ in range(n)]
    ds = [distance(x, e) for e in ends]
    for e, d in zip(ends, ds):
        add_terms(x, e, d, g, H)
    v = ds[0] if len(ds) == 1 else ds[0] + ds[1]
    return v, g, H


def sqp(A, b, ends, cap, centred=False, unit=1.0):
    """The iteration; for one end (the distance) with its safeguarded step
    and its test on the pairs (y_i, w_i). centred: the start of the working
    frame, w_i = max(1, A x - b), y_i = 10 / w_i; unit: the frame's unit,
    which multiplies the printed objective."""
    m, n = len(b), len(A[0])
    dist = len(ends) == 1
    x = [10.0] * n
    if centred:
        Ax = matvec(A, x)
        w = [max(1.0, Ax[i] - b[i]) for i in range(m)]
        y = [10.0 / w[i] for i in range(m)]
    else:
        y = [10.0] * m
        w = [1.0] * m
    out = []
    k = 0
    while True:
        v, g, H = objective(x, ends)
        d = distance(x, ends[0])
        Ax = matvec(A, x)
        rho = [-(Ax[i] - b[i]) + w[i] for i in range(m)]
        yA = vecmat(y, A, n)
        sigma = [-(yA[j] - g[j]) for j in range(n)]
        rn, sn = math.sqrt(dot(rho, rho)), math.sqrt(dot(sigma, sigma))
        gap = dot(y, w)
        mu = 0.02 * gap / float(m)
        out.append("%3d %14.7e %8.1e %8.1e %8.1e" % (k, v * unit, rn, sn, gap))
        settled = (not dist) or all(y[i] < 1e-6 or w[i] < 1e-6 for i in range(m))
        if rn < 1e-6 and sn < 1e-6 and gap < 1e-6 and settled:
            status = 0
            break
        N = m + n

        def step(H):
            D = [0.0] * (N + 1)
            K = {}
            for i in range(m):
                for j in range(n):
                    if abs(A[i][j]) > 1e-14:
                        K[(m + 1 + j, 1 + i)] = A[i][j]
            E = [w[i] / y[i] for i in range(m)]
            for i in range(m):
                D[1 + i] = clamp(E[i])
            for j in range(n):
                D[m + 1 + j] = -clamp(H[j][j])
                for l in range(j + 1, n):
                    K[(m + 1 + l, m + 1 + j)] = -H[l][j]

            # Row i's strictly lower entries, all below the first row.
            def scatter(i, wk):
                for (r, c), val in K.items():
                    if r == i:
                        wk[c] = val
            cols = ldl_rows(N, D, 2, scatter)
            s = [0.0] * (N + 1)
            for i in range(m):
                s[1 + i] = rho[i] - w[i] + mu / y[i]
            for j in range(n):
                s[m + 1 + j] = sigma[j]
            solve(cols, D, s)
            dy = s[1:1 + m]
            dx = s[1 + m:]
            dw = [mu / y[i] - w[i] - E[i] * dy[i] for i in range(m)]
            t = 0.9
            for i in range(m):
                r = -dw[i] / w[i]
                if r > t:
                    t = r
            for i in range(m):
                r = -dy[i] / y[i]
                if r > t:
                    t = r
            return dx, dy, dw, t

        dx, dy, dw, t = step(H)
        if dist and d > 0.0:
            th = 0.9 / t
            length = 0.0
            for j in range(n):
                length += (th * dx[j]) * (th * dx[j])
            if math.sqrt(length) > d:
                # Beyond the model's reach: the squared distance's Hessian.
                Hs = [[(1.0 / d if j == l else 0.0) for l in range(n)] for j in range(n)]
                dx, dy, dw, t = step(Hs)
        theta = 0.9 / t
        out[-1] += " Theta: %8.5f\n" % theta
        if theta < 1e-5:
            status = -(k + 1)
            break
        for vec, dv in ((x, dx), (y, dy), (w, dw)):
            for i in range(len(vec)):
                vec[i] += dv[i] * theta
        k += 1
        if k > cap:
            status = k
            break
    out.append(" status: %5d\n" % status)
    return "".join(out)


def write(name, text):
    with open(name, "w") as fh:
        fh.write(text)


def main():
    row = [[1.0, 1.0]]
    eye = [[1.0, 0.0], [0.0, 1.0]]
    # The point of x + y >= 2 nearest the origin.
    write("dist_nearest_lines.txt", sqp(row, [2.0], [[0.0, 0.0, 0.0]], 200))
    # Shortest broken paths through x >= 1, y >= 1 and through x + y >= 2.
    write("ray_identity_lines.txt",
          sqp(eye, [1.0, 1.0], [[-1.0, 0.0, 0.0], [0.0, -1.0, 0.0]], 100))
    write("ray_half_plane_lines.txt",
          sqp(row, [2.0], [[0.0, 0.0, 0.0], [1.0, -1.0, 0.0]], 100))
    # The point of x + y >= 2 nearest (2, -1), in the frame around p: its
    # residual 2 - (2 - 1) is formed as 2 / 2 - (2 / 2 - 1 / 2) = 0.5 in
    # units of 2; the violation over the row's length, 0.5 / sqrt 2 units,
    # rounds down to 2^-2 units, so the frame's unit is 2^-1 and the
    # problem there is x + y >= 0.5 * 2^2 around the origin.
    half = 2.0 / 2.0 - (1.0 * (2.0 / 2.0) + 1.0 * (-1.0 / 2.0))
    write("dist_half_plane_lines.txt",
          sqp(row, [math.ldexp(half, 1 - (-1))], [[0.0, 0.0, 0.0]], 200, centred=True,
              unit=math.ldexp(1.0, -1)))
    # A run that wanders off along the boundary line until the cap.
    write("ray_cap_lines.txt",
          sqp(row, [2.0], [[2.0, -1.0, 0.0], [3.0, -1.0, 0.0]], 100))


if __name__ == "__main__":
    main()
