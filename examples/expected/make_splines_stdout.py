"""Writes splines_stdout.txt, the standard output of examples/splines.cpp:
the pass lines of conjugate gradients on its 3 x 3 system, from this
script's own plain-float transcription of the recurrence (x = 0, first
step p = r, then beta, p = beta p + r, alpha per pass while
||r||^2 >= (1e-10)^2 ||b||^2 and at most n + 3 steps). The lines carry six
significant digits (C's %G), so the order of the sums does not reach them.
Run once with /usr/bin/python3 from this folder."""

A = [[4.0, 1.0, 0.0], [1.0, 3.0, 0.0], [0.0, 0.0, 2.0]]
b = [1.0, 2.0, 4.0]


def dot(u, v):
    return sum(a * c for a, c in zip(u, v))


def times(M, v):
    return [dot(row, v) for row in M]


def g(v):
    """C's %G for a double."""
    return ("%G" % v)


n = len(b)
x = [0.0] * n
r = list(b)
rho0 = dot(r, r)
eps = 1e-10 * 1e-10 * rho0
p = list(r)
w = times(A, p)
alpha = rho0 / dot(p, w)
x = [xi + alpha * pi for xi, pi in zip(x, p)]
r = [ri - alpha * wi for ri, wi in zip(r, w)]
rho1 = dot(r, r)
out = ""
k = 2
while k <= n + 3 and rho1 >= eps:
    beta = rho1 / rho0
    p = [beta * pi + ri for pi, ri in zip(p, r)]
    w = times(A, p)
    alpha = rho1 / dot(p, w)
    x = [xi + alpha * pi for xi, pi in zip(x, p)]
    r = [ri - alpha * wi for ri, wi in zip(r, w)]
    rho0, rho1 = rho1, dot(r, r)
    out += "bet %s alf %s " % (g(beta), g(alpha))
    k += 1

with open("splines_stdout.txt", "w") as f:
    f.write(out)
