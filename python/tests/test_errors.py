"""Bad arguments raise TypeError or ValueError before the library runs (a
contract exit would end the interpreter); library failures raise TesselError."""
import numpy as np
import pytest

import tessel

rng = np.random.default_rng(7)
X = rng.uniform(-1, 1, (40, 3))
Y = rng.uniform(-1, 1, 40)
T = rng.uniform(-1, 1, (30, 3))
E = rng.uniform(-1, 1, 30)


def with_nan_column(a, j=None):
    a = a.copy()
    if j is None:
        a[:] = np.nan
    else:
        a[:, j] = np.nan
    return a


def staggered_nan(a, rows=None):
    """Every row (or the last `rows` rows kept whole) misses one value, in
    turn across the columns, so that no column is all NaN."""
    a = a.copy()
    stop = len(a) - rows if rows else len(a)
    for i in range(stop):
        a[i, i % a.shape[1]] = np.nan
    return a


# (id, call, exception, text the message must hold)
BAD_CALLS = [
    ("X list", lambda: tessel.predict(X.tolist(), Y, T, 0.1), TypeError, "numpy array"),
    ("X int64", lambda: tessel.predict(X.astype(np.int64), Y, T, 0.1), TypeError, "int64"),
    ("T float32", lambda: tessel.predict(X, Y, T.astype(np.float32), 0.1), TypeError, "float32"),
    ("Y big-endian", lambda: tessel.predict(X, Y.astype(">f8"), T, 0.1), TypeError, "dtype"),
    ("E object", lambda: tessel.predict(X, Y, T, 0.1, E=E.astype(object)), TypeError, "object"),
    ("base int", lambda: tessel.density(X.astype(int), T, 0.1), TypeError, "base"),
    ("A bool", lambda: tessel.eig(np.eye(3, dtype=bool)), TypeError, "bool"),
    ("progress not callable", lambda: tessel.predict(X, Y, T, 0.1, progress=3), TypeError,
     "progress"),
    ("threshold text", lambda: tessel.predict(X, Y, T, 0.1, threshold="x"), TypeError,
     "threshold"),
    ("X 1-D", lambda: tessel.predict(Y, Y, T, 0.1), ValueError, "2-D"),
    ("X 3-D", lambda: tessel.predict(X[None], Y, T, 0.1), ValueError, "3-D"),
    ("Y rows", lambda: tessel.predict(X, Y[:-1], T, 0.1), ValueError, "39 rows, X has 40"),
    ("Y two columns", lambda: tessel.predict(X, X[:, :2], T, 0.1), ValueError, "one column"),
    ("T columns", lambda: tessel.predict(X, Y, T[:, :2], 0.1), ValueError,
     "T has 2 columns, X has 3"),
    ("E rows", lambda: tessel.predict(X, Y, T, 0.1, E=Y), ValueError, "40 rows, T has 30"),
    ("X no rows", lambda: tessel.predict(X[:0], Y[:0], T, 0.1), ValueError, "X has no rows"),
    ("X no columns", lambda: tessel.predict(X[:, :0], Y, T[:, :0], 0.1), ValueError,
     "no columns"),
    ("T no rows", lambda: tessel.predict(X, Y, T[:0], 0.1), ValueError, "T has no rows"),
    ("X NaN column", lambda: tessel.predict(with_nan_column(X, 1), Y, T, 0.1), ValueError,
     "X column 1 holds no number"),
    ("Y all NaN", lambda: tessel.predict(X, with_nan_column(Y), T, 0.1), ValueError,
     "Y holds no number"),
    ("T NaN column", lambda: tessel.predict(X, Y, with_nan_column(T, 2), 0.1), ValueError,
     "T column 2"),
    ("E all NaN", lambda: tessel.predict(X, Y, T, 0.1, E=with_nan_column(E)), ValueError,
     "E holds no number"),
    ("no complete training row", lambda: tessel.predict(staggered_nan(X), Y, T, 0.1),
     ValueError, "no training"),
    ("targets only where inputs miss",
     lambda: tessel.predict(staggered_nan(X, rows=20), np.where(np.arange(40) >= 20, np.nan, Y),
                            T, 0.1), ValueError, "no training"),
    ("no complete base row", lambda: tessel.density(staggered_nan(X), T, 0.1), ValueError,
     "no base row"),
    ("density columns", lambda: tessel.density(X, T[:, :2], 0.1), ValueError,
     "probe has 2 columns, base has 3"),
    ("density base NaN column", lambda: tessel.density(with_nan_column(X, 0), T, 0.1),
     ValueError, "base column 0"),
    ("density probe no rows", lambda: tessel.density(X, T[:0], 0.1, pca=False), ValueError,
     "probe has no rows"),
    ("sigma X list", lambda: tessel.choose_sigma(X.tolist(), Y), TypeError, "numpy array"),
    ("sigma Y float32", lambda: tessel.choose_sigma(X, Y.astype(np.float32)), TypeError,
     "float32"),
    ("sigma folds float", lambda: tessel.choose_sigma(X, Y, folds=2.5), TypeError,
     "incompatible"),
    ("sigma progress not callable", lambda: tessel.choose_sigma(X, Y, progress="bar"),
     TypeError, "progress"),
    ("sigma X 1-D", lambda: tessel.choose_sigma(Y, Y), ValueError, "2-D"),
    ("sigma Y rows", lambda: tessel.choose_sigma(X, Y[:-1]), ValueError, "39 rows, X has 40"),
    ("sigma X no columns", lambda: tessel.choose_sigma(X[:, :0], Y), ValueError, "no columns"),
    ("sigma X NaN column", lambda: tessel.choose_sigma(with_nan_column(X, 2), Y), ValueError,
     "X column 2 holds no number"),
    ("sigma Y all NaN", lambda: tessel.choose_sigma(X, with_nan_column(Y)), ValueError,
     "Y holds no number"),
    ("sigma no complete row", lambda: tessel.choose_sigma(staggered_nan(X), Y), ValueError,
     "no training"),
    # Each of these would reach one of the library's contract exits.
    ("sigma one fold", lambda: tessel.choose_sigma(X, Y, folds=1), ValueError,
     "folds must be at least 2, not 1"),
    ("sigma negative folds", lambda: tessel.choose_sigma(X, Y, folds=-3), ValueError, "folds"),
    ("sigma folds past unsigned", lambda: tessel.choose_sigma(X, Y, folds=1 << 32), ValueError,
     "too large"),
    ("sigma grid of one", lambda: tessel.choose_sigma(X, Y, grid=1), ValueError, "grid"),
    ("sigma negative refine", lambda: tessel.choose_sigma(X, Y, refine=-1), ValueError,
     "refine"),
    ("sigma widths past unsigned",
     lambda: tessel.choose_sigma(X, Y, grid=(1 << 32) - 1, refine=1), ValueError,
     "grid \\+ refine"),
    ("sigma no threads", lambda: tessel.choose_sigma(X, Y, threads=0), ValueError, "threads"),
    ("sigma low zero", lambda: tessel.choose_sigma(X, Y, low=0.0), ValueError, "0 < low < high"),
    ("sigma high below low", lambda: tessel.choose_sigma(X, Y, low=0.5, high=0.5), ValueError,
     "low=0.5, high=0.5"),
    ("sigma high infinite", lambda: tessel.choose_sigma(X, Y, high=np.inf), ValueError,
     "0 < low < high"),
    ("sigma low NaN", lambda: tessel.choose_sigma(X, Y, low=np.nan), ValueError,
     "0 < low < high"),
    ("eig not square", lambda: tessel.eig(X), ValueError, "square"),
    ("read_matrix negative", lambda: tessel.read_matrix("x", -1, 2), ValueError, "negative"),
]


