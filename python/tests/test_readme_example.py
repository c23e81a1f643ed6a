"""The Python guide's example runs as printed and reports the library's figures."""
import os
import pathlib
import re
import subprocess
import sys

import numpy as np

import tessel

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_readme_example_runs(tmp_path, reference):
    guide = (ROOT / "docs" / "python.md").read_text()
    code = re.search(r"```python\n(.*?)```", guide, re.S).group(1)
    # The example reads examples/data/ from the top of the tree; run it in
    # a scratch folder that sees the same data, so its plot lands there.
    (tmp_path / "examples").symlink_to(ROOT / "examples")
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(tessel.__file__).parent.parent))
    run = subprocess.run([sys.executable, "-B", "-c", code], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    first = run.stdout.splitlines()[0]
    figures = {k: reference[f"scored.{k}"][0, 0] for k in ("accuracy", "spread", "correlation")}
    P = reference["scored.P"]
    assert first == (f"predicted {np.isfinite(P).sum()} of {P.size} samples: "
                     "accuracy {accuracy:.4f}, spread {spread:.4f}, "
                     "correlation {correlation:.4f}".format(**figures))
    # progress=True on a pipe: one line per 10 %, the last at the end.
    assert run.stderr.endswith("tessel.predict: 100% (3820/3820)\n")
    assert "\r" not in run.stderr
    # The coverage line says what `tessel density` says on the same wells.
    tool = os.environ.get("TESSEL_TOOL")
    if tool and pathlib.Path(tool).exists():
        data = ROOT / "examples" / "data"
        said = subprocess.run([tool, "density", "--base", str(data / "L07-04"), "--probe",
                               str(data / "L07-05"), "--sigma", "0.1", "--inputs",
                               "GR,RHOB,NPHI"], capture_output=True, text=True, check=True).stdout
        low = next(l for l in said.splitlines() if l.startswith("low coverage"))
        assert run.stdout.splitlines()[1] == f"low coverage at {low.split()[2]} of the samples"
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return
    assert (tmp_path / "L07-05_DT.png").stat().st_size > 10000
