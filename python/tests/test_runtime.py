"""Progress, cancellation, the GIL and memory over many calls."""
import gc
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import tessel

rng = np.random.default_rng(11)


def data(m, t, n=3):
    return (rng.uniform(-1, 1, (m, n)), rng.uniform(-1, 1, m), rng.uniform(-1, 1, (t, n)))


# The callable hears the start, every 100 rows and the end, in order, and
# the same on one thread as on several (the library's threads take blocks
# of 64 rows, so both sizes run on several).
@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("run", ["predict", "density"])
@pytest.mark.parametrize("rows", [250, 2550])
def test_progress_reports_start_steps_and_end(run, threads, rows):
    X, Y, T = data(50, rows)
    calls = []
    progress = lambda done, total: calls.append((done, total))
    if run == "predict":
        tessel.predict(X, Y, T, 0.3, threads=threads, progress=progress)
    else:
        tessel.density(X, T, 0.3, threads=threads, progress=progress)
    assert calls == [(0, rows)] + [(k, rows) for k in range(100, rows, 100)] + [(rows, rows)]


# The file reader reports every 1000 lines, never past its row count, and
# the end once.
def test_progress_of_the_matrix_reader(tmp_path):
    path = tmp_path / "m.txt"
    path.write_text("".join(f" {i}\t 1\r\n" for i in range(2500)))
    calls = []
    A = tessel.read_matrix(str(path), 2000, 2, progress=lambda d, t: calls.append((d, t)))
    assert A.shape == (2000, 2) and A[-1, 0] == 1999
    assert calls == [(0, 2000), (1000, 2000), (2000, 2000)]


# The width search reports once per width, in rows predicted over the rows
# of the whole search.
def test_progress_of_the_width_search():
    X, Y, _ = data(200, 1)
    calls = []
    r = tessel.choose_sigma(X, Y, grid=4, refine=2, progress=lambda d, t: calls.append((d, t)))
    assert r.rows == 200 and r.curve_sigma.size == 6
    assert calls == [(200 * w, 1200) for w in range(7)]


# progress=True off a terminal (a log, a pipe, pytest's capture) writes one
# whole line per 10 %, as the tool does, and no CR.
def test_progress_lines_off_a_terminal(capsys):
    X, Y, T = data(50, 1000)
    tessel.predict(X, Y, T, 0.3, progress=True)
    captured = capsys.readouterr()
    assert captured.out == ""
    assert captured.err == "".join(
        "tessel.predict: %d%% (%d/1000)\n" % (10 * k, 100 * k) for k in range(1, 11))


# On a terminal it draws one bar, redrawn in place, and ends its line.
def test_progress_bar_on_a_terminal(monkeypatch):
    import pty
    X, Y, T = data(50, 300)
    master, slave = pty.openpty()
    with os.fdopen(slave, "w") as tty:
        monkeypatch.setattr(sys, "stderr", tty)
        tessel.predict(X, Y, T, 0.3, progress=True)
    text = b""
    while True:  # to the end: EIO once the closed terminal is drained
        try:
            piece = os.read(master, 1 << 16)
        except OSError:
            break
        if not piece:
            break
        text += piece
    os.close(master)
    text = text.decode()
    assert text.startswith("\rtessel.predict [")
    assert "] 100% 300/300" in text and text.endswith("\n")


