"""Well and matrix files: sizes a file cannot hold are refused before
anything is allocated, paths of every kind, Latin-1 names, and the tool's
warning for a truncated pair."""
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import tessel


def write_pair(folder, info, curves, name="w"):
    (folder / f"{name}_info.txt").write_bytes(info)
    (folder / f"{name}_curves.txt").write_bytes(curves)
    return folder / name


# A size the file cannot hold (one line per row at the least) is a
# ValueError naming the file and the figures: never an allocation the
# kernel ends the interpreter for.
def test_sizes_the_file_cannot_hold(data_dir, tmp_path):
    curves = data_dir / "L07-04_curves.txt"
    size = curves.stat().st_size
    with pytest.raises(ValueError, match=f"m = 1000000 rows, more lines than .*L07-04_curves.txt "
                                         f"\\({size} bytes\\) can hold"):
        tessel.read_matrix(curves, 10**6, 10**4)
    prefix = write_pair(tmp_path, b"999999 3 A B C\n", b"1\t2\t3\n")
    with pytest.raises(ValueError, match="w_info.txt: declares 999999 rows, more lines than "
                                         ".*w_curves.txt \\(6 bytes\\) can hold"):
        tessel.read_well(prefix)
    # Up to the file's capacity, rows it lacks are NaN, as the library reads them.
    A = tessel.read_matrix(tmp_path / "w_curves.txt", 7, 3)
    assert A[0].tolist() == [1, 2, 3] and np.isnan(A[1:]).all()


# str, bytes and os.PathLike name the same files.
def test_paths_of_every_kind(data_dir):
    expect, names = tessel.read_well(str(data_dir / "L07-04"))
    for prefix in (data_dir / "L07-04", os.fsencode(data_dir / "L07-04")):
        table, again = tessel.read_well(prefix)
        assert again == names and np.array_equal(table, expect, equal_nan=True)
    A = tessel.read_matrix(data_dir / "L07-04_curves.txt", 5821, 6)
    assert np.array_equal(A, expect, equal_nan=True)


# Names come as UTF-8 where they are, else as Latin-1: every byte is a
# Latin-1 character, so no name is refused.
def test_latin1_and_utf8_names(tmp_path):
    prefix = write_pair(tmp_path, b"2 3 GR D\xc9PTH \xce\xbcS\n", b"1\t2\t3\n4\t5\t6\n")
    table, names = tessel.read_well(prefix)
    assert names == ["GR", "D\u00c9PTH", "\u03bcS"]
    assert table.tolist() == [[1, 2, 3], [4, 5, 6]]


# A pair whose curve file stops early loads, with the tool's warning.
def test_truncated_pair_warns_as_the_tool(tmp_path):
    prefix = write_pair(tmp_path, b"5 2 GR DT\n", b"1\t2\n3\t4\n5\t6\n")
    with pytest.warns(tessel.TesselWarning) as seen:
        table, _ = tessel.read_well(prefix)
    assert [str(w.message) for w in seen] == [
        f"{prefix}_curves.txt: 3 lines where {prefix}_info.txt declares 5 samples; the last 2 "
        "samples are missing"]
    assert table.shape == (5, 2) and np.isnan(table[3:]).all()
    tool = os.environ.get("TESSEL_TOOL")
    if tool and pathlib.Path(tool).exists():
        said = subprocess.run([tool, "info", str(prefix)], capture_output=True, text=True).stderr
        assert said.splitlines()[0] == f"tessel: warning: {seen[0].message}"


LIMITED = r"""
import resource, sys
import numpy as np
limit = int(float(sys.argv[1]) * 2**30)
# Under a lower hard limit (a machine run under ulimit -v) the lower one.
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
if hard != resource.RLIM_INFINITY:
    limit = min(limit, hard)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
import tessel
try:
    exec(sys.argv[2])
except MemoryError as e:
    print("MemoryError:", e)
else:
    print("no error")
"""

# (id, address-space limit in GB, the call): each would fill the address
# space; a fresh interpreter must raise MemoryError with the figures up
# front, not abort, nor be killed.
UNDER_LIMITS = [
    ("predict 1e8 x 3, 4 GB", 4,
     "X = np.broadcast_to(np.arange(3.0), (10**8, 3)); Y = np.broadcast_to(1.0, (10**8,))\n"
     "tessel.predict(X, Y, X, 0.1)", "predict needs about [0-9]+ GB, but the address-space "
                                     "limit \\(ulimit -v\\) leaves about [0-9.]+ GB"),
    ("predict 1e8 x 3, 8 GB, few tests", 8,
     "X = np.broadcast_to(np.arange(3.0), (10**8, 3)); Y = np.broadcast_to(1.0, (10**8,))\n"
     "tessel.predict(X, Y, X[:10], 0.1)", "predict needs about [0-9.]+ GB, but the address-space"),
    ("density 1e8 x 3, 8 GB", 8,
     "X = np.broadcast_to(np.arange(3.0), (10**8, 3))\ntessel.density(X, X[:5], 0.1)",
     "density needs about"),
    ("read_matrix of 46 TB", 2,
     "tessel.read_matrix(sys.argv[3], 5821, 10**9)",
     "read_matrix of 5821 x 1000000000 values needs about 9[0-9] TB, but the address-space"),
]


@pytest.mark.parametrize("limit,code,text", [c[1:] for c in UNDER_LIMITS],
                         ids=[c[0] for c in UNDER_LIMITS])
def test_memory_error_under_an_address_space_limit(data_dir, limit, code, text):
    run = subprocess.run([sys.executable, "-c", LIMITED, str(limit), code,
                          str(data_dir / "L07-04_curves.txt")], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    assert re.match("MemoryError: " + text, run.stdout), run.stdout
