"""Every array-like a user of numpy or pandas hands over gives exactly what
its float64 array gives; DataFrame columns are matched by name; every thread
count gives the same bits."""
import warnings

import numpy as np
import pytest

import tessel
from conftest import assert_identical

rng = np.random.default_rng(5)
# Whole numbers, so that every integer and float dtype holds them exactly.
Xi = rng.integers(0, 50, (60, 3))
Yi = rng.integers(0, 50, 60)
Ti = rng.integers(0, 50, (25, 3))


def predicted(X, Y, T, **kw):
    return tessel.predict(X, Y, T, 0.2, E=Y[:25] if "E" not in kw else kw.pop("E"), **kw)


BASE = predicted(Xi.astype(np.float64), Yi.astype(np.float64), Ti.astype(np.float64))

# (id, make): the same numbers in each form numpy and pandas users hold them.
FORMS = [
    ("lists", lambda a: a.tolist()),
    ("tuples", lambda a: tuple(map(tuple, a)) if a.ndim == 2 else tuple(a)),
    ("int64", lambda a: a.astype(np.int64)),
    ("int8", lambda a: a.astype(np.int8)),
    ("uint16", lambda a: a.astype(np.uint16)),
    ("float32", lambda a: a.astype(np.float32)),
    ("float16", lambda a: a.astype(np.float16)),
    ("big-endian", lambda a: a.astype(">f8")),
    ("fortran", lambda a: np.asfortranarray(a.astype(float))),
    ("objects", lambda a: a.astype(object)),
    ("masked, nothing masked", lambda a: np.ma.masked_array(a, mask=False)),
]


@pytest.mark.parametrize("make", [f[1] for f in FORMS], ids=[f[0] for f in FORMS])
def test_every_array_like_and_dtype(make):
    r = tessel.predict(make(Xi), make(Yi), make(Ti), 0.2, E=make(Yi[:25]))
    assert_identical(r.P, BASE.P)
    assert r.accuracy == BASE.accuracy and r.correlation == BASE.correlation
    d = tessel.density(make(Xi), make(Ti), 0.2)
    assert_identical(d, tessel.density(Xi.astype(float), Ti.astype(float), 0.2))
    w = tessel.choose_sigma(make(Xi), make(Yi), grid=3, refine=0)
    assert w.sigma == tessel.choose_sigma(Xi.astype(float), Yi.astype(float), grid=3,
                                          refine=0).sigma


# A masked value is a missing one: the same as NaN in its place.
def test_masked_values_are_missing():
    X = np.ma.masked_array(Xi.astype(float), mask=Xi < 5)
    T = np.ma.masked_array(Ti, mask=Ti > 45)
    r = tessel.predict(X, Yi, T, 0.2)
    assert_identical(r.P, tessel.predict(np.where(Xi < 5, np.nan, Xi), Yi,
                                         np.where(Ti > 45, np.nan, Ti), 0.2).P)
    assert np.isnan(r.P[(Ti > 45).any(axis=1)]).all()


# A single input may be 1-D in X and T alike.
def test_one_input_as_1d():
    one = tessel.predict(Xi[:, 0], Yi, Ti[:, 0], 0.2, E=Yi[:25])
    two = tessel.predict(Xi[:, :1], Yi, Ti[:, [0]], 0.2, E=Yi[:25])
    assert_identical(one.P, two.P)
    assert_identical(tessel.density(Xi[:, 0], Ti[:, 0], 0.2), tessel.density(Xi[:, :1],
                                                                            Ti[:, :1], 0.2))
    assert tessel.choose_sigma(Xi[:, 0], Yi, grid=3).sigma == tessel.choose_sigma(
        Xi[:, :1], Yi, grid=3).sigma


pd = pytest.importorskip("pandas", reason="pandas is not installed")


def frames():
    X = pd.DataFrame(Xi, columns=["GR", "RHOB", "NPHI"])
    T = pd.DataFrame(Ti, columns=["GR", "RHOB", "NPHI"])
    return X, pd.Series(Yi, name="DT"), T


# pandas objects: Series and DataFrames of any numeric dtype, nullable ones
# with their missing values as NaN.
def test_pandas_inputs():
    X, Y, T = frames()
    r = tessel.predict(X, Y, T, 0.2, E=Y[:25])
    assert_identical(r.P, BASE.P)
    Xn = X.astype("Int64")
    Xn.iloc[3, 1] = pd.NA
    expect = Xi.astype(float)
    expect[3, 1] = np.nan
    assert_identical(tessel.predict(Xn, Y, T, 0.2).P, tessel.predict(expect, Yi, Ti, 0.2).P)
    with pytest.raises(TypeError, match="X column 'GR' must hold real numbers"):
        tessel.predict(X.assign(GR=X.GR.astype(str) + " API"), Y, T, 0.2)


