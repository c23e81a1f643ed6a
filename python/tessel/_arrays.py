"""Array-likes into the float64 arrays the compiled module reads.

Every argument is converted once, as ``numpy.asarray(x, dtype=float64)``
would: lists, numpy arrays of any real dtype, masked arrays (masked values
become NaN, the library's missing value), pandas Series and DataFrames (a
DataFrame keeps its column names, so that test inputs can be matched to the
training inputs by name). Errors name the argument and say what it was
(kind, shape, dtype), never print its values, and stay on short lines.
"""
import math
import numbers
import os
import sys

import numpy as np


def _kind(obj):
    if _is_frame(obj):
        return "DataFrame"
    if _is_series(obj):
        return "Series"
    if isinstance(obj, np.ma.MaskedArray):
        return "masked array"
    if isinstance(obj, np.ndarray):
        return "array"
    return type(obj).__name__


def describe(obj):
    """'a 2-D float32 array of shape (30, 2)' for messages."""
    kind = _kind(obj)
    shape = getattr(obj, "shape", None)
    if shape is None and isinstance(obj, (list, tuple)):
        try:
            shape = np.shape(obj)
        except ValueError:  # ragged
            return f"a ragged {kind}"
    if shape is None:
        return f"a {kind}"
    dtype = getattr(obj, "dtype", None)
    if kind == "DataFrame":
        kinds = sorted({str(d) for d in obj.dtypes})
        dtype = ", ".join(kinds[:3]) + (", ..." if len(kinds) > 3 else "")
    shape = tuple(int(s) for s in shape)
    text = f"a {len(shape)}-D {kind} of shape {shape}"
    return text + (f" and dtype {dtype}" if dtype is not None else "")


def _is_frame(obj):
    return (hasattr(obj, "columns") and hasattr(obj, "iloc") and hasattr(obj, "to_numpy")
            and getattr(obj, "ndim", 0) == 2)


def _is_series(obj):
    return (hasattr(obj, "index") and hasattr(obj, "to_numpy") and hasattr(obj, "name")
            and getattr(obj, "ndim", 0) == 1)


class Table:
    """A converted argument: float64 values (1-D or 2-D) and, for a
    DataFrame, its column labels (for a Series its name)."""

    __slots__ = ("name", "values", "labels", "source")

    def __init__(self, name, values, labels, source):
        self.name, self.values, self.labels, self.source = name, values, labels, source

    @property
    def rows(self):
        return self.values.shape[0]

    @property
    def cols(self):
        return 1 if self.values.ndim == 1 else self.values.shape[1]


def _real(a, name, source):
    """a (an ndarray) as float64; TypeError for what holds no real numbers."""
    kind = a.dtype.kind
    if kind in "iuf":
        return np.asarray(a, dtype=np.float64)
    what = {"b": "booleans", "c": "complex numbers", "U": "text", "S": "bytes",
            "M": "dates", "m": "time spans"}.get(kind)
    if what is None:
        try:
            return a.astype(np.float64)
        except (TypeError, ValueError) as e:
            # numpy's own words name the value that is no number.
            raise TypeError(f"{name} must hold real numbers ({describe(source)}): "
                            f"{str(e)[:80]}") from None
    raise TypeError(f"{name} must hold real numbers, not {what} ({describe(source)})")


def _frame_values(frame, name):
    for label, dtype in zip(frame.columns, frame.dtypes):
        kind = getattr(dtype, "kind", "O")
        if kind in "bcUSMm":
            raise TypeError(f"{name} column {label!r} must hold real numbers, not dtype {dtype}")
    try:
        return frame.to_numpy(dtype=np.float64, na_value=np.nan)
    except (TypeError, ValueError):
        for label in frame.columns:
            try:
                frame[label].to_numpy(dtype=np.float64, na_value=np.nan)
            except (TypeError, ValueError):
                raise TypeError(f"{name} column {label!r} must hold real numbers, not dtype "
                                f"{frame[label].dtype}") from None
        raise


def table(obj, name, dims=(1, 2)):
    """obj as a Table of float64 values with `dims` dimensions."""
    if obj is None:
        raise TypeError(f"{name} must be an array of numbers, not None")
    if hasattr(obj, "toarray") and hasattr(obj, "nnz"):
        raise TypeError(f"{name} is a sparse matrix; give a dense array ({name}.toarray())")
    labels = None
    if _is_frame(obj):
        values = _frame_values(obj, name)
        labels = list(obj.columns)
    elif _is_series(obj):
        kind = getattr(obj.dtype, "kind", "O")
        if kind in "bcUSMm":
            raise TypeError(f"{name} must hold real numbers, not dtype {obj.dtype}")
        try:
            values = obj.to_numpy(dtype=np.float64, na_value=np.nan)
        except (TypeError, ValueError):
            raise TypeError(f"{name} must hold real numbers ({describe(obj)})") from None
        labels = None if obj.name is None else [obj.name]
    elif isinstance(obj, np.ma.MaskedArray):
        data = _real(np.ma.getdata(obj), name, obj)
        mask = np.ma.getmaskarray(obj)
        values = np.where(mask, np.nan, data) if mask.any() else data
    else:
        try:
            a = np.asarray(obj)
        except ValueError:
            raise ValueError(f"{name} must be a rectangular table of numbers, not "
                             f"{describe(obj)}") from None
        values = _real(a, name, obj)
    if values.ndim not in dims:
        want = " or ".join(f"{d}-D" for d in dims)
        raise ValueError(f"{name} must be {want}, not {describe(obj)}")
    return Table(name, values, labels, obj)


