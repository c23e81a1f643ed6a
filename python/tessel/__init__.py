"""Tessel for scientific Python: GRNN prediction of one well curve from
others, the choice of its kernel width, data density, LAS files (as pandas
DataFrames), well and matrix text files, eigen decomposition and PCA, over
the compiled library.

Arguments are array-likes: lists, numpy arrays of any real dtype, masked
arrays (masked values count as missing), pandas Series and DataFrames (whose
column names are kept and matched by name); one sample per row, one variable
per column, NaN for a missing value; a single input may be given 1-D. Each
is converted once to float64 and copied once into the library. Wrong types
raise TypeError, wrong shapes, an input column without a single number, an
infinity or an unusable kernel width raise ValueError, a run that cannot fit
in memory MemoryError, all before the library runs; a failure the library
reports raises TesselError with its status code and texts.

The long calls release the GIL while they run and use every core unless
told otherwise (``threads=``; every count gives the same result; a call too
small to keep the cores busy runs on one). They poll
for cancellation every 100 rows: Ctrl-C, or an exception raised by the
progress callable, cancels the run and propagates (KeyboardInterrupt for
Ctrl-C). ``progress``: None or False for nothing, True for a text bar on
stderr (one line per 10 % when stderr is not a terminal), or a callable ``progress(done, total)`` called with (0, total) at
the start, every 100 rows (1000 lines for the file readers, every width for
choose_sigma), and (total, total) at the normal end.

``tessel.GRNNRegressor`` is the prediction as a scikit-learn estimator; it
imports scikit-learn only when it is used, and works without it. The
package carries a type stub (``__init__.pyi``) for editors.
"""
from ._api import (Prediction, TesselWarning, WidthSearch, choose_sigma, density, eig, pca,
                   predict, read_matrix, read_well)
from ._core import TesselError, TesselMemoryError, __version__
from .las import Well, read_las, write_las

__all__ = ["GRNNDetails", "GRNNRegressor", "Prediction", "TesselError", "TesselMemoryError", "TesselWarning",
           "Well", "WidthSearch", "choose_sigma", "density", "eig", "pca", "predict", "read_las",
           "read_matrix", "read_well", "write_las"]


def __getattr__(name):
    # The estimator module imports scikit-learn when it is installed: only
    # when the estimator is first asked for, so `import tessel` needs numpy
    # alone.
    if name in ("GRNNRegressor", "GRNNDetails"):
        from . import estimator
        return getattr(estimator, name)
    raise AttributeError(f"module 'tessel' has no attribute {name!r}")


def __dir__():
    return sorted(list(globals()) + ["GRNNDetails", "GRNNRegressor"])
