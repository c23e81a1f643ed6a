"""The module gives exactly what the C++ API gives on the real wells."""
import numpy as np
import pytest

import tessel
from conftest import assert_identical

# Columns of the wells: DEPT GR DT RHOB DRHO NPHI.
INPUTS = [1, 3, 5]
INPUTS4 = [1, 3, 4, 5]
TARGET = 2


# The well reader returns the table and the names the library reads.
def test_read_well_gives_the_librarys_table(wells, reference):
    train, _, names = wells
    assert names == ["DEPT", "GR", "DT", "RHOB", "DRHO", "NPHI"]
    assert train.shape == (5821, 6) and train.dtype == np.float64
    assert_identical(train, reference["train"])


# The matrix reader on a well's curve file gives that well's table.
def test_read_matrix_reads_the_curve_file(data_dir, wells):
    table = tessel.read_matrix(str(data_dir / "L07-04_curves.txt"), 5821, 6)
    assert_identical(table, wells[0])


# (case, sigma, keyword arguments): the four ways of running a prediction.
PREDICT_CASES = [
    ("scored", 0.1, dict(E=True)),
    ("selected", 0.1, dict(E=True, threshold=0.02)),
    ("plain", 0.05, dict()),
    ("raw", 10.0, dict(E=True, normalized=False)),
]


@pytest.mark.parametrize("case,sigma,kwargs", PREDICT_CASES, ids=[c[0] for c in PREDICT_CASES])
def test_predict_is_identical_to_the_library(wells, reference, case, sigma, kwargs):
    train, test, _ = wells
    kwargs = dict(kwargs)
    if kwargs.pop("E", False):
        kwargs["E"] = test[:, TARGET]
    r = tessel.predict(train[:, INPUTS], train[:, TARGET], test[:, INPUTS], sigma, **kwargs)
    for name in "PSC":
        assert getattr(r, name).shape == (test.shape[0],)
        assert_identical(getattr(r, name), reference[f"{case}.{name}"])
    if "E" in kwargs:
        for name in ("accuracy", "spread", "correlation"):
            assert_identical(getattr(r, name), reference[f"{case}.{name}"])
    else:
        assert r.accuracy is None and r.spread is None and r.correlation is None
    # The wells hold NaN rows and rows that predict: both paths ran.
    assert np.isnan(r.P).any() and np.isfinite(r.P).sum() > 2000


# Every memory layout numpy hands over reads as the same matrix.
LAYOUTS = {
    "strided view": lambda a, cols: a[:, 1::2] if cols == INPUTS else a[:, cols],
    "fortran": lambda a, cols: np.asfortranarray(a[:, cols]),
    # Rows reversed into a copy, then a view reversing them back: a
    # negative row stride over the original order.
    "negative stride": lambda a, cols: a[::-1, cols][::-1],
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_predict_reads_any_layout(wells, reference, layout):
    train, test, _ = wells
    take = LAYOUTS[layout]
    X, T = take(train, INPUTS), take(test, INPUTS)
    Y = np.asfortranarray(train[:, [TARGET]])   # one column, 2-D
    E = test[:, TARGET:TARGET + 1]                # one column, a strided view
    r = tessel.predict(X, Y, T, 0.1, E=E)
    assert_identical(r.P, reference["scored.P"])
    assert_identical(r.accuracy, reference["scored.accuracy"])


DENSITY_CASES = [
    ("density3", INPUTS, 0.1, True),      # normalized, three columns: no rotation
    ("density4", INPUTS4, 0.1, True),     # four columns: principal components
    ("density_raw", INPUTS, 5.0, False),  # the values as they are
]


@pytest.mark.parametrize("case,cols,sigma,pca", DENSITY_CASES, ids=[c[0] for c in DENSITY_CASES])
def test_density_is_identical_to_the_library(wells, reference, case, cols, sigma, pca):
    train, test, _ = wells
    d = tessel.density(train[:, cols], test[:, cols], sigma, pca=pca)
    assert d.shape == (test.shape[0],)
    assert_identical(d, reference[case])
    assert np.isnan(d).any() and (d[~np.isnan(d)] > 0).any()


def test_pca_is_identical_to_the_library(wells, reference):
    T, V, D = tessel.pca(wells[0][:, INPUTS4])
    assert T.shape == (5821, 4) and V.shape == (4, 4) and D.shape == (4,)
    assert_identical(T, reference["pca.T"])
    assert_identical(V, reference["pca.V"])
    assert_identical(D, reference["pca.D"])


@pytest.mark.parametrize("case", ["eig_sym", "eig_gen"])
def test_eig_is_identical_to_the_library(reference, case):
    V, real, imag = tessel.eig(reference[f"{case}.A"])
    assert V.shape == (4, 4) and real.shape == (4,) and imag.shape == (4,)
    assert_identical(V, reference[f"{case}.V"])
    assert_identical(real, reference[f"{case}.Dr"])
    assert_identical(imag, reference[f"{case}.Di"])


# The width search, on the reference program's coarse grid: every field and
# the whole score curve, for one thread and for folds run side by side.
@pytest.mark.parametrize("threads", [1, 3])
def test_choose_sigma_is_identical_to_the_library(wells, reference, threads):
    train = wells[0]
    r = tessel.choose_sigma(train[:, INPUTS], train[:, TARGET], folds=4, grid=8, refine=4,
                            threads=threads)
    for name in ("sigma", "rms", "coverage", "rows"):
        assert_identical(getattr(r, name), reference[f"width.{name}"])
    assert r.at_edge == bool(reference["width.at_edge"][0, 0])
    curve = reference["width.curve"]
    for k, name in enumerate(("curve_sigma", "curve_rms", "curve_coverage")):
        assert getattr(r, name).shape == (12,)
        assert_identical(getattr(r, name), curve[:, k])
    # The chosen width is one of those tried, and the curve's best.
    assert r.sigma in r.curve_sigma and r.rms == r.curve_rms.min()
