"""tessel.GRNNRegressor: exactly tessel.predict behind scikit-learn's
estimator API, in Pipeline, cross_val_score and GridSearchCV, and usable
without scikit-learn."""
import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import tessel
from conftest import assert_identical

INPUTS, TARGET = [1, 3, 5], 2   # GR RHOB NPHI -> DT


def finite_rows(table):
    return table[~np.isnan(table[:, INPUTS + [TARGET]]).any(axis=1)]


# The estimator is the function: the same bits for a given sigma, and for
# 'auto' the width the search chooses.
def test_predict_is_tessel_predict(wells):
    train, test, _ = wells
    X, y, T = train[:, INPUTS], train[:, TARGET], test[:, INPUTS]
    model = tessel.GRNNRegressor(sigma=0.1, threshold=0.02).fit(X, y)
    assert_identical(model.predict(T), tessel.predict(X, y, T, 0.1, threshold=0.02).P)
    auto = tessel.GRNNRegressor(threads=3).fit(X, y)
    assert auto.sigma_ == tessel.choose_sigma(X, y).sigma and auto.sigma == "auto"
    assert_identical(auto.predict(T), tessel.predict(X, y, T, auto.sigma_).P)
    assert auto.n_features_in_ == 3 and not hasattr(auto, "feature_names_in_")
    again = pickle.loads(pickle.dumps(auto))
    assert_identical(again.predict(T), auto.predict(T))


# return_std is the kernel-weighted spread of the targets around each
# prediction, here against the formula written out in numpy.
def test_return_std_is_the_weighted_spread():
    rng = np.random.default_rng(2)
    X, T = rng.uniform(0, 4, (300, 2)), rng.uniform(0, 4, (40, 2))
    y = np.sin(X[:, 0]) * 100 + X[:, 1] + rng.normal(0, 0.3, 300)
    P, std = tessel.GRNNRegressor(sigma=0.4, normalized=False).fit(X, y).predict(T,
                                                                               return_std=True)
    d = ((T[:, None, :] - X[None, :, :]) ** 2).sum(axis=2)
    w = np.exp(d / (-2 * 0.4 ** 2))
    mean = (w * y).sum(axis=1) / w.sum(axis=1)
    spread = np.sqrt((w * (y - mean[:, None]) ** 2).sum(axis=1) / w.sum(axis=1))
    assert np.max(np.abs(P - mean) / np.abs(mean)) < 1e-12
    assert np.max(np.abs(std - spread) / spread) < 1e-6


# details: the prediction's closeness and support, and the coverage of
# tessel.density(relative=True) on the training rows.
def test_details(wells):
    train, test, _ = wells
    X, y, T = train[:, INPUTS], train[:, TARGET], test[:, INPUTS]
    model = tessel.GRNNRegressor(sigma=0.1).fit(X, y)
    d = model.details(T)
    r = tessel.predict(X, y, T, 0.1)
    for got, want in [(d.prediction, r.P), (d.closeness, r.S), (d.support, r.C),
                      (d.coverage, tessel.density(X, T, 0.1, relative=True))]:
        assert_identical(got, want)


# trend='linear' is the trend model of tessel.predict and carries a linear
# target beyond the training range, where the plain GRNN can only repeat
# the targets it has seen; 'auto' chooses trend and width at fit as
# tessel.predict(sigma='auto', trend='auto') does.
def test_trend_extrapolates_a_linear_target():
    rng = np.random.default_rng(7)
    X = rng.uniform(0, 1, (600, 2))
    y = 3 * X[:, 0] - X[:, 1] + rng.normal(0, 0.05, 600)
    T = np.c_[rng.uniform(1.2, 1.5, 80), rng.uniform(0, 1, 80)]
    truth = 3 * T[:, 0] - T[:, 1]

    def rms(P):
        return np.sqrt(np.nanmean((P - truth) ** 2))

    linear = tessel.GRNNRegressor(sigma=0.1, trend="linear").fit(X, y)
    assert linear.trend_ == "linear"
    assert_identical(linear.predict(T), tessel.predict(X, y, T, 0.1, trend="linear").P)
    assert rms(linear.predict(T)) < 0.1
    plain = tessel.GRNNRegressor(sigma=0.1).fit(X, y)
    assert plain.trend_ == "none" and rms(plain.predict(T)) > 0.5
    P, std = linear.predict(T, return_std=True)
    assert_identical(std, tessel.predict(X, y, T, 0.1, trend="linear").STD)

    auto = tessel.GRNNRegressor(trend="auto").fit(X, y)
    chosen = tessel.predict(X, y, T, "auto", trend="auto")
    assert auto.trend_ == chosen.trend == "linear" and auto.sigma_ == chosen.sigma
    assert_identical(auto.predict(T), chosen.P)
    assert auto.get_params()["trend"] == "auto"
    assert tessel.GRNNRegressor(sigma=0.1, trend="auto").fit(X, y).trend_ == "none"
    assert auto.set_params(trend="none").fit(X, y).trend_ == "none"
    for kwargs in [{"trend": "quadratic"}, {"trend": "linear", "normalized": False}]:
        with pytest.raises(ValueError, match="trend"):
            tessel.GRNNRegressor(sigma=0.1, **kwargs).fit(X, y)


