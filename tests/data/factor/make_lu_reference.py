#!/usr/bin/python3
"""Writes lu_reference.txt: LU pivots, solutions and QR products of test matrices.

The values come from scipy and numpy (LAPACK's dgetrf, dgesv, dgeqrf and
dgelsd), an implementation independent of the library's. Run once with
Debian's python3-numpy and python3-scipy:

    /usr/bin/python3 make_lu_reference.py > lu_reference.txt

The matrices themselves are not stored: the test rebuilds them with the same
generator, a 64-bit linear congruential sequence (Knuth's MMIX constants)
whose top 53 bits give u in [0, 1) and an entry 2u - 1, exact in binary, so
both sides hold the same doubles bit for bit. Each case records the first
and last entries and the sum of its matrix, and the test checks that it
rebuilt the same one. Ill-conditioned cases: the Hilbert matrix
1 / (i + j - 1), and a random matrix graded by powers of two (row i scaled
by 2^(-3(i-1)), column j by 2^(-2(j-1))), again exact on both sides.

Format, one block per case, numbers with 17 significant digits:
    lu <name> <kind> <m> <n> <seed>      kind: random | hilbert | graded
    check <A(1,1)> <A(m,n)> <sum of A>
    perm <rowperm, 1-based, the row order of LAPACK's partial pivoting>
    (square cases only:)
    b <n entries, the generator's next n values after A>
    x <solution of A x = b>
    cond <2-norm condition number of A>

    qr <name> <m> <n> <seed>
    check <A(1,1)> <A(m,n)> <sum of A>
    b <m entries>
    qtb <Q^T b, with Q from dgeqrf (m entries)>
    x <least-squares solution of min ||A x - b||>
    kappa <cond(A) * (1 + cond(A) * ||b - A x|| / (||A||_2 ||x||))>

dgeqrf's reflectors are those of the library's convention (v(1) = 1,
v = x / (x(1) + sign(x(1)) ||x||)), except that dgeqrf leaves a column with
nothing below the diagonal unreflected where the library negates it: for
m = n the library's last element of Q^T b is the negative of qtb's.
"""
import numpy as np
import scipy.linalg as sla

MASK = (1 << 64) - 1


class Generator:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & MASK
        return 2.0 * (float(self.state >> 11) * 2.0 ** -53) - 1.0


def fmt(values):
    return " ".join("%.17g" % v for v in values)


def matrix(kind, m, n, g):
    if kind == "hilbert":
        return np.array([[1.0 / (i + j + 1) for j in range(n)] for i in range(m)])
    a = np.array([[g.next() for _ in range(n)] for _ in range(m)])
    if kind == "graded":
        for i in range(m):
            for j in range(n):
                a[i, j] = a[i, j] * 2.0 ** (-3 * i) * 2.0 ** (-2 * j)
    return a


def check(a):
    # The sum in row order, as the test adds it.
    s = 0.0
    for v in a.flat:
        s += v
    print("check " + fmt([a[0, 0], a[-1, -1], s]))


def rowperm(piv, m):
    perm = list(range(1, m + 1))
    for i, p in enumerate(piv):
        perm[i], perm[p] = perm[p], perm[i]
    return perm


def lu_case(name, kind, m, n, seed):
    g = Generator(seed)
    a = matrix(kind, m, n, g)
    print("lu %s %s %d %d %d" % (name, kind, m, n, seed))
    check(a)
    _, piv = sla.lu_factor(a)
    print("perm " + " ".join(str(p) for p in rowperm(piv, m)))
    if m == n:
        b = np.array([g.next() for _ in range(n)])
        print("b " + fmt(b))
        print("x " + fmt(np.linalg.solve(a, b)))
        print("cond " + fmt([np.linalg.cond(a)]))


def qr_case(name, m, n, seed):
    g = Generator(seed)
    a = matrix("random", m, n, g)
    b = np.array([g.next() for _ in range(m)])
    print("qr %s %d %d %d" % (name, m, n, seed))
    check(a)
    print("b " + fmt(b))
    q, _ = np.linalg.qr(a, mode="complete")
    print("qtb " + fmt(q.T @ b))
    x = np.linalg.lstsq(a, b, rcond=None)[0]
    print("x " + fmt(x))
    c = np.linalg.cond(a)
    r = np.linalg.norm(b - a @ x)
    print("kappa " + fmt([c * (1.0 + c * r / (np.linalg.norm(a, 2) * np.linalg.norm(x)))]))


# scipy's lu_factor on a tall matrix returns the pivots of its n columns.
for n in (1, 2, 3, 4, 5, 8, 13, 21, 34, 55, 100):
    lu_case("random%d" % n, "random", n, n, 1000 + n)
lu_case("tall7x3", "random", 7, 3, 2001)
lu_case("tall60x40", "random", 60, 40, 2002)
for n in (6, 10, 12):
    lu_case("hilbert%d" % n, "hilbert", n, n, 3000 + n)
for n in (8, 16):
    lu_case("graded%d" % n, "graded", n, n, 4000 + n)

for m, n in ((1, 1), (3, 2), (6, 6), (10, 4), (30, 20), (100, 60)):
    qr_case("qr%dx%d" % (m, n), m, n, 5000 + 100 * m + n)
