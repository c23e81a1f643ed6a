"""The package's functions: argument checks and conversions in Python, the
work in the compiled module tessel._core, which copies each array once into
the library and runs it with the GIL released."""
import math
import warnings

import numpy as np

from . import _arrays
from . import _core


class TesselWarning(UserWarning):
    """A result the call could compute but that may not be what was meant:
    a truncated well file, a prediction without a single predicted row."""


class Prediction:
    """Result of :func:`tessel.predict`.

    Attributes
    ----------
    P : numpy.ndarray
        The prediction, 1-D, one value per test row; NaN where the test row
        has a missing value or no training row weighs in.
    S : numpy.ndarray
        Closeness sum per test row (in the normalized space when normalized).
    C : numpy.ndarray
        Support: the training rows used per test row.
    accuracy, spread, correlation : float or None
        Scores against E (1 minus the mean error relative to E's range, the
        standard deviation of those errors, ``|r|`` of P and E); None when E
        was not given, NaN when nothing was predicted.
    sigma : float
        The kernel width used (the chosen one for ``sigma='auto'``).
    trend : str or None
        With the trend model: the trend used, 'none' or 'linear'; None for
        the plain GRNN.
    STD, COVERAGE, EXTRAPOLATED : numpy.ndarray or None
        With the trend model: the spread of the training targets around P,
        the training density at each test row over its median at the
        training rows, and 1.0 where an input lies outside the training
        range; None for the plain GRNN.
    """

    __slots__ = ("P", "S", "C", "accuracy", "spread", "correlation", "sigma", "trend", "STD",
                 "COVERAGE", "EXTRAPOLATED")

    def __init__(self, P, S, C, accuracy, spread, correlation, sigma, trend=None, STD=None,
                 COVERAGE=None, EXTRAPOLATED=None):
        self.P, self.S, self.C = P, S, C
        self.accuracy, self.spread, self.correlation = accuracy, spread, correlation
        self.sigma = sigma
        self.trend, self.STD, self.COVERAGE, self.EXTRAPOLATED = trend, STD, COVERAGE, EXTRAPOLATED

    def __repr__(self):
        s = f"Prediction(rows={self.P.size}"
        if self.accuracy is not None:
            s += (f", accuracy={self.accuracy!r}, spread={self.spread!r}, "
                  f"correlation={self.correlation!r}")
        return s + ")"


class WidthSearch:
    """Result of :func:`tessel.choose_sigma`.

    Attributes
    ----------
    sigma : float
        The chosen width, in predict's normalized units.
    rms : float
        Its cross-validated RMS error, in Y's units.
    coverage : float
        The share of the scored rows given a prediction at that width.
    rows : int
        The rows scored: those with Y and every input.
    at_edge : bool
        The best grid width is the lowest or the highest, so the best width
        may lie outside [low, high].
    curve_sigma, curve_rms, curve_coverage : numpy.ndarray
        The score curve, one entry per width in the order tried: the grid
        ascending, then the refinement steps.
    """

    __slots__ = ("sigma", "rms", "coverage", "rows", "at_edge", "curve_sigma", "curve_rms",
                 "curve_coverage")

    def __init__(self, sigma, rms, coverage, rows, at_edge, curve_sigma, curve_rms,
                 curve_coverage):
        self.sigma, self.rms, self.coverage, self.rows = sigma, rms, coverage, rows
        self.at_edge = at_edge
        self.curve_sigma, self.curve_rms, self.curve_coverage = (curve_sigma, curve_rms,
                                                                 curve_coverage)

    def __repr__(self):
        return (f"WidthSearch(sigma={self.sigma!r}, rms={self.rms!r}, "
                f"coverage={self.coverage!r}, rows={self.rows}, widths={self.curve_sigma.size}"
                + (", at_edge=True" if self.at_edge else "") + ")")