# A test DataFrame is matched to the training columns by name: another
# order and extra columns change nothing; a missing name is a KeyError
# that names it.
def test_dataframe_columns_matched_by_name():
    X, Y, T = frames()
    shuffled = T[["NPHI", "GR", "RHOB"]].assign(CALI=1.0)
    assert_identical(tessel.predict(X, Y, shuffled, 0.2).P, tessel.predict(X, Y, T, 0.2).P)
    assert_identical(tessel.density(X, shuffled, 0.2), tessel.density(X, T, 0.2))
    with pytest.raises(KeyError, match="T has no column 'RHOB', which X has"):
        tessel.predict(X, Y, T.drop(columns="RHOB"), 0.2)
    with pytest.raises(KeyError, match="probe has no column 'GR'"):
        tessel.density(X, T.rename(columns={"GR": "gr"}), 0.2)


def wide(m, t, n, seed):
    g = np.random.default_rng(seed)
    X, T = g.uniform(-1, 1, (m, n)), g.uniform(-1, 1, (t, n))
    X[g.integers(0, m, m // 20), g.integers(0, n, m // 20)] = np.nan
    T[g.integers(0, t, t // 20), g.integers(0, n, t // 20)] = np.nan
    return X, np.sin(3 * X[:, 0]) + X[:, 1], T


# Every thread count gives the same bits: predict, density (also after the
# principal components and in the tool's relative scaling) and the width
# search, each on the library's threads.
@pytest.mark.parametrize("threads", [2, 3, 8])
def test_every_thread_count_gives_the_same_bits(threads):
    X, Y, T = wide(1500, 3100, 5, 9)
    one = tessel.predict(X, Y, T, 0.2, threads=1)
    many = tessel.predict(X, Y, T, 0.2, threads=threads)
    for name in "PSC":
        assert_identical(getattr(many, name), getattr(one, name))
    for cols, pca, relative in [(3, True, False), (5, True, False), (5, True, True),
                                (2, False, False), (4, True, True)]:
        d1 = tessel.density(X[:, :cols], T[:, :cols], 0.2, pca=pca, relative=relative, threads=1)
        dk = tessel.density(X[:, :cols], T[:, :cols], 0.2, pca=pca, relative=relative,
                            threads=threads)
        assert_identical(dk, d1)
    w1 = tessel.choose_sigma(X[:600], Y[:600], grid=4, refine=1, threads=1)
    wk = tessel.choose_sigma(X[:600], Y[:600], grid=4, refine=1, threads=threads)
    assert_identical(wk.curve_rms, w1.curve_rms) and wk.sigma == w1.sigma


# sigma='auto' is the width search, then the prediction, as predict --sigma
# auto does it.
def test_sigma_auto_is_the_width_search():
    X, Y, T = wide(400, 50, 2, 4)
    r = tessel.predict(X, Y, T, "auto")
    assert r.sigma == tessel.choose_sigma(X, Y).sigma
    assert_identical(r.P, tessel.predict(X, Y, T, r.sigma).P)


# Nothing predicted: NaN scores and a warning that says why, in the tool's
# words, never a score made of missing predictions alone.
NOTHING = [
    ("weights underflow", dict(normalized=False, sigma=1e-3), None, "every weight underflows"),
    ("no row within threshold", dict(threshold=1e-9), None,
     "no training row lies within threshold 1e-09"),
    ("no complete test row", dict(), "staggered", "no test row of T has every input"),
]


@pytest.mark.parametrize("kw,test,text", [c[1:] for c in NOTHING], ids=[c[0] for c in NOTHING])
def test_nothing_predicted_warns_and_scores_nan(kw, test, text):
    X = np.array([[0.0, 0.0], [1.0, 1.0], [2.0, 0.5]])
    T = np.array([[50.0, 50.0], [60.0, 70.0]])
    if test == "staggered":
        T = np.array([[np.nan, 1.0], [1.0, np.nan]])
    kw = dict(kw)
    sigma = kw.pop("sigma", 0.1)
    with pytest.warns(tessel.TesselWarning, match="nothing predicted: " + text) as seen:
        r = tessel.predict(X, [1.0, 2.0, 3.0], T, sigma, E=[1.0, 2.0], **kw)
    assert len(seen) == 1 and "accuracy, spread and correlation are NaN" in str(seen[0].message)
    assert np.isnan(r.P).all()
    assert np.isnan(r.accuracy) and np.isnan(r.spread) and np.isnan(r.correlation)
    # One predicted row is a result: no warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tessel.predict(X, [1.0, 2.0, 3.0], np.vstack([T, X[:1]]), 0.5, E=[1.0, 2.0, 1.0])