def matched(frame_or_array, name, labels, other):
    """The columns of a test argument in the order of the training labels,
    when both came as DataFrames; KeyError naming a missing column."""
    if labels is None or not _is_frame(frame_or_array):
        return frame_or_array
    present = set(frame_or_array.columns)
    missing = [c for c in labels if c not in present]
    if missing:
        raise KeyError(f"{name} has no column {missing[0]!r}, which {other} has "
                       f"({len(missing)} of {len(labels)} missing)")
    return frame_or_array[list(labels)]


def inputs(X, T, x_name="X", t_name="T"):
    """(x, t) Tables of training and test inputs with matching columns."""
    x = table(X, x_name)
    t = table(matched(T, t_name, x.labels, x_name), t_name)
    if t.cols != x.cols:
        raise ValueError(f"{t_name} has {t.cols} columns, {x_name} has {x.cols} "
                         f"({t_name} is {describe(T)})")
    return x, t


def column(obj, name, rows, rows_of):
    """A 1-D or one-column argument of `rows` values."""
    c = table(obj, name)
    if c.values.ndim == 2 and c.values.shape[1] != 1:
        raise ValueError(f"{name} must be 1-D or have one column, not {describe(obj)}")
    if c.rows != rows:
        raise ValueError(f"{name} has {c.rows} rows, {rows_of} has {rows} ({name} is "
                         f"{describe(obj)})")
    return c


def _smallest_sigma():
    # The smallest sigma whose 2 sigma^2, as the library computes it, is a
    # normal double.
    tiny = sys.float_info.min
    s = math.sqrt(tiny / 2)
    while 2 * s * s < tiny:
        s = math.nextafter(s, 1.0)
    while 2 * math.nextafter(s, 0.0) * math.nextafter(s, 0.0) >= tiny:
        s = math.nextafter(s, 0.0)
    return s


SMALLEST_SIGMA = _smallest_sigma()


def real(value, name):
    """A real number argument as a float; TypeError otherwise."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def sigma(value, auto=False):
    """The kernel width as the tool checks it: a finite number > 0 whose
    2 sigma^2 does not underflow (or 'auto' where the caller accepts it)."""
    if isinstance(value, str):
        if auto and value == "auto":
            return value
        raise (ValueError if auto else TypeError)(
            f"sigma must be a number{' or ' + repr('auto') if auto else ''}, not {value[:20]!r}")
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"sigma must be a number{' or ' + repr('auto') if auto else ''}, not "
                        f"{type(value).__name__}")
    s = float(value)
    if not (s > 0 and math.isfinite(s)):
        raise ValueError(f"sigma must be a number greater than 0, got {s!r}")
    if 2 * s * s < sys.float_info.min:
        raise ValueError(f"sigma {s!r} is too small: 2 sigma^2 underflows and every weight but "
                         f"an exact match's vanishes; the smallest usable value is "
                         f"{SMALLEST_SIGMA!r}")
    return s


def count(value, name):
    """A whole-number argument as an int (its range is checked by the
    compiled module); TypeError otherwise."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    if abs(int(value)) >= 1 << 62:
        raise ValueError(f"{name} is too large for the library")
    return int(value)


def usable_cores():
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


# Kernel terms (row pairs times inputs) worth a thread of their own: about
# a millisecond of work, beside the tens of microseconds (far more on a
# loaded machine) that starting and joining a thread costs.
THREAD_GRAIN = 1 << 22


def threads(value, work=None):
    """None for every core this process may run on (fewer when `work`, the
    call's kernel terms, would not keep them busy), else a count >= 1."""
    if value is None:
        cores = usable_cores()
        return cores if work is None else max(1, min(cores, int(work // THREAD_GRAIN)))
    n = count(value, "threads")
    if n < 1:
        raise ValueError(f"threads must be at least 1, not {n}")
    return n


def path(value, name="path"):
    """A file name (str, bytes or os.PathLike) as the bytes the C++ side opens."""
    try:
        return os.fsencode(os.fspath(value))
    except TypeError:
        raise TypeError(f"{name} must be a str, bytes or os.PathLike, not "
                        f"{type(value).__name__}") from None
