"""tessel.distributed on real Dask processes: a scheduler and three workers
started here on 127.0.0.1, one of them killed while a run is going, and the
embedded default cluster. Every result must equal one process's bit for
bit; every process started here must be gone at the end."""
import contextlib
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import tessel
from conftest import assert_identical

distributed = pytest.importorskip("distributed")
import tessel.distributed as td  # noqa: E402  (needs dask)

INPUTS, TARGET = ["GR", "RHOB", "NPHI"], "DT"

# Dask's synchronous client on this tornado release.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


def _command(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not on PATH")
    return path


@contextlib.contextmanager
def cluster(folder, workers=3):
    """A dask-scheduler and `workers` dask-worker processes (one thread
    each, no nanny, so a killed worker stays dead), and a client on them.
    Their output goes to log files in `folder`. Every process is ended on
    the way out, and the test fails if one outlives it."""
    folder = pathlib.Path(folder)
    address_file = folder / "scheduler.json"
    procs = []

    def start(args, log):
        out = open(folder / log, "wb")
        procs.append(subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT,
                                      stdin=subprocess.DEVNULL))
        out.close()

    client = None
    try:
        start([_command("dask-scheduler"), "--host", "127.0.0.1", "--port", "0",
               "--no-dashboard", "--scheduler-file", str(address_file)], "scheduler.log")
        deadline = time.monotonic() + 30
        while not address_file.exists() or address_file.stat().st_size == 0:
            assert procs[0].poll() is None, (folder / "scheduler.log").read_text()
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.05)
        time.sleep(0.05)  # the file is written at once, but let it be closed
        for k in range(workers):
            start([_command("dask-worker"), "--scheduler-file", str(address_file),
                   "--nthreads", "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1"],
                  f"worker{k}.log")
        client = distributed.Client(scheduler_file=str(address_file), timeout=30)
        client.wait_for_workers(workers, timeout=30)
        yield client, procs
    finally:
        if client is not None:
            client.close()
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
        for p in procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    assert all(p.returncode is not None for p in procs)


@pytest.fixture(scope="module")
def shared(tmp_path_factory):
    with cluster(tmp_path_factory.mktemp("dask")) as (client, procs):
        yield client


@pytest.fixture(scope="module")
def well(wells):
    train, test, names = wells
    cols = [names.index(c) for c in INPUTS]
    t = names.index(TARGET)
    return train[:, cols], train[:, t], test[:, cols], test[:, t]


def field(rows, seed):
    """Synthetic well-like rows: four smooth inputs with noise and a target
    made from them, 1 % of the inputs missing."""
    rng = np.random.default_rng(seed)
    s = np.linspace(0, 30, rows)
    X = np.column_stack([np.sin(s), np.cos(0.7 * s), np.sin(1.3 * s + 1), 0.1 * s])
    X += rng.normal(0, 0.05, X.shape)
    Y = X @ [1.0, -2.0, 0.5, 0.3] + rng.normal(0, 0.1, rows)
    X[rng.random(X.shape) < 0.01] = np.nan
    return X, Y


def assert_same_prediction(a, b):
    for name in ("P", "S", "C"):
        assert_identical(getattr(a, name), getattr(b, name))
    for name in ("accuracy", "spread", "correlation", "sigma"):
        assert repr(getattr(a, name)) == repr(getattr(b, name)), name


def assert_same_search(a, b):
    for name in ("sigma", "rms", "coverage", "rows", "at_edge"):
        assert repr(getattr(a, name)) == repr(getattr(b, name)), name
    for name in ("curve_sigma", "curve_rms", "curve_coverage"):
        assert_identical(getattr(a, name), getattr(b, name))


# The test rows in chunks of any size, normalized or raw, with selection and
# scores, come back as one process predicts them.
@pytest.mark.parametrize("options", [
    dict(sigma=0.1, E=True),
    dict(sigma=0.03, threshold=0.01, E=True, chunk_rows=77),
    dict(sigma=0.2, chunk_rows=1000),
    dict(sigma=20.0, normalized=False, chunk_rows=1),
], ids=["default", "selection-77", "unscored-1000", "raw-1"])
def test_cluster_predict_matches_one_process(shared, well, options):
    X, Y, T, E = well
    options = dict(options)
    chunk_rows = options.pop("chunk_rows", None)
    if options.pop("E", False):
        options["E"] = E
    if chunk_rows == 1:
        T = T[2000:2300]  # a task per row: enough of them to show the order
    expected = tessel.predict(X, Y, T, **options)
    got = td.predict(X, Y, T, client=shared, chunk_rows=chunk_rows, **options)
    assert_same_prediction(got, expected)


# A constant target comes back as itself, and a test row far from every
# training row as NaN, as in one process.
def test_cluster_predict_edge_rows(shared, well):
    X, _, T, _ = well
    Y = np.full(len(X), 3.25)
    T = np.vstack([T[2000:2100], [[1e6, 1e6, 1e6]]])
    expected = tessel.predict(X, Y, T, 0.05)
    assert expected.P[-1] != expected.P[-1] and expected.P[0] == 3.25
    assert_same_prediction(td.predict(X, Y, T, 0.05, client=shared, chunk_rows=64), expected)


# The width search, its folds and widths spread over the workers, chooses
# what one process chooses, through the whole score curve.
@pytest.mark.parametrize("options", [
    dict(),
    dict(folds=3, grid=5, refine=3, low=0.02, high=0.5, chunk_rows=500),
], ids=["default", "small-500"])
def test_cluster_search_matches_one_process(shared, well, options):
    X, Y, _, _ = well
    options = dict(options)
    chunk_rows = options.pop("chunk_rows", None)
    expected = tessel.choose_sigma(X, Y, **options)
    got = td.choose_sigma(X, Y, client=shared, chunk_rows=chunk_rows, **options)
    assert_same_search(got, expected)


