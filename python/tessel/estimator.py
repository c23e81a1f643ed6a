"""tessel.GRNNRegressor: the GRNN prediction as a scikit-learn estimator.

A GRNN has no training phase: fit keeps a float64 copy of the training rows
and chooses the kernel width when asked to ('auto', K-fold cross-validation
as tessel.choose_sigma, with the trend too for trend='auto'), and predict is
tessel.predict on those rows. With
scikit-learn installed the class is a true scikit-learn regressor (clone,
Pipeline, cross_val_score, GridSearchCV, check_estimator); without it, the
same class works alone, with the same parameters and methods.
"""
import math
import warnings

import numpy as np

from . import _api
from . import _arrays
from . import _core

try:
    from sklearn.base import BaseEstimator, RegressorMixin
    from sklearn.exceptions import DataConversionWarning, NotFittedError
except ImportError:  # the estimator works without scikit-learn
    import inspect

    class BaseEstimator:
        """get_params, set_params and the repr, as scikit-learn's base gives them."""

        @classmethod
        def _get_param_names(cls):
            sig = inspect.signature(cls.__init__)
            return sorted(p.name for p in sig.parameters.values()
                          if p.name != "self" and p.kind != p.VAR_KEYWORD)

        def get_params(self, deep=True):
            return {name: getattr(self, name) for name in self._get_param_names()}

        def set_params(self, **params):
            valid = self._get_param_names()
            for key, value in params.items():
                if key not in valid:
                    raise ValueError(f"Invalid parameter {key!r} for estimator {self!r}. "
                                     f"Valid parameters are: {valid!r}.")
                setattr(self, key, value)
            return self

        def __repr__(self):
            defaults = inspect.signature(type(self).__init__).parameters
            shown = [f"{k}={v!r}" for k, v in self.get_params().items()
                     if defaults[k].default is inspect.Parameter.empty or
                     defaults[k].default != v]
            return f"{type(self).__name__}({', '.join(shown)})"

    class RegressorMixin:
        _estimator_type = "regressor"

    class DataConversionWarning(UserWarning):
        """y was given 2-D where one column was expected."""

    class NotFittedError(ValueError, AttributeError):
        """The estimator is used before fit."""


def _complex(obj):
    try:
        return np.asarray(obj).dtype.kind == "c"
    except (TypeError, ValueError):
        return False


def _r2(y, p):
    """R^2 of the prediction p of y: 1 - sum (y - p)^2 / sum (y - mean y)^2."""
    resid = np.sum((y - p) ** 2)
    total = np.sum((y - y.mean()) ** 2)
    if total == 0:
        return 1.0 if resid == 0 else 0.0
    return 1.0 - resid / total


class GRNNDetails:
    """What :meth:`GRNNRegressor.details` tells about each test row.

    Attributes
    ----------
    prediction : numpy.ndarray
        As :meth:`GRNNRegressor.predict` gives it.
    closeness : numpy.ndarray
        Sum of (1 - d) over the training rows used, d the squared distance
        (in the normalized space when normalized): high where many training
        rows lie close.
    support : numpy.ndarray
        The training rows used (all usable ones, or those within the
        threshold).
    coverage : numpy.ndarray
        The row's kernel density among the training rows over the median
        density of the training rows' own, as ``tessel density`` reports it
        (see :func:`tessel.density` with ``relative=True``); below 0.1 the
        row lies where the training data is thin.
    """

    __slots__ = ("prediction", "closeness", "support", "coverage")

    def __init__(self, prediction, closeness, support, coverage):
        self.prediction, self.closeness, self.support = prediction, closeness, support
        self.coverage = coverage

    def __repr__(self):
        return f"GRNNDetails(rows={self.prediction.size})"