@pytest.mark.parametrize("call,exc,text", [c[1:] for c in BAD_CALLS], ids=[c[0] for c in BAD_CALLS])
def test_bad_arguments_raise_before_the_library_runs(call, exc, text):
    with pytest.raises(exc, match=text):
        call()


# A valid call after a row of refusals: the interpreter and the module are intact.
def test_a_good_call_works_after_refusals():
    for _, call, exc, _ in BAD_CALLS:
        with pytest.raises(exc):
            call()
    r = tessel.predict(X, Y, T, 0.5, E=E)
    assert np.isfinite(r.P).all() and 0 <= r.accuracy <= 1


# A NaN column with numbers in some rows is data, not an error.
def test_partly_missing_columns_are_accepted():
    Xm = X.copy()
    Xm[:-1, 0] = np.nan   # one usable training row
    r = tessel.predict(Xm, Y, T, 10.0, normalized=False)
    assert np.all(r.C == 1) and np.all(r.P == Y[-1])


# (id, call, code): failures the library itself reports.
STATUS_CALLS = [
    ("no info file", lambda d: tessel.read_well(str(d / "absent")), 1011),
    ("malformed info file", lambda d: tessel.read_well(str(d / "bad")), 1024),
    ("no matrix file", lambda d: tessel.read_matrix(str(d / "absent.txt"), 2, 2), 1011),
    ("matrix of no rows", lambda d: tessel.read_matrix(str(d / "m.txt"), 0, 2), 1012),
    ("negative width", lambda d: tessel.density(X, T, -0.1, pca=True), 1020),
    # Four usable rows cannot fill five folds.
    ("fewer rows than folds", lambda d: tessel.choose_sigma(X[:4], Y[:4]), 1005),
]


@pytest.mark.parametrize("call,code", [c[1:] for c in STATUS_CALLS], ids=[c[0] for c in STATUS_CALLS])
def test_library_status_raises_tessel_error(tmp_path, call, code):
    (tmp_path / "bad_info.txt").write_text("12 three GR\n")
    (tmp_path / "bad_curves.txt").write_text("1\t2\r\n")
    (tmp_path / "m.txt").write_text(" 1\t 2\r\n")
    with pytest.raises(tessel.TesselError) as info:
        call(tmp_path)
    err = info.value
    assert isinstance(err, RuntimeError)
    assert err.code == code
    assert err.message and err.function and err.cls
    assert str(code) in str(err) and err.message in str(err)
