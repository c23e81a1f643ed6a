"""tessel.density(relative=True) gives the coverage `tessel density` reports,
on the demo wells, to the bit."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import tessel
from conftest import assert_identical


@pytest.fixture(scope="session")
def tool():
    exe = os.environ.get("TESSEL_TOOL")
    if not exe or not pathlib.Path(exe).exists():
        pytest.skip("the tessel tool is not built beside the module")
    return exe


def las_columns(path, names):
    """The named curves of a LAS file the tool wrote (one line per depth)."""
    lines = pathlib.Path(path).read_text().splitlines()
    curves = lines.index("~Curve Information")
    data = next(i for i, l in enumerate(lines) if l.startswith("~A"))
    mnemonics = [l.split(".")[0].strip() for l in lines[curves + 1:data]]
    null = float(next(l for l in lines if l.startswith("NULL.")).split()[1])
    table = np.array([[float(v) for v in l.split()] for l in lines[data + 1:]])
    table[table == null] = np.nan
    return {n: table[:, mnemonics.index(n)] for n in names}


# (inputs): three inputs as they are, and every shared curve through the
# three leading principal components.
@pytest.mark.parametrize("inputs", [["GR", "RHOB", "NPHI"], ["GR", "DT", "RHOB", "DRHO", "NPHI"]],
                         ids=["three inputs", "principal components"])
def test_coverage_is_the_tools(tool, data_dir, wells, tmp_path, inputs):
    out = tmp_path / "coverage.las"
    run = subprocess.run([tool, "density", "--base", str(data_dir / "L07-04"), "--probe",
                          str(data_dir / "L07-05"), "--sigma", "0.1", "--inputs", ",".join(inputs),
                          "--out", str(out)], capture_output=True, text=True, check=True)
    figures = dict(line.split(None, 1) if not line.startswith(("base median", "low coverage"))
                   else (line[:12].strip(), line[12:].strip()) for line in run.stdout.splitlines())
    train, test, names = wells
    cols = [names.index(c) for c in inputs]
    coverage = tessel.density(train[:, cols], test[:, cols], 0.1, relative=True)
    expected = las_columns(out, ["COVERAGE"])["COVERAGE"]
    assert_identical(coverage, expected)
    low = 100 * (coverage < 0.1).sum() / np.isfinite(coverage).sum()
    assert figures["low coverage"].startswith(f"{low:.1f}% of the probe samples")
