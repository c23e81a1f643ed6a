"""tessel.predict with the trend model: trend=, sigma='auto', coverage=True."""
import numpy as np
import pytest

import tessel


def linear_target(rng, rows, low, high):
    X = np.c_[rng.uniform(low, high, rows), rng.uniform(0, 1, rows)]
    return X, 3 * X[:, 0] - X[:, 1]


def test_auto_chooses_the_trend_and_carries_it_beyond_the_training_range():
    rng = np.random.default_rng(4)
    X, y = linear_target(rng, 800, 0, 1)
    Y = y + rng.normal(0, 0.05, len(y))
    T, truth = linear_target(rng, 100, 1.1, 1.4)
    r = tessel.predict(X, Y, T, "auto", trend="auto", E=truth)
    assert r.trend == "linear" and r.sigma > 0
    assert np.sqrt(np.mean((r.P - truth) ** 2)) < 0.1
    plain = tessel.predict(X, Y, T, r.sigma)
    assert np.sqrt(np.nanmean((plain.P - truth) ** 2)) > 0.5
    assert np.all(r.EXTRAPOLATED == 1.0)
    assert r.STD.shape == r.COVERAGE.shape == (100,)
    assert np.all(np.isnan(r.S)) and np.all(np.isnan(r.C))


def test_coverage_alone_keeps_the_plain_prediction():
    rng = np.random.default_rng(5)
    X, y = linear_target(rng, 300, 0, 1)
    T = np.r_[X[:20], [[5.0, 5.0]]]
    plain = tessel.predict(X, y, T, 0.1)
    r = tessel.predict(X, y, T, 0.1, coverage=True)
    assert r.trend == "none"
    np.testing.assert_allclose(r.P[:20], plain.P[:20], rtol=1e-12)
    # Far outside: no support, the training mean, coverage 0, flagged.
    assert np.isnan(plain.P[20])
    assert r.P[20] == pytest.approx(np.mean(y))
    assert r.COVERAGE[20] == 0.0 and r.EXTRAPOLATED[20] == 1.0 and np.isnan(r.STD[20])
    assert np.all(r.COVERAGE[:20] > 0.1)


@pytest.mark.parametrize("kwargs, error", [
    ({"trend": "quadratic"}, ValueError),
    ({"trend": "linear", "normalized": False}, ValueError),
    ({"coverage": True, "normalized": False}, ValueError),
])
def test_refused_arguments(kwargs, error):
    X = np.array([[0.0], [1.0], [2.0]])
    with pytest.raises(error):
        tessel.predict(X, X[:, 0], X, 0.1, **kwargs)


def test_sigma_must_be_a_number_or_auto():
    X = np.array([[0.0], [1.0], [2.0]])
    with pytest.raises(ValueError):
        tessel.predict(X, X[:, 0], X, "wide", trend="linear")
