"""Shared fixtures: the real wells and the C++ program's results on them."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import tessel


@pytest.fixture(scope="session")
def data_dir():
    env = os.environ.get("TESSEL_TEST_DATA_DIR")
    path = pathlib.Path(env) if env else pathlib.Path(__file__).resolve().parents[2] / "tests" / "data"
    assert (path / "L07-04_info.txt").exists(), f"no well data in {path}"
    return path


@pytest.fixture(scope="session")
def wells(data_dir):
    """(train curves, test curves, names) as tessel.read_well gives them."""
    train, names = tessel.read_well(str(data_dir / "L07-04"))
    test, _ = tessel.read_well(str(data_dir / "L07-05"))
    return train, test, names


@pytest.fixture(scope="session")
def reference(data_dir):
    """The C++ API's results on the wells, by name, exactly as computed there.

    The program is built beside the module in the build folder; an installed
    module has no such program, and these comparisons are then skipped.
    """
    exe = pathlib.Path(tessel.__file__).parent.parent / "tessel_python_reference"
    if not exe.exists():
        pytest.skip("the C++ reference program is built only beside the module in the build folder")
    out = subprocess.run([str(exe), "wells", str(data_dir)], check=True,
                         capture_output=True, text=True).stdout
    results = {}
    for line in out.splitlines():
        name, rows, cols, *values = line.split()
        results[name] = np.array([float.fromhex(v) for v in values]).reshape(int(rows), int(cols))
    return results


def assert_identical(actual, expected):
    """Bit for bit, with NaN (of any payload) matching NaN."""
    actual = np.asarray(actual, dtype=np.float64)
    expected = np.asarray(expected, dtype=np.float64).reshape(actual.shape)
    nan = np.isnan(expected)
    assert np.array_equal(np.isnan(actual), nan), "NaN in different places"
    same = actual.view(np.int64) == expected.view(np.int64)
    bad = np.flatnonzero(~same & ~nan)
    assert bad.size == 0, (f"{bad.size} of {actual.size} values differ, first at flat index "
                           f"{bad[0]}: {actual.flat[bad[0]]!r} != {expected.flat[bad[0]]!r}")
