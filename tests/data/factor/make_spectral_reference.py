#!/usr/bin/python3
"""Writes spectral_reference.txt: eigenvalues and singular values of the
Householder and SVD test matrices.

The values come from numpy (LAPACK's dsyevd and dgesdd), an implementation
independent of the library's, so the factorization tests compare against
values they did not compute themselves. Run once with Debian's
python3-numpy:

    /usr/bin/python3 make_spectral_reference.py > spectral_reference.txt

The matrices are not stored: the test builds each one again from its kind,
shape and seed with the same generator, bit for bit:

    splitmix64 from the seed, one draw per element in row-major order,
    u = (draw >> 11) * 2**-53 * 2 - 1, uniform on [-1, 1).

Kinds:
    general      m x n of u
    symmetric    n x n, the upper triangle of u mirrored below it
    hilbert      1 / (i + j + 1), 0-based (seed unused)
    graded_sym   symmetric, element (i, j) times 2**-(2i + 2j)
    graded_rows  general, row i times 2**-i
    graded_slow  general, row i times 2**(-i/5)

Format, one block per case:
    case <name> <kind> <m> <n> <seed>
    values <k> <k numbers>
Cases named eig_* give eigenvalues, ascending; svd_* singular values. Singular values are
descending and padded with zeros to m values when m > n, as the library
returns one value per row. Numbers have 17 significant digits.
"""
import numpy as np

MASK = (1 << 64) - 1


def uniform(seed, count):
    state = seed & MASK
    out = []
    for _ in range(count):
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z = z ^ (z >> 31)
        out.append((z >> 11) * 2.0**-53 * 2.0 - 1.0)
    return out


def build(kind, m, n, seed):
    if kind == "hilbert":
        return np.array([[1.0 / (i + j + 1) for j in range(n)] for i in range(m)])
    a = np.array(uniform(seed, m * n)).reshape(m, n)
    if kind in ("symmetric", "graded_sym"):
        a = np.triu(a) + np.triu(a, 1).T
    if kind == "graded_sym":
        for i in range(m):
            for j in range(n):
                a[i, j] *= 2.0 ** -(2 * i + 2 * j)
    if kind == "graded_rows":
        for i in range(m):
            a[i, :] *= 2.0 ** -i
    if kind == "graded_slow":
        for i in range(m):
            a[i, :] *= 2.0 ** (-i / 5)
    return a


def emit(name, kind, m, n, seed):
    a = build(kind, m, n, seed)
    if name.startswith("eig"):
        values = np.linalg.eigvalsh(a)
    else:
        values = list(np.linalg.svd(a, compute_uv=False)) + [0.0] * max(0, m - n)
    print("case %s %s %d %d %d" % (name, kind, m, n, seed))
    print("values %d %s" % (len(values), " ".join("%.17g" % v for v in values)))


print("# Made by make_spectral_reference.py (numpy %s); see its docstring." % np.__version__)
for n in (1, 2, 3, 4, 5, 8, 13, 25, 50, 100):
    emit("eig_sym_%d" % n, "symmetric", n, n, 1000 + n)
emit("eig_hilbert_10", "hilbert", 10, 10, 0)
emit("eig_graded_12", "graded_sym", 12, 12, 77)
for m, n in ((1, 1), (2, 2), (3, 2), (2, 3), (5, 5), (10, 4), (4, 10), (25, 25), (60, 40), (100, 100)):
    emit("svd_%dx%d" % (m, n), "general", m, n, 2000 + 101 * m + n)
emit("svd_hilbert_8", "hilbert", 8, 8, 0)
emit("svd_graded_30x20", "graded_rows", 30, 20, 99)
# Large enough for the library's QR-preconditioned path: square, tall, wide,
# and graded rows (singular values from about 7 down to 1e-7).
for m, n in ((150, 150), (130, 90), (90, 130)):
    emit("svd_%dx%d" % (m, n), "general", m, n, 2000 + 101 * m + n)
emit("svd_graded_slow_150x120", "graded_slow", 150, 120, 7)
emit("svd_graded_slow_120x150", "graded_slow", 120, 150, 8)