class GRNNRegressor(RegressorMixin, BaseEstimator):
    """GRNN regression: the Gaussian-kernel weighted mean of the training targets.

    Parameters
    ----------
    sigma : float or 'auto', default 'auto'
        Kernel width (a fraction of the normalized ranges when normalized).
        'auto' chooses it at fit by K-fold cross-validation on blocks of the
        training rows (:func:`tessel.choose_sigma`).
    normalized : bool, default True
        Map every feature onto [-1, 1] by the training ranges (and the
        target by its own) before predicting, as :func:`tessel.predict`.
    threshold : float, optional
        Use only training rows with squared distance below
        ``n_features * threshold``.
    threads : int, optional
        Threads to compute on; default every core. Results are the same
        for every count.
    folds : int, default 5
        The cross-validation's folds for sigma='auto'.
    trend : {'none', 'linear', 'auto'}, default 'none'
        'linear' predicts with the trend model of :func:`tessel.predict`: a
        least-squares trend of y on the normalized features, a GRNN on its
        residuals, and the trend alone where no training row weighs in, so
        a linear target is carried beyond the training range. 'auto'
        chooses between the two at fit, with the width, by the
        cross-validation (with a numeric sigma it is 'none'). Needs
        normalized=True.

    Attributes
    ----------
    sigma_ : float
        The width used: sigma, or the one chosen.
    trend_ : str
        The trend used, 'none' or 'linear': trend, or the one chosen.
    n_features_in_ : int
        Features seen at fit.
    feature_names_in_ : numpy.ndarray of str
        The column names of a DataFrame given to fit (only then); predict
        then matches a DataFrame's columns to them by name.

    Notes
    -----
    Missing values (NaN) are allowed: training rows with one are left out,
    and a test row with one has no prediction (NaN), as have test rows no
    training row weighs in on. :meth:`score` is R^2 over the rows with both
    a prediction and a target.

    Examples
    --------
    >>> import numpy as np
    >>> from tessel import GRNNRegressor
    >>> X = np.linspace(0, 1, 50)[:, None]
    >>> model = GRNNRegressor(sigma=0.05).fit(X, X[:, 0] ** 2)
    >>> bool(abs(model.predict([[0.5]])[0] - 0.25) < 0.01)
    True
    """

    def __init__(self, sigma="auto", *, normalized=True, threshold=None, threads=None, folds=5,
                 trend="none"):
        self.sigma = sigma
        self.normalized = normalized
        self.threshold = threshold
        self.threads = threads
        self.folds = folds
        self.trend = trend

    def _more_tags(self):
        return {"allow_nan": True}

    # ---- input checks, in scikit-learn's words where its checks read them

    @staticmethod
    def _matrix(X, name="X"):
        try:
            t = _arrays.table(X, name)
        except TypeError:
            if _complex(X):
                raise ValueError("Complex data not supported") from None
            raise
        shape = t.values.shape
        if t.values.ndim == 1:
            raise ValueError(f"Expected a 2-D {name}, got {_arrays.describe(X)}. Reshape your "
                             "data with X.reshape(-1, 1) for one feature or X.reshape(1, -1) "
                             "for one sample.")
        if shape[0] == 0:
            raise ValueError(f"Found array with 0 sample(s) (shape={shape}) while a minimum of "
                             "1 is required.")
        if shape[1] == 0:
            raise ValueError(f"Found array with 0 feature(s) (shape={shape}) while a minimum of "
                             "1 is required.")
        return t

    def _target(self, y, rows):
        if y is None:
            raise ValueError(f"{type(self).__name__} requires y to be passed, but the target y "
                             "is None.")
        try:
            t = _arrays.column(y, "y", rows, "X")
        except TypeError:
            if _complex(y):
                raise ValueError("Complex data not supported") from None
            raise
        if t.values.ndim == 2:
            warnings.warn("A column-vector y was passed when a 1d array was expected. Please "
                          "change the shape of y to (n_samples, ), for example using ravel().",
                          DataConversionWarning, stacklevel=3)
        return t.values.reshape(-1)

    # ---- the estimator

    def fit(self, X, y):
        """Keeps the training rows and chooses sigma when it is 'auto'.

        Parameters
        ----------
        X : array_like, shape (n_samples, n_features)
            Training features; a DataFrame's column names are kept.
        y : array_like, shape (n_samples,)
            Training targets.

        Returns
        -------
        self

        Raises
        ------
        ValueError
            Shapes that do not fit, an unusable sigma or trend, fewer
            samples with y and every feature than folds for sigma='auto'.
        """
        x = self._matrix(X)
        target = self._target(y, x.rows)
        labels = x.labels
        names = None
        if labels is not None and all(isinstance(c, str) for c in labels):
            names = np.asarray(labels, dtype=object)
        width = _arrays.sigma(self.sigma, auto=True)
        if self.threads is not None:
            _arrays.threads(self.threads)
        if self.trend not in ("none", "linear", "auto"):
            raise ValueError(f"trend must be 'none', 'linear' or 'auto', got {self.trend!r}")
        if self.trend != "none" and not self.normalized:
            raise ValueError("the trend model works on the normalized data: give "
                             "normalized=True with a trend")
        trend = "none" if self.trend == "auto" and width != "auto" else self.trend
        if width == "auto":
            if not self.normalized:
                raise ValueError("sigma='auto' chooses a width in normalized units; give a "
                                 "number with normalized=False")
            folds = _arrays.count(self.folds, "folds")
            complete = ~np.isnan(x.values).any(axis=1) & ~np.isnan(target)
            usable = int(complete.sum())
            if usable < folds:
                raise ValueError(f"sigma='auto' needs a sample with y and every feature in each "
                                 f"of the {folds} folds; got {usable} sample"
                                 + ("" if usable == 1 else "s"))
            if trend == "none":
                width = _api.choose_sigma(x.values, target, folds=folds,
                                          threads=self.threads).sigma
            else:
                # The trend model's search (trend and width together), run
                # through a prediction of one complete training row.
                threshold = (None if self.threshold is None
                             else _arrays.real(self.threshold, "threshold"))
                used = _core.model_predict(
                    x.values, target.reshape(-1, 1), x.values[complete][:1], None, trend=trend,
                    threshold=threshold, E=None, threads=_arrays.threads(self.threads),
                    folds=folds, progress=None)
                trend, width = str(used[4]), float(used[5])
        self.X_ = x.values
        self.y_ = target
        self.sigma_ = width
        self.trend_ = trend
        self.n_features_in_ = x.cols
        if names is not None:
            self.feature_names_in_ = names
        elif hasattr(self, "feature_names_in_"):
            del self.feature_names_in_
        return self

    def _check_fitted(self):
        if not hasattr(self, "sigma_"):
            raise NotFittedError(f"This {type(self).__name__} instance is not fitted yet. Call "
                                 "'fit' with appropriate arguments before using this estimator.")

    def _test_rows(self, X):
        self._check_fitted()
        names = getattr(self, "feature_names_in_", None)
        x = self._matrix(_arrays.matched(X, "X", None if names is None else list(names),
                                         "the training data"))
        if x.cols != self.n_features_in_:
            raise ValueError(f"X has {x.cols} features, but {type(self).__name__} is expecting "
                             f"{self.n_features_in_} features as input.")
        return x.values

    def _run(self, T, trend="none"):
        return _api.predict(self.X_, self.y_, T, self.sigma_, normalized=self.normalized,
                            threshold=self.threshold, threads=self.threads, trend=trend)

    def predict(self, X, return_std=False):
        """The prediction of each row of X.

        Parameters
        ----------
        X : array_like, shape (n_rows, n_features)
            Test features; a DataFrame is matched to the training columns by
            name when fit was given one.
        return_std : bool, default False
            Also return the kernel-weighted standard deviation of the
            training targets around each prediction (how far the targets of
            the training rows that weigh in spread); with the linear trend,
            that of the residuals around the trend (NaN where the trend
            alone predicts).

        Returns
        -------
        y : numpy.ndarray, shape (n_rows,)
            NaN where a row has a missing value or no training row weighs in.
        std : numpy.ndarray, shape (n_rows,)
            Only with return_std.

        Raises
        ------
        NotFittedError
            Before fit.
        ValueError
            Another number of features than at fit.
        KeyError
            A DataFrame without one of the training columns.
        """
        T = self._test_rows(X)
        with warnings.catch_warnings():
            # A row without a prediction is NaN, as documented; the
            # estimator's callers get arrays, not the function's warning.
            warnings.simplefilter("ignore", _api.TesselWarning)
            if getattr(self, "trend_", "none") == "linear":
                r = self._run(T, "linear")
                return (r.P, r.STD) if return_std else r.P
            P = self._run(T).P
            if not return_std:
                return P
            # E_w[(y - c)^2] - (P - c)^2 with c the targets' mean: the same
            # weights, a second weighted mean, little cancellation.
            c = float(np.nanmean(self.y_))
            second = _api.predict(self.X_, (self.y_ - c) ** 2, T, self.sigma_,
                                  normalized=self.normalized, threshold=self.threshold,
                                  threads=self.threads).P
        return P, np.sqrt(np.maximum(second - (P - c) ** 2, 0.0))

    def score(self, X, y, sample_weight=None):
        """R^2 of the prediction over the rows with both a prediction and a target.

        Parameters
        ----------
        X : array_like, shape (n_rows, n_features)
        y : array_like, shape (n_rows,)
        sample_weight : array_like, shape (n_rows,), optional

        Returns
        -------
        float
            NaN when no row has both.
        """
        P = self.predict(X)
        target = _arrays.column(y, "y", len(P), "X").values.reshape(-1)
        both = np.isfinite(P) & np.isfinite(target)
        if not both.any():
            return math.nan
        if sample_weight is None:
            return float(_r2(target[both], P[both]))
        w = _arrays.column(sample_weight, "sample_weight", len(P), "X").values.reshape(-1)[both]
        yb, pb = target[both], P[both]
        mean = np.average(yb, weights=w)
        total = np.sum(w * (yb - mean) ** 2)
        resid = np.sum(w * (yb - pb) ** 2)
        return float(1.0 - resid / total) if total else (1.0 if resid == 0 else 0.0)

    def details(self, X):
        """Closeness, support and coverage of each row of X beside its prediction.

        Parameters
        ----------
        X : array_like, shape (n_rows, n_features)

        Returns
        -------
        GRNNDetails
            prediction, closeness, support and coverage, one value per row.

        Examples
        --------
        >>> import numpy as np
        >>> from tessel import GRNNRegressor
        >>> X = np.linspace(0, 1, 50)[:, None]
        >>> d = GRNNRegressor(sigma=0.05).fit(X, X[:, 0]).details([[0.5], [3.0]])
        >>> bool(d.coverage[0] > 0.1 > d.coverage[1])
        True
        """
        T = self._test_rows(X)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", _api.TesselWarning)
            r = self._run(T)
            P = self.predict(T) if getattr(self, "trend_", "none") == "linear" else r.P
        coverage = _api.density(self.X_, T, self.sigma_, pca=self.normalized, relative=True,
                                threads=self.threads)
        return GRNNDetails(P, r.S, r.C, coverage)
