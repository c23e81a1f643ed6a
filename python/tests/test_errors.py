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


def with_inf(a, i=3, j=None):
    a = a.copy()
    if j is None:
        a[i] = -np.inf
    else:
        a[i, j] = np.inf
    return a


# (id, call, exception, text the message must hold)
BAD_CALLS = [
    ("X bool", lambda: tessel.predict(X > 0, Y, T, 0.1), TypeError, "X must hold real numbers"),
    ("T complex", lambda: tessel.predict(X, Y, T + 1j, 0.1), TypeError, "T .*complex"),
    ("Y text", lambda: tessel.predict(X, Y.astype(str), T, 0.1), TypeError, "Y .*text"),
    ("E objects", lambda: tessel.predict(X, Y, T, 0.1, E=np.array(["a"] * 30, dtype=object)),
     TypeError, "E must hold real numbers"),
    ("X ragged list", lambda: tessel.predict([[1.0, 2.0], [3.0]], Y[:2], T[:, :2], 0.1),
     ValueError, "X must be a rectangular table"),
    ("X None", lambda: tessel.predict(None, Y, T, 0.1), TypeError, "X must be an array"),
    ("base int", lambda: tessel.density(X.astype(int) > 0, T, 0.1), TypeError, "base"),
    ("A bool", lambda: tessel.eig(np.eye(3, dtype=bool)), TypeError, "A must hold real numbers"),
    ("A 1-D", lambda: tessel.eig(np.ones(3)), ValueError, "A must be 2-D, not a 1-D array"),
    ("progress not callable", lambda: tessel.predict(X, Y, T, 0.1, progress=3), TypeError,
     "progress"),
    ("threshold text", lambda: tessel.predict(X, Y, T, 0.1, threshold="x"), TypeError,
     "threshold must be a number, not str"),
    ("mistyped keyword", lambda: tessel.predict(X, Y, T, 0.1, thread=4), TypeError,
     "unexpected keyword argument 'thread'"),
    ("X 3-D", lambda: tessel.predict(X[None], Y, T, 0.1), ValueError,
     r"X must be 1-D or 2-D, not a 3-D array of shape \(1, 40, 3\) and dtype float64"),
    ("Y rows", lambda: tessel.predict(X, Y[:-1], T, 0.1), ValueError, "39 rows, X has 40"),
    ("Y two columns", lambda: tessel.predict(X, X[:, :2], T, 0.1), ValueError,
     r"Y must be 1-D or have one column, not a 2-D array of shape \(40, 2\)"),
    ("T columns", lambda: tessel.predict(X, Y, T[:, :2].astype(np.float32), 0.1), ValueError,
     r"T has 2 columns, X has 3 \(T is a 2-D array of shape \(30, 2\) and dtype float32\)"),
    ("1-D X, 2-D T", lambda: tessel.predict(X[:, 0], Y, T, 0.1), ValueError,
     "T has 3 columns, X has 1"),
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
    # An infinity is no measurement: it would collapse a column's scaling
    # or predict nothing, silently.
    ("X infinity", lambda: tessel.predict(with_inf(X, 5, 2), Y, T, 0.1), ValueError,
     "X holds an infinity at row 5, column 2"),
    ("Y infinity", lambda: tessel.predict(X, with_inf(Y), T, 0.1), ValueError,
     "Y holds an infinity at 3"),
    ("T infinity", lambda: tessel.predict(X, Y, with_inf(T, 0, 0), 0.1), ValueError,
     "T holds an infinity"),
    ("E infinity", lambda: tessel.predict(X, Y, T, 0.1, E=with_inf(E)), ValueError,
     "E holds an infinity"),
    ("probe infinity", lambda: tessel.density(X, with_inf(T, 1, 1), 0.1), ValueError,
     "probe holds an infinity"),
    ("sigma X infinity", lambda: tessel.choose_sigma(with_inf(X, 1, 1), Y), ValueError,
     "X holds an infinity"),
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
    # sigma as the tool checks it, in predict and density alike.
    ("sigma text", lambda: tessel.predict(X, Y, T, "wide"), ValueError,
     "sigma must be a number or 'auto', not 'wide'"),
    ("sigma None", lambda: tessel.predict(X, Y, T, None), TypeError,
     "sigma must be a number or 'auto', not NoneType"),
    ("sigma zero", lambda: tessel.predict(X, Y, T, 0.0), ValueError,
     "sigma must be a number greater than 0, got 0.0"),
    ("sigma negative", lambda: tessel.predict(X, Y, T, -0.1), ValueError, "greater than 0"),
    ("sigma NaN", lambda: tessel.predict(X, Y, T, np.nan), ValueError, "got nan"),
    ("sigma infinite", lambda: tessel.density(X, T, np.inf), ValueError, "got inf"),
    ("sigma underflows", lambda: tessel.predict(X, Y, T, 1e-160), ValueError,
     "sigma 1e-160 is too small: 2 sigma\\^2 underflows .* smallest usable value is 1.0547686614863e-154$"),
    ("density sigma auto", lambda: tessel.density(X, T, "auto"), TypeError,
     "sigma must be a number, not 'auto'"),
    ("density raw sigma zero", lambda: tessel.density(X, T, 0, pca=False), ValueError,
     "greater than 0"),
    ("sigma auto raw", lambda: tessel.predict(X, Y, T, "auto", normalized=False), ValueError,
     "normalized"),
    ("threads zero", lambda: tessel.predict(X, Y, T, 0.1, threads=0), ValueError,
     "threads must be at least 1, not 0"),
    ("threads float", lambda: tessel.density(X, T, 0.1, threads=2.0), TypeError,
     "threads must be a whole number, not float"),
    ("sigma folds float", lambda: tessel.choose_sigma(X, Y, folds=2.5), TypeError,
     "folds must be a whole number, not float"),
    ("sigma progress not callable", lambda: tessel.choose_sigma(X, Y, progress="bar"),
     TypeError, "progress"),
    ("sigma X 3-D", lambda: tessel.choose_sigma(X[None], Y), ValueError, "3-D"),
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
    ("sigma folds past long", lambda: tessel.choose_sigma(X, Y, folds=1 << 70), ValueError,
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
    ("sigma low text", lambda: tessel.choose_sigma(X, Y, low="0.1"), TypeError,
     "low must be a number, not str"),
    ("sigma low underflows", lambda: tessel.choose_sigma(X, Y, low=1e-160), ValueError,
     "smallest usable value is 1.0547686614863e-154"),
    ("sigma no width predicts", lambda: tessel.choose_sigma(X, Y, low=1e-9, high=1e-8),
     ValueError, "no width in \\[1e-09, 1e-08\\] gives any held-out row a prediction"),
    ("eig not square", lambda: tessel.eig(X), ValueError, "square"),
    ("read_matrix negative", lambda: tessel.read_matrix("x", -1, 2), ValueError, "negative"),
    ("read_matrix path", lambda: tessel.read_matrix(3, 1, 2), TypeError,
     "path must be a str, bytes or os.PathLike, not int"),
    ("read_well prefix", lambda: tessel.read_well(None), TypeError, "prefix must be a str"),
]


@pytest.mark.parametrize("call,exc,text", [c[1:] for c in BAD_CALLS], ids=[c[0] for c in BAD_CALLS])
def test_bad_arguments_raise_before_the_library_runs(call, exc, text):
    with pytest.raises(exc, match=text) as info:
        call()
    # Short enough to read, and never the arrays themselves.
    message = str(info.value)
    assert all(len(line) <= 200 for line in message.splitlines()), message
    assert "array(" not in message and "[[" not in message, message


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
