"""read_las / write_las: the tool's LAS reader and writer from Python, to the
bit, with its warnings; a round trip gives back the same doubles and
header."""
import os
import pathlib
import signal
import subprocess
import sys
import time
import warnings

import numpy as np
import pytest

import tessel
from conftest import assert_identical

ROOT = pathlib.Path(__file__).resolve().parents[2]

HEAD = """~Version Information
 VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0
 WRAP.   NO  : ONE LINE PER DEPTH STEP
~Well Information
 STRT.M  100.0 : First
 STOP.M  {stop} : Last
 STEP.M  0.5 : Step
 NULL.   -999.25 : Null
 WELL.   {well} : Well Name
~Curve Information
 DEPT.M   : Depth
 GR  .GAPI : Gamma ray
 {third}.US/F : Sonic
~A
"""

# (name, bytes): files made to draw each of the reader's warnings.
MADE = {
    "short of STOP": HEAD.format(stop="110.0", well="W", third="DT").encode()
    + b"100.0 50 80\n100.5 -999.25 81\n101.0 52 -999.250\n",
    "curve named twice": HEAD.format(stop="100.5", well="W", third="GR").encode()
    + b"100.0 50 80\n100.5 51 81\n",
    "no final line end": HEAD.format(stop="100.5", well="W", third="DT").encode()
    + b"100.0 50 80\n100.5 51 81",
    "Latin-1 header": HEAD.format(stop="100.5", well="PU\xc7O-1", third="DT").encode("latin-1")
    + b"100.0 50 80\n100.5 51 81\n",
}


def fixtures(tmp):
    files = [ROOT / "examples" / "data" / "L07-04.las", ROOT / "examples" / "data" / "L07-05.las"]
    files += sorted((ROOT / "tests" / "data" / "las").glob("*.las"))
    for name, text in MADE.items():
        path = tmp / (name.replace(" ", "_") + ".las")
        path.write_bytes(text)
        files.append(path)
    return files


@pytest.fixture(scope="module")
def las_files(tmp_path_factory):
    return fixtures(tmp_path_factory.mktemp("las"))


def reference_read(path):
    """The well component's C++ reader on path: (columns, warnings, error)."""
    exe = pathlib.Path(tessel.__file__).parent.parent / "tessel_python_reference"
    if not exe.exists():
        pytest.skip("the C++ reference program is built only beside the package")
    out = subprocess.run([str(exe), "las", str(path)], check=True, capture_output=True).stdout
    columns, notes, error = None, [], None
    for line in out.decode("latin-1").splitlines():
        word, _, rest = line.partition(" ")
        if word == "columns":
            rows, cols, *values = rest.split()
            columns = np.array([float.fromhex(v) for v in values]).reshape(int(rows), int(cols))
        elif word == "warning":
            notes.append(rest)
        else:
            error = rest
    return columns, notes, error


def read_all(path):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        frame = tessel.read_las(path)
    notes = [str(w.message) for w in seen if issubclass(w.category, tessel.TesselWarning)]
    return frame, notes


def values(frame):
    return np.column_stack([frame.index.to_numpy(), frame.to_numpy()])


pd = pytest.importorskip("pandas", reason="pandas is not installed")


# Each fixture reads to the C++ reader's doubles, to the bit, with its
# warnings as TesselWarning, word for word.
def test_read_las_is_the_tools_reader(las_files):
    drew = set()
    for path in las_files:
        columns, notes, error = reference_read(path)
        assert error is None, error
        frame, seen = read_all(path)
        assert_identical(values(frame), columns)
        assert [n.encode("latin-1") for n in notes] == [s.encode(frame.attrs["encoding"])
                                                       for s in seen], path.name
        drew.update(n.split(": ", 1)[1][:12] for n in notes)
    # The made files drew the reader's three warnings.
    assert len(drew) == 3, drew


# The tool prints the same warnings for the same file.
def test_warnings_are_the_tools(las_files):
    tool = os.environ.get("TESSEL_TOOL")
    if not tool or not pathlib.Path(tool).exists():
        pytest.skip("the tessel tool is not built beside the module")
    for path in las_files[-4:-1]:
        said = subprocess.run([tool, "info", str(path)], capture_output=True, text=True).stderr
        _, seen = read_all(path)
        assert [l for l in said.splitlines() if l.startswith("tessel: warning: ")] == [
            "tessel: warning: " + s for s in seen], path.name


# The DataFrame: indexed by depth, one column per other curve, units, NULL,
# the well header, families and the encoding in attrs.
def test_dataframe_layout(las_files):
    frame, _ = read_all(las_files[0])
    assert frame.index.name == "DEPT" and list(frame.columns) == ["GR", "DT", "RHOB", "DRHO",
                                                                   "NPHI"]
    assert frame.attrs["units"] == {"DEPT": "M", "GR": "GAPI", "DT": "US/F", "RHOB": "G/C3",
                                    "DRHO": "G/C3", "NPHI": "V/V"}
    assert frame.attrs["null"] == -999.25 and frame.attrs["well"]["WELL"] == "L07-04"
    assert frame.attrs["families"]["DT"] == "compressional_slowness"
    latin, _ = read_all(las_files[-1])
    assert latin.attrs["encoding"] == "latin-1" and latin.attrs["well"]["WELL"] == "PU\u00c7O-1"
    # The same numbers as the info/curves pair of the same well.
    table, names = tessel.read_well(ROOT / "examples" / "data" / "L07-04")
    assert names == [frame.index.name] + list(frame.columns)
    np.testing.assert_allclose(values(frame), table, rtol=1e-6, equal_nan=True)