# sigma='auto' searches and predicts on the cluster, as one process does.
def test_cluster_auto_sigma_matches_one_process(shared, well):
    X, Y, T, E = well
    assert_same_prediction(td.predict(X, Y, T, "auto", E=E, client=shared),
                           tessel.predict(X, Y, T, "auto", E=E))


# A worker killed while its tasks run: Dask re-runs them elsewhere and no
# bit changes, first in a prediction, then in a search.
def test_killed_worker_changes_nothing(tmp_path, monkeypatch):
    X, Y = field(20000, 1)
    T, _ = field(12000, 2)
    Xs, Ys = field(6000, 3)
    expected = tessel.predict(X, Y, T, 0.05)
    expected_search = tessel.choose_sigma(Xs, Ys, grid=6, refine=2)
    with cluster(tmp_path) as (client, procs):
        ours = {p.pid for p in procs}

        def kill_a_busy_worker():
            pids = client.run(os.getpid)
            busy = [a for a, keys in client.processing().items() if keys] or list(pids)
            pid = pids[busy[0]]
            assert pid in ours
            os.kill(pid, signal.SIGKILL)

        killed = []

        def kill_once(done, total):
            if 0 < done < total and not killed:
                killed.append(done)
                kill_a_busy_worker()

        got = td.predict(X, Y, T, 0.05, client=client, chunk_rows=300, progress=kill_once)
        assert killed and len(client.nthreads()) == 2
        assert_same_prediction(got, expected)

        killed.clear()
        got = td.choose_sigma(Xs, Ys, grid=6, refine=2, client=client, chunk_rows=200,
                              progress=kill_once)
        assert killed and len(client.nthreads()) == 1
        assert_same_search(got, expected_search)


def _children():
    """This process's live descendants, but for multiprocessing's resource
    tracker, which lives as long as the interpreter."""
    import psutil
    out = []
    for p in psutil.Process().children(recursive=True):
        try:
            if p.is_running() and p.status() != psutil.STATUS_ZOMBIE and \
                    "resource_tracker" not in " ".join(p.cmdline()):
                out.append(p)
        except psutil.NoSuchProcess:
            pass
    return out


# client=None: an embedded cluster of worker processes for the one call,
# the same result, and nothing of it left afterwards.
def test_embedded_cluster(well):
    X, Y, T, E = well
    before = {p.pid for p in _children()}
    got = td.predict(X, Y, T, "auto", E=E, workers=2)
    assert_same_prediction(got, tessel.predict(X, Y, T, "auto", E=E))
    deadline = time.monotonic() + 10
    while {p.pid for p in _children()} - before and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not {p.pid for p in _children()} - before


# Ctrl-C while the cluster computes: KeyboardInterrupt, soon, and the
# call's tasks are gone from the scheduler.
def test_ctrl_c_cancels_the_tasks(shared):
    X, Y = field(60000, 4)
    T, _ = field(30000, 5)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            td.predict(X, Y, T, 0.05, client=shared, chunk_rows=200)
        raised = time.monotonic()
    finally:
        timer.cancel()
    left = None
    while time.monotonic() - raised < 10:
        left = shared.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks))
        if left == 0:
            break
        time.sleep(0.05)
    assert left == 0


# Wrong arguments fail as tessel's own functions fail them, before any work
# is sent.
@pytest.mark.parametrize("call, error", [
    (lambda c: td.predict([[1.0], [2.0]], [1.0, 2.0], [[1.0, 2.0]], 0.1, client=c), ValueError),
    (lambda c: td.predict([[1.0], [np.inf]], [1.0, 2.0], [[1.0]], 0.1, client=c), ValueError),
    (lambda c: td.predict([[1.0], [2.0]], [1.0, 2.0], [[np.inf]], 0.1, client=c), ValueError),
    (lambda c: td.predict([[1.0], [2.0]], [1.0, 2.0], [[1.0]], 0.0, client=c), ValueError),
    (lambda c: td.predict([[1.0], [2.0]], [1.0, 2.0], [[1.0]], 0.1, client=c, chunk_rows=0),
     ValueError),
    (lambda c: td.choose_sigma([[1.0], [2.0], [3.0]], [1.0, 2.0, 3.0], folds=1, client=c),
     ValueError),
    (lambda c: td.choose_sigma([[1.0], [2.0], [3.0]], [1.0, 2.0, 3.0], folds=4, client=c),
     tessel.TesselError),
    (lambda c: td.choose_sigma([[np.nan], [2.0]], [1.0, np.nan], folds=2, client=c), ValueError),
], ids=["columns", "inf-X", "inf-T", "sigma", "chunk", "folds", "1005", "no-row"])
def test_argument_errors(shared, call, error):
    with pytest.raises(error):
        call(shared)
    assert shared.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks)) == 0


# `import tessel` and `import tessel.distributed` work without Dask; only a
# call needs it.
def test_import_without_dask():
    code = ("import sys; sys.modules['dask'] = sys.modules['distributed'] = None\n"
            "import tessel, tessel.distributed\n"
            "assert tessel.predict([[0.0], [1.0]], [0.0, 1.0], [[0.0]], 0.1).P.size == 1\n"
            "try:\n"
            "    tessel.distributed.predict([[0.0], [1.0]], [0.0, 1.0], [[0.0]], 0.1)\n"
            "except ImportError:\n"
            "    pass\n"
            "else:\n"
            "    raise SystemExit('no ImportError')\n")
    subprocess.run([sys.executable, "-c", code], check=True, env=os.environ.copy())
