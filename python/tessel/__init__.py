"""Tessel on numpy arrays: GRNN prediction of one well curve from others,
the choice of its kernel width, data density, well and matrix text files,
eigen decomposition and PCA.

Arrays are numpy float64, 2-D (one sample per row, one variable per column),
C- or Fortran-ordered or strided, with NaN as a missing value; a single
column may also be given 1-D. Each is copied once into the library. Wrong
types raise TypeError, wrong shapes or an input column without a single
number raise ValueError, before the library runs. A failure the library
reports raises TesselError with its status code and texts. The long calls
release the GIL while they run and poll for cancellation every 100 rows:
Ctrl-C, or an exception raised by the progress callable, cancels the run
and propagates (KeyboardInterrupt for Ctrl-C).

progress (predict, density, choose_sigma, read_well, read_matrix): None or
False for nothing, True for a text bar on stderr, or a callable
progress(done, total) called with (0, total) at the start, every 100 rows
(1000 lines for the file readers, every width for choose_sigma), and
(total, total) at the normal end.
"""
from ._core import (Prediction, TesselError, WidthSearch, __version__, choose_sigma, density,
                    eig, pca, predict, read_matrix, read_well)

__all__ = ["Prediction", "TesselError", "WidthSearch", "choose_sigma", "density", "eig", "pca",
           "predict", "read_matrix", "read_well"]