def _nothing_predicted(t_values, C, threshold, sigma):
    """Why no test row got a prediction, in the tool's words."""
    rows = t_values.reshape(len(t_values), -1)
    if not (~np.isnan(rows).any(axis=1)).any():
        return "no test row of T has every input"
    if threshold is not None and not (C > 0).any():
        return f"no training row lies within threshold {threshold!r} of a test row"
    return (f"every weight underflows at sigma {sigma!r} (no training row is near enough to a "
            "test row); try a larger sigma")


def _prediction_arguments(X, Y, T, E, threshold):
    """X, T, Y, E and threshold of a prediction, converted and checked in the
    order predict reports them."""
    x, t = _arrays.inputs(X, T)
    y = _arrays.column(Y, "Y", x.rows, "X")
    e = None if E is None else _arrays.column(E, "E", t.rows, "T")
    if threshold is not None:
        threshold = _arrays.real(threshold, "threshold")
    return x, y, t, e, threshold


def _scores_unless_nothing_predicted(P, t_values, C, threshold, sigma, scored, scores):
    """The scores, or NaN ones with a warning (to predict's caller) when no
    test row got a prediction."""
    if P.size and np.isnan(P).all():
        reason = _nothing_predicted(t_values, C, threshold, sigma)
        if scored:
            scores = (math.nan, math.nan, math.nan)
            reason += "; accuracy, spread and correlation are NaN"
        warnings.warn("nothing predicted: " + reason, TesselWarning, stacklevel=3)
    return scores


def predict(X, Y, T, sigma, *, normalized=True, threshold=None, E=None, threads=None,
            progress=None, trend="none", coverage=False):
    """GRNN prediction of the test rows T from the training rows X and targets Y.

    For each test row the prediction is the Gaussian-kernel weighted mean of
    the training targets, with weights ``exp(-d / (2 sigma^2))``, d the
    squared distance to the training row; training rows with a missing value
    are left out.

    Parameters
    ----------
    X : array_like, shape (m, n) or (m,)
        Training inputs, one sample per row (1-D for one input). A DataFrame
        keeps its column names, and T's columns are then matched by name.
    Y : array_like, shape (m,) or (m, 1)
        Training targets.
    T : array_like, shape (t, n) or (t,)
        Test inputs.
    sigma : float or 'auto'
        Kernel width: a fraction of the ranges when normalized. 'auto'
        chooses it by cross-validation on X and Y, as
        :func:`choose_sigma` does.
    normalized : bool, default True
        Map every column onto [-1, 1] first (X and T by X's ranges, Y by its
        own) and map the prediction back; False predicts on the values as
        they are.
    threshold : float, optional
        Use only training rows with ``d < n * threshold``.
    E : array_like, shape (t,) or (t, 1), optional
        Expected test targets (NaN where unknown), to score the prediction.
    threads : int, optional
        Threads to compute on; default every core this process may use (one
        for a call too small to keep more busy). The result is the same for
        every count.
    progress : None, bool or callable, optional
        True draws a bar on stderr; a callable is called as
        ``progress(done, total)`` at the start, every 100 rows and at the end.
    trend : {'none', 'linear', 'auto'}, default 'none'
        'linear' predicts with the trend model: a least-squares trend of Y
        on the normalized inputs, a GRNN on its residuals, the trend alone
        where the GRNN has no support. 'auto' chooses between the two with
        the width when sigma is 'auto' (the plain GRNN's trend otherwise).
    coverage : bool, default False
        Predict with the trend model even with trend 'none', for its STD,
        COVERAGE and EXTRAPOLATED.

    Returns
    -------
    Prediction
        P, S, C and, with E, accuracy, spread and correlation; with the
        trend model (any trend but 'none', or coverage) also trend, STD,
        COVERAGE and EXTRAPOLATED, S and C then NaN.

    Raises
    ------
    TypeError
        An argument that is not an array of real numbers, or of the wrong kind.
    ValueError
        Shapes that do not fit, a column without a number, an infinity, a
        sigma that is not a usable width.
    KeyError
        T is a DataFrame without one of X's columns.
    MemoryError
        The run cannot fit in the memory this process has left.
    TesselError
        A failure the library reports.
    KeyboardInterrupt
        Ctrl-C during the run.

    Warns
    -----
    TesselWarning
        No test row was predicted; the scores are then NaN.

    Examples
    --------
    >>> import numpy as np, tessel
    >>> X = np.array([[0.0], [1.0], [2.0]])
    >>> r = tessel.predict(X, [0.0, 10.0, 20.0], [[1.0]], 0.01)
    >>> r.P
    array([10.])
    """
    x, y, t, e, threshold = _prediction_arguments(X, Y, T, E, threshold)
    n_threads = _arrays.threads(threads, x.rows * t.rows * x.cols)
    width = _arrays.sigma(sigma, auto=True)
    if trend not in ("none", "linear", "auto"):
        raise ValueError(f"trend must be 'none', 'linear' or 'auto', got {trend!r}")
    if trend != "none" or coverage:
        if not normalized:
            raise ValueError("the trend model works on the normalized data: normalized must "
                             "be True with a trend or coverage")
        P, STD, COV, EXT, used, width, accuracy, spread, correlation = _core.model_predict(
            x.values, y.values, t.values, None if width == "auto" else width, trend=trend,
            threshold=threshold, E=None if e is None else e.values, threads=n_threads, folds=5,
            progress=progress)
        nan = np.full(P.shape, np.nan)
        return Prediction(P, nan, nan.copy(), accuracy, spread, correlation, width, used, STD,
                          COV, EXT)
    if width == "auto":
        if not normalized:
            raise ValueError("sigma='auto' chooses a width in normalized units; give a number "
                             "with normalized=False")
        width = choose_sigma(x.values, y.values, threads=threads, progress=progress).sigma
    P, S, C, accuracy, spread, correlation = _core.predict(
        x.values, y.values, t.values, width, normalized=bool(normalized), threshold=threshold,
        E=None if e is None else e.values, threads=n_threads, progress=progress)
    accuracy, spread, correlation = _scores_unless_nothing_predicted(
        P, t.values, C, threshold, width, e is not None, (accuracy, spread, correlation))
    return Prediction(P, S, C, accuracy, spread, correlation, width)