sklearn = pytest.importorskip("sklearn", reason="scikit-learn is not installed")
from sklearn.model_selection import GridSearchCV, KFold, cross_val_score  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import StandardScaler  # noqa: E402
from sklearn.utils.estimator_checks import parametrize_with_checks  # noqa: E402


# Every check of scikit-learn's check_estimator passes; none is skipped.
@parametrize_with_checks([tessel.GRNNRegressor(), tessel.GRNNRegressor(trend="linear")])
def test_check_estimator(estimator, check):
    check(estimator)


def block_scores(X, y, sigma, k=4, scale=False):
    """R^2 of each contiguous block predicted from the others, written out."""
    scores = []
    for held in np.array_split(np.arange(len(y)), k):
        train = np.setdiff1d(np.arange(len(y)), held)
        Xt, Xh = X[train], X[held]
        if scale:
            mean, std = Xt.mean(axis=0), Xt.std(axis=0)
            Xt, Xh = (Xt - mean) / std, (Xh - mean) / std
        P = tessel.predict(Xt, y[train], Xh, sigma, normalized=not scale).P
        both = np.isfinite(P)
        e = y[held][both]
        scores.append(1 - ((e - P[both]) ** 2).sum() / ((e - e.mean()) ** 2).sum())
    return np.array(scores)


# Cross-validation over contiguous depth blocks, a grid search over sigma
# and a pipeline behind a scaler, on a real well: each gives the scores of
# the folds written out by hand.
def test_cross_validation_grid_search_and_pipeline(wells):
    table = finite_rows(wells[0])
    X, y = table[:, INPUTS], table[:, TARGET]
    blocks = KFold(4)
    scores = cross_val_score(tessel.GRNNRegressor(sigma=0.1), X, y, cv=blocks)
    np.testing.assert_allclose(scores, block_scores(X, y, 0.1), rtol=1e-12)
    grid = [0.003, 0.05, 0.1, 0.5]
    search = GridSearchCV(tessel.GRNNRegressor(), {"sigma": grid}, cv=blocks).fit(X, y)
    means = [block_scores(X, y, s).mean() for s in grid]
    np.testing.assert_allclose(search.cv_results_["mean_test_score"], means, rtol=1e-12)
    assert search.best_params_["sigma"] == grid[int(np.argmax(means))]
    assert search.best_estimator_.sigma_ == search.best_params_["sigma"]
    pipe = make_pipeline(StandardScaler(), tessel.GRNNRegressor(sigma=0.3, normalized=False))
    np.testing.assert_allclose(cross_val_score(pipe, X, y, cv=blocks),
                               block_scores(X, y, 0.3, scale=True), rtol=1e-9)


pd = pytest.importorskip("pandas", reason="pandas is not installed")


# A DataFrame's names are kept at fit and matched at predict.
def test_dataframes_in_the_estimator(wells):
    train, test, names = wells
    frame = pd.DataFrame(train, columns=names)
    model = tessel.GRNNRegressor(sigma=0.1).fit(frame[["GR", "RHOB", "NPHI"]], frame["DT"])
    assert list(model.feature_names_in_) == ["GR", "RHOB", "NPHI"]
    probe = pd.DataFrame(test, columns=names)
    assert_identical(model.predict(probe), model.predict(test[:, INPUTS]))
    with pytest.raises(KeyError, match="X has no column 'NPHI'"):
        model.predict(probe.drop(columns="NPHI"))


WITHOUT_SKLEARN = r"""
import sys
class Refuse:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] in ("sklearn", "pandas"):
            raise ImportError("refused in this test: " + name)
sys.meta_path.insert(0, Refuse())
import numpy as np
import tessel
assert "sklearn" not in sys.modules and "pandas" not in sys.modules
X = np.linspace(0, 1, 40)[:, None]
model = tessel.GRNNRegressor(sigma=0.05)
assert model.get_params() == dict(sigma=0.05, normalized=True, threshold=None, threads=None,
                                  folds=5, trend="none"), model.get_params()
model.set_params(sigma="auto").fit(X, 3 * X[:, 0])
print(repr(model), model.sigma_ > 0, round(model.score(X, 3 * X[:, 0]), 2))
"""


# `import tessel` needs numpy alone, and the estimator works without
# scikit-learn (or pandas).
def test_without_scikit_learn():
    run = subprocess.run([sys.executable, "-c", WITHOUT_SKLEARN], capture_output=True, text=True,
                         env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["GRNNRegressor()", "True", "1.0"]