# An exception from the callable cancels the run through the library's
# flags and propagates: no further reports, no result.
@pytest.mark.parametrize("exc", [KeyboardInterrupt, ZeroDivisionError])
@pytest.mark.parametrize("run", ["predict", "density", "threaded density", "read_matrix"])
def test_exception_in_progress_cancels(tmp_path, run, exc):
    calls = []

    def progress(done, total):
        calls.append(done)
        if done >= 100:
            raise exc("stop")

    X, Y, T = data(20, 5000)
    with pytest.raises(exc, match="stop"):
        if run == "predict":
            tessel.predict(X, Y, T, 0.3, E=T[:, 0], progress=progress)
        elif run == "density":
            tessel.density(X, T, 0.3, threads=1, progress=progress)
        elif run == "threaded density":
            tessel.density(X, T, 0.3, threads=3, progress=progress)
        else:
            path = tmp_path / "m.txt"
            path.write_text(" 1\r\n" * 3000)
            calls[:] = [-1]
            tessel.read_matrix(str(path), 3000, 1,
                               progress=lambda d, t: progress(d // 10 if d < 1000 else 100, t))
    assert calls[-1] == 100 and calls.count(100) == 1


# Cancelling the width search from its callable: the library stops at its
# next fold, on one thread or several, and nothing more is reported.
@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("exc", [KeyboardInterrupt, ZeroDivisionError])
def test_exception_in_progress_cancels_the_width_search(threads, exc):
    X, Y, _ = data(300, 1)
    calls = []

    def progress(done, total):
        calls.append(done)
        if done >= 600:
            raise exc("stop")

    with pytest.raises(exc, match="stop"):
        tessel.choose_sigma(X, Y, threads=threads, progress=progress)
    assert calls == [0, 300, 600]


@pytest.fixture
def ctrl_c_handler():
    """Python's own SIGINT handler for the test, even where the run started
    with SIGINT ignored (a shell's background job)."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


# Ctrl-C under progress=True: the run stops and stderr is left on whole lines.
def test_interrupted_bar_ends_its_line(capsys, ctrl_c_handler):
    X, Y, T = data(20000, 20000, n=4)
    timer = threading.Timer(0.1, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tessel.predict(X, Y, T, 0.25, threads=1, progress=True)
    finally:
        timer.cancel()
        timer.join()
    err = capsys.readouterr().err
    assert "\r" not in err and (err == "" or err.endswith("\n"))
    assert "100%" not in err


# Ctrl-C during the width search, seen after the width it falls in.
def test_ctrl_c_interrupts_the_width_search(capsys, ctrl_c_handler):
    X, Y, _ = data(8000, 1, n=4)
    timer = threading.Timer(0.1, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tessel.choose_sigma(X, Y, threads=1, progress=True)
    finally:
        timer.cancel()
        timer.join()
    err = capsys.readouterr().err
    assert "\r" not in err and (err == "" or err.endswith("\n"))
    assert "100%" not in err


CTRL_C_CHILD = r"""
import signal, sys, time
import numpy as np
import tessel
# A shell's background job starts with SIGINT ignored, and Python then keeps
# it so; take the handler an interactive interpreter has.
signal.signal(signal.SIGINT, signal.default_int_handler)
rng = np.random.default_rng(3)
m = 80000
X, Y, T = rng.uniform(-1, 1, (m, 4)), rng.uniform(-1, 1, m), rng.uniform(-1, 1, (m, 4))
print("ready", flush=True)
start = time.perf_counter()
try:
    tessel.predict(X, Y, T, 0.25, threads=int(sys.argv[1]))
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted %.3f" % (time.perf_counter() - start), flush=True)
"""


# A real Ctrl-C during a long predict, without any progress callable, ends
# it early with KeyboardInterrupt, on one thread or several.
@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_interrupts_a_long_predict(threads):
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD, str(threads)],
                             stdout=subprocess.PIPE,
                             text=True, env=dict(os.environ))
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.15)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
    word, *seconds = out.split()
    assert word == "interrupted", out
    # The full run takes seconds here even on four threads, and a signal
    # the kernel ignored would still raise once it returned: only the time
    # tells that it stopped within a few rows of the signal.
    assert float(seconds[0]) < 1.0


# While the kernel runs, other Python threads run too. Fewer than 100 test
# rows send no progress event, so predict never takes the GIL back; the
# width search takes it only between its two widths. One thread, so that
# the call lasts long enough on a fast machine to be watched.
@pytest.mark.parametrize("run", ["predict", "choose_sigma"])
def test_gil_is_released_while_the_kernel_runs(run):
    if run == "predict":
        X, Y, T = data(300000, 99, n=5)
        call = lambda: tessel.predict(X, Y, T, 0.25, threads=1)
    else:
        X, Y, _ = data(6000, 1, n=5)
        call = lambda: tessel.choose_sigma(X, Y, grid=2, refine=0, threads=1)
    window = {}

    def work():
        window["start"] = time.perf_counter()
        call()
        window["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    stamps = []
    worker.start()
    while worker.is_alive():
        stamps.append(time.perf_counter())
    worker.join()
    stamps = np.array(stamps)
    duration = window["end"] - window["start"]
    inside = stamps[(stamps > window["start"]) & (stamps < window["end"])]
    assert duration > 0.02
    # Held, the GIL would let this thread in only at the call's two ends.
    assert inside.size > 1000 and inside.max() - inside.min() > 0.5 * duration


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


# Every kind of call, the failing ones included, 1,000 times: the resident
# size stays flat, so nothing is left behind by a call.
@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_no_leak_over_1000_calls(wells):
    train = wells[0][:400]
    X, Y, T = data(200, 200)
    A = np.cov(X.T)

    def stop(done, total):
        raise KeyboardInterrupt

    wide = rng.uniform(-1, 1, (1500, 3))
    rounds = [0]

    def threaded():
        # Every tenth round: thread starts are slow on a loaded machine, and
        # a leak of these calls' 100 kB would still show many times over.
        tessel.predict(X, Y, wide, 0.3, threads=3)
        tessel.density(X[:20], wide, 0.3, threads=3, relative=True)
        with pytest.raises(KeyboardInterrupt):
            tessel.density(X[:20], wide, 0.3, threads=3, progress=stop)

    def one_round():
        rounds[0] += 1
        if rounds[0] % 10 == 0:
            threaded()
        tessel.predict(X, Y, T, 0.3, E=T[:, 0], threshold=0.5)
        tessel.predict(X, Y, T, 0.3, normalized=False)
        tessel.density(X, T, 0.3)
        tessel.eig(A)
        tessel.pca(train[:, [1, 3, 4, 5]])
        tessel.choose_sigma(X, Y, grid=3, refine=1)
        with pytest.raises(KeyboardInterrupt):
            tessel.predict(X, Y, T, 0.3, progress=stop)
        with pytest.raises(KeyboardInterrupt):
            tessel.choose_sigma(X, Y, progress=stop)
        with pytest.raises(ValueError):
            tessel.predict(X, Y[:-1], T, 0.3)
        with pytest.raises(tessel.TesselError):
            tessel.read_well("/nonexistent/well")

    for _ in range(200):
        one_round()
    gc.collect()
    before = rss_bytes()
    for _ in range(1000):
        one_round()
    gc.collect()
    grown = rss_bytes() - before
    # One round allocates about 40 KB of library matrices, so a leak of any
    # of them would add tens of MB.
    assert grown < 1 << 20, f"resident size grew by {grown} bytes"


# Calls from several threads at once, now that they overlap in the
# library, each give what the same call gives alone.
def test_concurrent_calls_give_their_serial_results():
    jobs = [data(3000, 300 + 50 * k) for k in range(4)]
    alone = [tessel.predict(X, Y, T, 0.2, E=T[:, 0]) for X, Y, T in jobs]
    together = [None] * len(jobs)

    def run(k):
        X, Y, T = jobs[k]
        together[k] = tessel.predict(X, Y, T, 0.2, E=T[:, 0])

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        assert np.array_equal(a.P, b.P) and np.array_equal(a.S, b.S)
        assert a.accuracy == b.accuracy and a.correlation == b.correlation