def choose_sigma(X, Y, *, folds=5, low=0.005, high=1.0, grid=16, refine=8, threads=None,
                 progress=None):
    """The kernel width for predict, chosen by K-fold cross-validation on X and Y.

    X and Y are the training rows as given to :func:`predict`, in their own
    units: the search maps X's columns onto [-1, 1] by X's ranges as
    ``predict(normalized=True)`` does, so the width found is the sigma to
    pass to predict with the same X, and the RMS errors are in Y's units.
    Rows missing Y or an input are left out; the others, in their order, are
    dealt to `folds` folds in blocks of 50 rows, and each fold is predicted
    from the others less the 10 rows on either side of each of its own
    (neighbouring samples of a log are near copies). A row a width leaves
    without a prediction is scored with the mean target of its fold's
    training rows, so a small width cannot win on the easy rows alone.
    Widths tried: `grid` log-spaced from low to high, then `refine`
    golden-section steps around the best; the chosen one predicts some row
    and has the lowest RMS error (within rounding a tie, won by the higher
    coverage, then the larger width).

    Parameters
    ----------
    X : array_like, shape (m, n) or (m,)
        Training inputs.
    Y : array_like, shape (m,) or (m, 1)
        Training targets.
    folds : int, default 5
        Blocks of the cross-validation, at least 2.
    low, high : float, default 0.005 and 1.0
        The grid's range, ``0 < low < high``, normalized units; low no
        smaller than the smallest sigma predict accepts (about 1.05e-154).
    grid : int, default 16
        Grid widths, at least 2.
    refine : int, default 8
        Golden-section steps after the grid, at least 0.
    threads : int, optional
        Threads the folds are predicted on, each taking pieces of a fold;
        default every core (fewer on a small X). The result is the same for
        every count.
    progress : None, bool or callable, optional
        As for :func:`predict`; reported after every width.

    Returns
    -------
    WidthSearch

    Raises
    ------
    TypeError, ValueError
        As for :func:`predict`, and for options out of their ranges.
    TesselError
        Status 1005 when fewer usable rows than folds remain.
    ValueError
        Also when no width in [low, high] gives any held-out row a
        prediction.
    MemoryError
        The search cannot fit in the memory this process has left.

    Examples
    --------
    >>> import numpy as np, tessel
    >>> x = np.linspace(0, 1, 200)
    >>> r = tessel.choose_sigma(x, np.sin(6 * x), grid=8, refine=2)
    >>> 0.005 <= r.sigma <= 1.0
    True
    """
    x = _arrays.table(X, "X")
    y = _arrays.column(Y, "Y", x.rows, "X")
    low, high = _arrays.real(low, "low"), _arrays.real(high, "high")
    result = _core.choose_sigma(
        x.values, y.values, folds=_arrays.count(folds, "folds"), low=low, high=high,
        grid=_arrays.count(grid, "grid"), refine=_arrays.count(refine, "refine"),
        threads=_arrays.threads(threads, x.rows * x.rows * x.cols), progress=progress)
    return WidthSearch(*result)


