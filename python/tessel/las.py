"""LAS 2.0 files in and out, through the well component the tool reads them
with: the same doubles, the same checks, the same warnings (as Python
warnings here).

read_las gives a pandas DataFrame indexed by depth when pandas is installed
(units, NULL, the well header and the whole header in ``.attrs``), else a
small :class:`Well`. Text is UTF-8, or Latin-1 for a file whose header is
not UTF-8 (the encoding is kept, and write_las writes it back the same).
"""
import errno
import os
import warnings

import numpy as np

from . import _arrays
from . import _core
from ._api import TesselWarning

_SECTIONS = ("version", "well", "parameters", "curves")


def _encoding_of(raw):
    """'utf-8' when every text of the file decodes so, else 'latin-1'."""
    texts = [b for section in _SECTIONS for item in raw[section] for b in item]
    texts += raw["other"] + raw["warnings"]
    try:
        for b in texts:
            b.decode("utf-8")
    except UnicodeDecodeError:
        return "latin-1"
    return "utf-8"


def _decoded(raw):
    enc = _encoding_of(raw)
    header = {s: [tuple(b.decode(enc) for b in item) for item in raw[s]] for s in _SECTIONS}
    header["other"] = [b.decode(enc) for b in raw["other"]]
    return enc, header, [w.decode(enc) for w in raw["warnings"]]


class Well:
    """A LAS well without pandas.

    Attributes
    ----------
    data : numpy.ndarray, shape (records, curves)
        Every curve, the index (depth) first; NaN where the file held NULL.
    names : list of str
        The curves' mnemonics, in column order.
    units : list of str
        Their units ('' for none).
    header : dict
        The file's sections: 'version', 'well', 'parameters', 'curves'
        (lists of (mnemonic, unit, value, description)) and 'other' (lines).
    null : float or None
        The file's NULL (None when it had no NULL line).
    encoding : str
        'utf-8', or 'latin-1' for a file that is not UTF-8.
    families : list of str or None
        Each curve's family ('gamma_ray', 'bulk_density', ...) or None.
    """

    def __init__(self, data, names, units=None, header=None, null=None, encoding="utf-8",
                 families=None):
        self.data = np.asarray(data, dtype=np.float64)
        self.names = list(names)
        self.units = list(units) if units is not None else [""] * len(self.names)
        self.header = header if header is not None else {s: [] for s in _SECTIONS + ("other",)}
        self.null = null
        self.encoding = encoding
        self.families = families if families is not None else [None] * len(self.names)

    def __getitem__(self, name):
        """The column of a curve by mnemonic."""
        return self.data[:, self.names.index(name)]

    def __repr__(self):
        return f"Well({self.data.shape[0]} records, curves {', '.join(self.names)})"


def read_las(path):
    """Reads a LAS 1.2 or 2.0 file as the tessel tool reads it.

    Parameters
    ----------
    path : str, bytes or os.PathLike

    Returns
    -------
    pandas.DataFrame or Well
        With pandas: a DataFrame indexed by the index curve (its mnemonic as
        the index name), one column per other curve, the values as the tool
        reads them (NULL as NaN), and in ``.attrs``: ``units`` and
        ``families`` (mnemonic -> unit, family name or None), ``null``,
        ``well`` (the ~Well items, mnemonic -> value), ``encoding`` and
        ``las`` (every header section, for write_las). Without pandas, a
        :class:`Well`.

    Raises
    ------
    FileNotFoundError
        There is no such file.
    ValueError
        The file cannot be read, or breaks the format; the message names the
        file and line, as the tool's.
    KeyboardInterrupt
        Ctrl-C while the file is read.

    Warns
    -----
    TesselWarning
        Each thing the reader found suspicious but could read (a data
        section that stops short of STOP, a curve name used twice, ...).

    Examples
    --------
    >>> well = tessel.read_las("examples/data/L07-04.las")  # doctest: +SKIP
    >>> well["DT"].describe()  # doctest: +SKIP
    """
    name = _arrays.path(path)
    if not os.path.exists(name):
        raise FileNotFoundError(errno.ENOENT, "no such LAS file", os.fsdecode(name))
    raw = _core.read_las(name)
    encoding, header, notes = _decoded(raw)
    for text in notes:
        warnings.warn(text, TesselWarning, stacklevel=2)
    names = [c[0] for c in header["curves"]]
    units = [c[1] for c in header["curves"]]
    try:
        import pandas as pd
    except ImportError:
        return Well(raw["columns"], names, units, header, raw["null"], encoding,
                    raw["families"])
    data = raw["columns"]
    index = pd.Index(data[:, 0], name=names[0]) if names else None
    frame = pd.DataFrame(data[:, 1:], index=index, columns=names[1:])
    frame.attrs.update(
        units=dict(zip(names, units)), families=dict(zip(names, raw["families"])),
        null=raw["null"], well={item[0]: item[2] for item in header["well"]},
        encoding=encoding, las=header)
    return frame


