#!/usr/bin/python3
"""Writes reference.txt: random test matrices and their eigenvalues.

The eigenvalues come from numpy (LAPACK's dsyevd/dgeev), an implementation
independent of the library's, so the eigen tests compare against values
they did not compute themselves. Run once with Debian's python3-numpy:

    /usr/bin/python3 make_reference.py > reference.txt

Format, one block per case:
    case <name> <symmetric|general> <n>
    <n lines of n matrix entries>
    re <n real parts>
    im <n imaginary parts>
Symmetric eigenvalues are ascending; general ones are sorted by real part,
then imaginary part (the library does not sort them, the test does).
Numbers are written with 17 significant digits, so they read back exactly.
"""
import numpy as np

rng = np.random.default_rng(20240611)


def fmt(values):
    return " ".join("%.17g" % v for v in values)


def symmetric(n):
    b = rng.uniform(-1.0, 1.0, (n, n))
    # Mirror the upper triangle so the matrix is symmetric bit for bit.
    return np.triu(b) + np.triu(b, 1).T


def general(n):
    return rng.uniform(-1.0, 1.0, (n, n))


def emit(name, kind, a):
    n = a.shape[0]
    print("case %s %s %d" % (name, kind, n))
    for row in a:
        print(fmt(row))
    if kind == "symmetric":
        w = np.linalg.eigvalsh(a)
        re, im = w, np.zeros(n)
    else:
        w = np.linalg.eigvals(a)
        w = sorted(w, key=lambda z: (z.real, z.imag))
        re = [z.real for z in w]
        im = [z.imag for z in w]
    print("re " + fmt(re))
    print("im " + fmt(im))


for n in (1, 2, 3, 5, 8, 13, 21):
    emit("sym%d" % n, "symmetric", symmetric(n))
# Scaled far from 1, so that tolerances that are not relative would show.
emit("sym6_large", "symmetric", 1e6 * symmetric(6))
for n in (2, 3, 4, 6, 9, 16):
    emit("gen%d" % n, "general", general(n))
# A companion matrix with known roots 1..5: real, distinct, ill-separated
# enough to need several QR sweeps.
c = np.zeros((5, 5))
c[0, :] = -np.poly([1.0, 2.0, 3.0, 4.0, 5.0])[1:]
c[1:, :-1] = np.eye(4)
emit("companion5", "general", c)