def density(base, probe, sigma, *, pca=True, relative=False, threads=None, progress=None):
    """Gaussian kernel density of each probe row among the base rows.

    Parameters
    ----------
    base : array_like, shape (mB, n) or (mB,)
        The covering samples (e.g. a training well's inputs). Rows with a
        missing value are left out.
    probe : array_like, shape (mP, n) or (mP,)
        The samples to measure (e.g. a test well's inputs); a DataFrame is
        matched to a DataFrame base by column name.
    sigma : float
        Kernel width, > 0; with pca, in the units of the normalized columns.
    pca : bool, default True
        Map every column onto [-1, 1] over base and probe together and, with
        four or more columns, onto the three principal components of
        largest variance, as ``tessel density`` does; False measures the
        values as they are.
    relative : bool, default False
        Return the coverage as ``tessel density`` reports it: each probe
        row's density over the median density of 500 evenly spaced complete
        base rows, measured in the same call (so with the same
        normalization). The tool's "low coverage" figure is then
        ``(c < 0.1).sum() / np.isfinite(c).sum()``.
    threads : int, optional
        Threads to compute on; default every core (one for a call too small
        to keep more busy). The result is the same for every count.
    progress : None, bool or callable, optional
        As for :func:`predict` (with relative, the total counts the 500
        reference rows too).

    Returns
    -------
    numpy.ndarray
        One value per probe row, NaN where the probe row has a missing
        value (with relative, also everywhere when no base row has a
        density).

    Raises
    ------
    TypeError, ValueError, KeyError, MemoryError, TesselError
        As for :func:`predict`.

    Examples
    --------
    >>> import numpy as np, tessel
    >>> base = np.random.default_rng(1).uniform(-1, 1, (500, 2))
    >>> c = tessel.density(base, [[0.0, 0.0], [5.0, 5.0]], 0.1, relative=True)
    >>> bool(c[0] > 0.1 > c[1])
    True
    """
    b, p = _arrays.inputs(base, probe, "base", "probe")
    width = _arrays.sigma(sigma)
    result = _core.density(b.values, p.values, width, pca=bool(pca), relative=bool(relative),
                           threads=_arrays.threads(threads, b.rows * p.rows * b.cols),
                           progress=progress)
    return result[1] if relative else result


def _decode(name):
    # A well's files come as UTF-8 or as Latin-1 (every byte is a Latin-1
    # character, so nothing is refused).
    try:
        return name.decode("utf-8")
    except UnicodeDecodeError:
        return name.decode("latin-1")


