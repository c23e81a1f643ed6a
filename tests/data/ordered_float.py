"""Plain-float pieces that the interior-point and sequential quadratic
reference scripts share (optimize/ and sqp/ below this folder).

Every sum is taken in the order the library's methods fix: dot products
and A x from the first entry up, y^T A row after row, the row-by-row
L D L^T with L's columns walked newest entry first, and the three solves.
"""


def dot(a, b):
    s = 0.0
    for u, v in zip(a, b):
        s += u * v
    return s


def matvec(A, x):
    out = []
    for row in A:
        s = 0.0
        for a, v in zip(row, x):
            s += a * v
        out.append(s)
    return out


def vecmat(y, A, n):
    out = [0.0] * n
    for i, row in enumerate(A):
        for j in range(n):
            out[j] += y[i] * row[j]
    return out


def clamp(v):
    return v if v > 1e-14 else 1e-14


def ldl_rows(N, D, first, scatter):
    """Row-by-row L D L^T of order N; rows before `first` carry no entries,
    scatter(i, w) puts row i's strictly lower entries into w (1-based).
    Returns L's columns as lists of (row, value) in creation order."""
    cols = [[] for _ in range(N + 1)]
    w = [0.0] * (N + 1)
    for i in range(first, N + 1):
        b = D[i]
        scatter(i, w)
        for j in range(1, i):
            e = w[j]
            if e == 0.0:
                continue
            dj = D[j]
            if dj == 0.0:
                continue
            w[j] = 0.0
            for (r, v) in reversed(cols[j]):
                w[r] -= e * v
            l = e / dj
            cols[j].append((i, l))
            b -= l * e
        D[i] = b
    return cols


def solve(cols, D, s):
    """L D L^T x = s in place (1-based s); a zero pivot gives a zero entry."""
    N = len(s) - 1
    for i in range(1, N):
        x = s[i]
        if x == 0.0:
            continue
        for (r, v) in reversed(cols[i]):
            if r > i:
                s[r] -= v * x
    for i in range(1, N + 1):
        s[i] = s[i] / D[i] if D[i] != 0.0 else 0.0
    for a in range(N - 1, 0, -1):
        x = s[a]
        for (r, v) in reversed(cols[a]):
            if r > a:
                x -= v * s[r]
        s[a] = x