# Read, write, read: the same doubles and header, for every fixture; the
# Latin-1 file keeps its bytes.
def test_round_trip(las_files, tmp_path):
    for path in las_files:
        frame, _ = read_all(path)
        out = tmp_path / ("again_" + path.name)
        tessel.write_las(frame, out)
        again, _ = read_all(out)
        assert_identical(values(again), values(frame))
        assert list(again.columns) == list(frame.columns)
        assert again.attrs["units"] == frame.attrs["units"]
        for section in ("parameters", "curves", "other"):
            assert again.attrs["las"][section] == frame.attrs["las"][section], section
        keep = lambda w: {k: v for k, v in w.items() if k not in ("STRT", "STOP", "STEP", "NULL")}
        assert keep(again.attrs["well"]) == keep(frame.attrs["well"])
        assert again.attrs["null"] == frame.attrs["null"]
    assert b"PU\xc7O-1" in (tmp_path / ("again_" + las_files[-1].name)).read_bytes()


# A DataFrame made in Python is written too, and a value equal to the NULL
# does not come back missing.
def test_write_a_new_frame(tmp_path):
    frame = pd.DataFrame({"GR": [40.0, np.nan, -999.25], "DT": [80, 81, 82]},
                         index=pd.Index([1000.0, 1000.5, 1001.0], name="DEPT"))
    tessel.write_las(frame, tmp_path / "new.las")
    again, notes = read_all(tmp_path / "new.las")
    assert notes == [] and list(again.columns) == ["GR", "DT"]
    assert_identical(values(again), values(frame))
    assert again.attrs["null"] != -999.25


# The reader's errors are ValueErrors with the file and line, as the tool's.
@pytest.mark.parametrize("data,text", [
    (b"100.0 inf 80\n100.5 51 81\n", ":15: "),
    (b"100.0 1E999 80\n100.5 51 81\n", ":15: "),
    (b"100.0 50\n100.5 51 81\n", ":15: "),
], ids=["inf", "beyond a double", "short record"])
def test_read_errors(tmp_path, data, text):
    with pytest.raises(FileNotFoundError, match="no such LAS file"):
        tessel.read_las(tmp_path / "absent.las")
    path = tmp_path / "bad.las"
    path.write_bytes(HEAD.format(stop="100.5", well="W", third="DT").encode() + data)
    _, _, error = reference_read(path)
    with pytest.raises(ValueError) as info:
        tessel.read_las(path)
    assert str(info.value) == error and text in error


WITHOUT_PANDAS = r"""
import sys
class Refuse:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] == "pandas":
            raise ImportError("refused in this test")
sys.meta_path.insert(0, Refuse())
import numpy as np
import tessel
w = tessel.read_las(sys.argv[1])
assert isinstance(w, tessel.Well) and w.names[0] == "DEPT" and w.units[2] == "US/F"
tessel.write_las(w, sys.argv[2])
again = tessel.read_las(sys.argv[2])
same = np.array_equal(again.data, w.data, equal_nan=True)
print(w.data.shape, same, w.header["well"][4][0], again["DT"].size)
"""


# Without pandas: a Well with data, names, units and header, written back
# the same.
def test_without_pandas(tmp_path):
    run = subprocess.run([sys.executable, "-c", WITHOUT_PANDAS,
                          str(ROOT / "examples" / "data" / "L07-05.las"), str(tmp_path / "w.las")],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["(3820,", "6)", "True", "WELL", "3820"]


CTRL_C_LAS = r"""
import os, signal, sys, threading, time
import tessel
signal.signal(signal.SIGINT, signal.default_int_handler)
fifo = sys.argv[1]
os.mkfifo(fifo)
head = sys.argv[2]

def feed():
    # A header, then records for as long as the reader takes them: a file
    # that never ends, so only Ctrl-C can end the read.
    with open(fifo, "w") as f:
        f.write(head)
        depth = 100.0
        try:
            while True:
                f.write("".join(f"{depth + 0.5 * i} 50 80\n" for i in range(5000)))
                depth += 2500
                time.sleep(0.01)
        except BrokenPipeError:
            pass

threading.Thread(target=feed, daemon=True).start()
print("ready", flush=True)
start = time.perf_counter()
try:
    tessel.read_las(fifo)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted %.3f" % (time.perf_counter() - start), flush=True)
"""


# Ctrl-C stops a read in progress within a fraction of a second.
def test_ctrl_c_interrupts_read_las(tmp_path):
    head = HEAD.format(stop="1e9", well="W", third="DT")
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_LAS, str(tmp_path / "feed.las"), head],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
    word, *seconds = out.split()
    assert word == "interrupted", out
    assert 0.2 < float(seconds[0]) < 1.5