def read_well(prefix, *, progress=None):
    """Reads the well files ``prefix + "_info.txt"`` and ``prefix + "_curves.txt"``.

    Parameters
    ----------
    prefix : str, bytes or os.PathLike
        Folder and well name, e.g. ``"data/W1"``.
    progress : None, bool or callable, optional
        As for :func:`predict`, every 1000 lines.

    Returns
    -------
    curves : numpy.ndarray, shape (samples, curves)
        The table, NaN where a value is missing.
    names : list of str
        The curve names, one per column (UTF-8, or Latin-1 where a name is
        not UTF-8).

    Raises
    ------
    ValueError
        The info file declares more samples than the curve file can hold.
    MemoryError
        The declared table cannot fit in the memory this process has left.
    TesselError
        1011 when the info file cannot be opened, 1024 when the files are
        malformed or the curve file is missing.

    Warns
    -----
    TesselWarning
        The curve file has fewer lines than the info file declares samples
        (the last samples are then NaN).

    Examples
    --------
    >>> curves, names = tessel.read_well("tests/data/L07-04")  # doctest: +SKIP
    """
    curves, names, lines, info, curves_path = _core.read_well(
        _arrays.path(prefix, "prefix"), progress=progress)
    if lines < len(curves):
        warnings.warn(f"{_decode(curves_path)}: {lines} lines where {_decode(info)} declares "
                      f"{len(curves)} samples; the last {len(curves) - lines} samples are "
                      "missing", TesselWarning, stacklevel=2)
    return curves, [_decode(n) for n in names]


def read_matrix(path, m, n, *, progress=None):
    """Reads an m x n matrix text file (tab-separated rows, no header).

    Parameters
    ----------
    path : str, bytes or os.PathLike
    m, n : int
        Rows and columns to read; rows and columns the file does not reach
        are NaN.
    progress : None, bool or callable, optional
        As for :func:`read_well`.

    Returns
    -------
    numpy.ndarray, shape (m, n)

    Raises
    ------
    ValueError
        m or n negative, or m more rows than the file can hold.
    MemoryError
        m x n values cannot fit in the memory this process has left.
    TesselError
        1011 when the file cannot be opened, 1012 when m or n is 0.

    Examples
    --------
    >>> A = tessel.read_matrix("tests/data/L07-04_curves.txt", 5821, 6)  # doctest: +SKIP
    """
    return _core.read_matrix(_arrays.path(path), _arrays.count(m, "m"), _arrays.count(n, "n"),
                             progress=progress)


def eig(A):
    """Eigen decomposition of the square matrix A.

    Parameters
    ----------
    A : array_like, shape (n, n)

    Returns
    -------
    V : numpy.ndarray, shape (n, n)
    real, imag : numpy.ndarray, shape (n,)
        Symmetric A (bit for bit): ``A = V diag(real) V^T``, real ascending,
        imag 0, V orthogonal. Otherwise ``A V = V D`` with the eigenvalues
        ``real + i imag`` in the order found; a complex pair sits at k, k+1
        (``imag[k] > 0``), and columns k, k+1 of V are the real and imaginary
        parts of the eigenvector of ``real[k] + i imag[k]``. A NaN or
        infinity in A gives NaN everywhere.

    Raises
    ------
    TypeError, ValueError
        A not a square array of real numbers.

    Examples
    --------
    >>> V, real, imag = tessel.eig([[2.0, 0.0], [0.0, 1.0]])
    >>> real
    array([1., 2.])
    """
    a = _arrays.table(A, "A", dims=(2,))
    return _core.eig(a.values)


def pca(X):
    """Principal components of the m x n data X.

    Parameters
    ----------
    X : array_like, shape (m, n)

    Returns
    -------
    T : numpy.ndarray, shape (m, n)
        ``X V`` of the uncentred X, NaN in every row of X that holds a NaN.
    V : numpy.ndarray, shape (n, n)
        Eigenvectors of X's covariance (pairwise deletion of NaN).
    D : numpy.ndarray, shape (n,)
        Its eigenvalues, ascending, so the component of largest variance is
        the last column.

    Raises
    ------
    TypeError, ValueError
        X not a 2-D array of real numbers.

    Examples
    --------
    >>> T, V, D = tessel.pca([[0.0, 0.0], [1.0, 1.0], [2.0, 2.1]])
    >>> D.shape
    (2,)
    """
    x = _arrays.table(X, "X", dims=(2,))
    return _core.pca(x.values)