def _items_for(curves, units, header):
    """~Curve items for these mnemonics: as read where the header has them
    (API code and description kept; in place when the curves are the ones
    read, so a name used twice keeps both items), the unit as given."""
    read = header.get("curves", [])
    if [item[0] for item in read] == list(curves):
        return [(item[0], unit, item[2], item[3]) for item, unit in zip(read, units)]
    known = {item[0]: item for item in read}
    out = []
    for name, unit in zip(curves, units):
        old = known.get(name, (name, "", "", ""))
        out.append((name, unit, old[2], old[3]))
    return out


def write_las(well, path):
    """Writes a well as LAS 2.0, as the tessel tool writes it.

    Parameters
    ----------
    well : pandas.DataFrame or Well
        A DataFrame's index is the index curve (named by ``index.name``,
        else DEPT) and its columns the other curves; units and the header
        come from ``.attrs`` as :func:`read_las` leaves them, when present.
    path : str, bytes or os.PathLike

    Notes
    -----
    STRT, STOP and STEP are recomputed from the index; every other header
    line is written back as read. Values are written in their shortest exact
    decimal form, so reading the file back gives the same doubles; NaN is
    written as NULL, the file's own unless a value equals it.

    Raises
    ------
    TypeError
        well is neither a DataFrame nor a Well, or holds no numbers.
    ValueError
        The file cannot be written.

    Examples
    --------
    >>> tessel.write_las(tessel.read_las("in.las"), "out.las")  # doctest: +SKIP
    """
    if isinstance(well, Well):
        data, names, units = well.data, well.names, well.units
        header, null, encoding = well.header, well.null, well.encoding
    elif _arrays._is_frame(well):
        attrs = getattr(well, "attrs", {}) or {}
        index_name = well.index.name if well.index.name is not None else "DEPT"
        names = [str(index_name)] + [str(c) for c in well.columns]
        given = attrs.get("units", {})
        header = attrs.get("las", {})
        read = header.get("curves", [])
        # A name used twice has one entry in the units map: its units are
        # those read, in place.
        units = [item[1] if names.count(n) > 1 else given.get(n, "")
                 for n, item in zip(names, read)] if len(read) == len(names) else \
            [given.get(n, "") for n in names]
        null, encoding = attrs.get("null"), attrs.get("encoding", "utf-8")
        index = _arrays.table(np.asarray(well.index), "the index").values
        values = _arrays.table(well, "well", dims=(2,)).values
        data = np.column_stack([index, values])
    else:
        raise TypeError(f"well must be a pandas DataFrame or a tessel Well, not "
                        f"{type(well).__name__}")
    curves = _items_for(names, units, header)
    raw = {s: [tuple(t.encode(encoding) for t in item) for item in header.get(s, [])]
           for s in ("version", "well", "parameters")}
    raw["curves"] = [tuple(t.encode(encoding) for t in item) for item in curves]
    raw["other"] = [line.encode(encoding) for line in header.get("other", [])]
    raw["null"] = null
    raw["columns"] = np.ascontiguousarray(data, dtype=np.float64)
    _core.write_las(raw, _arrays.path(path))
