"""tessel.predict and tessel.choose_sigma on a Dask cluster, bit for bit.

A GRNN prediction of test row i,
    P_i = sum_j w_ij Y_j / sum_j w_ij,   w_ij = exp(-d_ij / (2 sigma^2)),
reads test row i and the whole training set and nothing else: the training
set goes to every worker once (a broadcast scatter), the complete test rows
go out in chunks, each chunk is the library's own prediction on one thread,
and the chunks come back in row order. A test row with a missing input is
never sent: the library gives it P = NaN, S = 0, C = 0 without computing.
The scores against E are the library's, computed here on the whole P.

The width search is the library's K-fold cross-validation (see
tessel.choose_sigma): for each width, each fold's held-out rows are
predicted from the other folds' rows outside a gap around them, the folds
laid out as the library lays them (blocks dealt to the folds in turn, the
block and gap read from the library). Those fold x width predictions, cut
into runs of held-out rows, are the tasks; each is the library's raw
prediction from the search's scaled copy of X, which the library itself
makes (tessel._core.search_scaled). Everything the search
decides from the predictions -- the fold means, each row's error, the sums
in fold and row order, the grid, the golden-section steps, the ties -- is
done here in the library's order with the same IEEE operations, so the
outcome equals tessel.choose_sigma's in every bit. The grid widths are
independent and all go out at once; each refinement step depends on the one
before it and goes out alone.

Dask re-runs the tasks of a worker that is lost, and every task is a pure
function of its arguments, so lost workers change the time, never a bit.
Bit-identity also needs every worker to take the same kernel path: AVX2 and
AVX-512 give the same bits, the baseline path does not (TESSEL_ISA=baseline
on every machine when some lack AVX2).

Dask is imported only inside these functions; `import tessel` needs numpy
alone.
"""
import logging
import math
import sys
import threading
import time

import numpy as np

from . import _api
from . import _arrays
from . import _core

__all__ = ["choose_sigma", "predict"]

# Row pairs (test x training) a task aims at: about half a second on one
# core (some 2 10^9 pairs a second at n = 4), so a task's fixed cost (its
# test rows into the library, the kernel's compaction of the training set,
# scheduling: some 10 ms at 500,000 training rows) stays near 2 %, while
# the last tasks leave few workers idle.
_TASK_PAIRS = 1 << 30
# The kernel computes test rows in blocks of this many; chunks are whole
# blocks where they can be.
_BLOCK = 64
# Tasks per worker at least, when the rows allow: a slow or lost worker
# then holds up only a small share of the work.
_TASKS_PER_WORKER = 4
# The library's golden-section step (2 - phi), to the last bit.
_GOLDEN_STEP = 0.38196601125010515


class _Training:
    """What every worker holds once: the training rows (and, for the
    search, which rows are usable and the folds' layout (K, block, gap)). On a worker
    it also keeps the library's own copies (tessel._core.Training), made at
    the first task that needs them: copying 10^5 rows or more into the
    library costs as much as a task's kernel work."""

    def __init__(self, X, Y, usable=None, layout=None):
        self.X, self.Y, self.usable, self.layout = X, Y, usable, layout
        self._held = {}
        self._lock = threading.RLock()

    def __getstate__(self):
        return (self.X, self.Y, self.usable, self.layout)

    def __setstate__(self, state):
        self.X, self.Y, self.usable, self.layout = state
        self._held = {}
        self._lock = threading.RLock()

    def held(self, key, make):
        # A worker with several threads may start two tasks at once; the
        # fold copies are made from the layout, held here as well.
        with self._lock:
            if key not in self._held:
                self._held[key] = make()
            return self._held[key]


# ---- Worker tasks --------------------------------------------------------

def _predict_chunk(training, T, sigma, normalized, threshold):
    """(P, S, C) of the complete test rows T, the library's prediction on
    one thread (a worker runs one task per core)."""
    model = training.held(normalized, lambda: _core.Training(training.X, training.Y, normalized))
    return model.predict(T, sigma, threshold)


def _fold_chunk(training, f, r0, r1, sigma):
    """The GRNN means of held-out rows r0 .. r1 - 1 of fold f from its
    training rows (NaN: no support), as the search computes them."""
    u = training.usable

    def make():
        at, gap = training.held("layout", lambda: _fold_of(u.size, *training.layout))
        held, train = _members(at, f, gap)
        return u[held], _core.Training(training.X[u[train]], training.Y[u[train]], False)
    held, model = training.held(f, make)
    return model.predict(training.X[held[r0:r1]], sigma, None)[0]


def _fold_of(u, K, block, gap):
    """The fold of each of the u usable rows, and the gap, as the library
    lays the folds out: blocks of L = min(block, u // K) rows dealt to the
    folds in turn, the gap at most a quarter of the other folds' rows
    between two blocks of one; block 0 cuts K contiguous folds, no gap."""
    L = 0 if block == 0 else min(block, u // K)
    if L == 0:
        at = np.empty(u, dtype=np.int64)
        for f in range(K):
            at[u * f // K:u * (f + 1) // K] = f
        return at, 0
    return (np.arange(u) // L) % K, min(gap, (K - 1) * L // 4)


def _members(at, f, gap):
    """(held, train) of fold f, positions among the usable rows in their
    order: its own rows, and the other folds' rows but those within `gap`
    places of one of its rows."""
    u = at.size
    held = np.flatnonzero(at == f)
    edge = np.zeros(u + 1, dtype=np.int64)
    np.add.at(edge, np.maximum(held - gap, 0), 1)
    np.add.at(edge, np.minimum(held + gap, u - 1) + 1, -1)
    near = np.cumsum(edge[:u]) > 0
    return held, np.flatnonzero((at != f) & ~near)


# ---- The cluster ---------------------------------------------------------

class _Session:
    """The client to run on: the caller's, or an embedded LocalCluster of
    worker processes (one thread each) that lives for one call."""

    def __init__(self, client, workers):
        self.cluster = None
        if client is None:
            from distributed import Client, LocalCluster
            n = _arrays.usable_cores() if workers is None else _arrays.count(workers, "workers")
            if n < 1:
                raise ValueError(f"workers must be at least 1, not {n}")
            # On the loopback interface only; no dashboard, and the
            # scheduler's own web routes on a free port, never a fixed one
            # another cluster may hold; only the cluster's errors on stderr.
            self.cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                        host="127.0.0.1", dashboard_address=":0",
                                        scheduler_kwargs={"dashboard": False},
                                        silence_logs=logging.ERROR)
            try:
                client = Client(self.cluster)
            except BaseException:
                self.cluster.close()
                raise
        elif workers is not None:
            raise ValueError("workers= sizes the embedded cluster; give it with client=None only")
        self.client = client
        self.pending = []

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None and self.pending:
            # Ctrl-C or a failure: nothing of this call keeps running.
            self.client.cancel(self.pending)
        self.pending = []
        if self.cluster is not None:
            self.client.close()
            self.cluster.close()
        return False

    def workers(self):
        return max(1, sum(self.client.nthreads().values()))

    def broadcast(self, training):
        future = self.client.scatter(training, broadcast=True, hash=False)
        self.pending.append(future)
        return future

    def submit(self, fn, *args):
        future = self.client.submit(fn, *args, pure=False)
        self.pending.append(future)
        return future

    def collect(self, futures, report=None):
        """The futures' results in their order; report(k) after the k-th
        future (in the order given) is done."""
        results = []
        for k, fut in enumerate(futures):
            # Polled, not waited for, so that Ctrl-C reaches this thread
            # at once however long a task takes.
            while not fut.done():
                time.sleep(0.01)
            results.append(fut.result())
            if report is not None:
                report(k)
        return results

    def release(self, futures):
        # Released, not cancelled: the scheduler answers a cancel of a
        # finished task only after a second of retries.
        for fut in futures:
            fut.release()
        done = set(map(id, futures))
        self.pending = [f for f in self.pending if id(f) not in done]


def _chunk(rows, pairs_per_row, workers, chunk_rows):
    """Test rows per task."""
    if chunk_rows is not None:
        return chunk_rows
    by_work = max(_BLOCK, _TASK_PAIRS // max(1, pairs_per_row) // _BLOCK * _BLOCK)
    share = -(-rows // (_TASKS_PER_WORKER * workers))
    by_share = max(_BLOCK, -(-share // _BLOCK) * _BLOCK)
    return min(by_work, by_share)


def _reporter(progress, name):
    """progress as a function (done, total), or None."""
    if progress is None or progress is False:
        return None
    if progress is True:
        def bar(done, total):
            share = 100 * done // total if total else 100
            sys.stderr.write(f"\r{name}: {share:3d}%")
            if done >= total:
                sys.stderr.write("\n")
            sys.stderr.flush()
        return bar
    if callable(progress):
        return progress
    raise TypeError(f"progress must be None, a bool or a callable, not "
                    f"{type(progress).__name__}")


def _chunk_option(chunk_rows):
    if chunk_rows is None:
        return None
    n = _arrays.count(chunk_rows, "chunk_rows")
    if n < 1:
        raise ValueError(f"chunk_rows must be at least 1, not {n}")
    return n


# ---- predict -------------------------------------------------------------

def _check_predict(x, y, t, e, width, normalized, threshold):
    """tessel.predict's checks of every argument, made by the library's
    own module on a single probe row, before any work leaves this process."""
    n = x.cols
    probe = np.zeros((1, n))
    _core.predict(x.values, y.values, probe, 1.0 if width == "auto" else width,
                  normalized=bool(normalized), threshold=threshold, E=None, threads=1,
                  progress=None)
    _core.predict(probe, np.zeros(1), t.values, 1.0, normalized=False, threshold=None,
                  E=None if e is None else e.values, threads=1, progress=None)


def _predict_on(session, x, y, t, width, normalized, threshold, chunk_rows, report):
    tv = t.values.reshape(t.rows, -1)
    P = np.full(t.rows, np.nan)
    S = np.zeros(t.rows)
    C = np.zeros(t.rows)
    rows = np.flatnonzero(~np.isnan(tv).any(axis=1))
    if report is not None:
        report(0, t.rows)
    if rows.size:
        training = session.broadcast(_Training(x.values, y.values))
        step = _chunk(rows.size, x.rows, session.workers(), chunk_rows)
        starts = range(0, rows.size, step)
        futures = [session.submit(_predict_chunk, training,
                                  np.ascontiguousarray(tv[rows[i:i + step]]), width,
                                  bool(normalized), threshold) for i in starts]
        done = [0]

        def advance(k):
            done[0] += min(step, rows.size - k * step)
            if report is not None:
                report(done[0] + (t.rows - rows.size if k + 1 == len(futures) else 0), t.rows)
        results = session.collect(futures, advance)
        for i, (p, s, c) in zip(starts, results):
            at = rows[i:i + step]
            P[at], S[at], C[at] = p, s, c
        session.release(futures + [training])
    elif report is not None:
        report(t.rows, t.rows)
    return P, S, C


def predict(X, Y, T, sigma, *, normalized=True, threshold=None, E=None, client=None,
            workers=None, chunk_rows=None, progress=None):
    """:func:`tessel.predict` on a Dask cluster, with the same result in every bit.

    The training set (X, Y) is scattered once to every worker; the test
    rows of T with every input go out in chunks of `chunk_rows`, each
    predicted by the library on one worker thread, and return in row order.
    The result does not depend on the worker count, the chunk size or
    workers lost during the run (Dask re-runs their tasks).

    Parameters
    ----------
    X, Y, T, sigma, normalized, threshold, E
        As for :func:`tessel.predict`. ``sigma='auto'`` runs
        :func:`choose_sigma` on the same cluster first.
    client : distributed.Client, optional
        The cluster to run on. None starts an embedded
        ``distributed.LocalCluster`` of worker processes on this machine,
        one thread each, for this call only (a few seconds to start).
    workers : int, optional
        Worker processes of the embedded cluster; default every core this
        process may use. Only with ``client=None``.
    chunk_rows : int, optional
        Test rows per task; default about 2^30 row pairs a task (near half a
        second on one core), and at least four tasks per worker when the
        rows allow.
    progress : None, bool or callable, optional
        True draws a bar on stderr; a callable is called as
        ``progress(done, total)`` in test rows, at the start and as chunks
        come back.

    Returns
    -------
    tessel.Prediction

    Raises
    ------
    TypeError, ValueError, KeyError, MemoryError, TesselError
        As :func:`tessel.predict` raises them, before any work is sent.
    ImportError
        Dask's ``distributed`` is not installed.
    KeyboardInterrupt
        Ctrl-C: the call's tasks are cancelled on the cluster first.

    Warns
    -----
    tessel.TesselWarning
        No test row was predicted.

    Examples
    --------
    >>> import numpy as np, tessel, tessel.distributed
    >>> X = np.array([[0.0], [1.0], [2.0]])
    >>> tessel.distributed.predict(X, [0.0, 10.0, 20.0], [[1.0]], 0.01, workers=1).P  # doctest: +SKIP
    array([10.])
    """
    x, y, t, e, threshold = _api._prediction_arguments(X, Y, T, E, threshold)
    width = _arrays.sigma(sigma, auto=True)
    if width == "auto" and not normalized:
        raise ValueError("sigma='auto' chooses a width in normalized units; give a number "
                         "with normalized=False")
    chunk_rows = _chunk_option(chunk_rows)
    report = _reporter(progress, "tessel.distributed.predict")
    _check_predict(x, y, t, e, width, normalized, threshold)
    with _Session(client, workers) as session:
        if width == "auto":
            width = _search(session, x, y, 5, 0.005, 1.0, 16, 8, chunk_rows, None).sigma
        P, S, C = _predict_on(session, x, y, t, width, normalized, threshold, chunk_rows, report)
    accuracy = spread = correlation = None
    if e is not None:
        accuracy, spread, correlation = _core.scores(P, e.values)
    accuracy, spread, correlation = _api._scores_unless_nothing_predicted(
        P, t.values, C, threshold, width, e is not None, (accuracy, spread, correlation))
    return _api.Prediction(P, S, C, accuracy, spread, correlation, width)


# ---- choose_sigma --------------------------------------------------------

# The library's tie: rms within this share of the largest |target| are
# equal (they differ by the rounding of the kernel's sums).
_RMS_TIE = 2.0 ** -40
# Targets whose largest magnitude lies beyond 2^+-_SCALE_BEYOND are summed
# times a power of two, as the library sums them.
_SCALE_BEYOND = 400


def _better(a, b, tie):
    """Width score a = (sigma, rms, coverage) beats b: the library's order
    (a width that predicts some row before one that predicts none; then
    the lower rms, rms within `tie` equal; on a tie the higher coverage,
    then the larger width; a NaN rms never wins)."""
    if math.isnan(a[1]):
        return False
    if math.isnan(b[1]):
        return True
    if (a[2] > 0.0) != (b[2] > 0.0):
        return a[2] > 0.0
    if not abs(a[1] - b[1]) <= tie:
        return a[1] < b[1]
    if a[2] != b[2]:
        return a[2] > b[2]
    return a[0] > b[0]


def _best_of(tried, tie):
    chosen = 0
    for i in range(1, len(tried)):
        if _better(tried[i], tried[chosen], tie):
            chosen = i
    return chosen


class _Folds:
    """The client's side of the folds: every held-out row in fold and row
    order (the order the library sums the errors in) with its target, its
    fold's mean target (the constant trend) and the trend's value at the
    row, exactly as the library computes them."""

    def __init__(self, xs, yv, usable, K, block, gap):
        self.u = usable.size
        at, gap = _fold_of(self.u, K, block, gap)
        self.held, self.start = [], [0]
        means, bases = [], []
        for f in range(K):
            held, train = _members(at, f, gap)
            rows = usable[held]
            # Added in training-row order, one by one (accumulate, not the
            # pairwise sum), then divided by the count.
            beta0 = np.add.accumulate(yv[usable[train]])[-1] / float(train.size)
            # The trend at a row: beta_0 plus 0 * x_k over the inputs, in
            # their order (which can only change the sign of a zero).
            base = np.full(rows.size, beta0)
            for k in range(xs.shape[1]):
                base = base + 0.0 * xs[rows, k]
            self.held.append(rows)
            self.start.append(self.start[-1] + rows.size)
            means.append(np.full(rows.size, beta0))
            bases.append(base)
        self.expected = yv[np.concatenate(self.held)]
        self.mean = np.concatenate(means)
        self.base = np.concatenate(bases)

    def score(self, sigma, g, exponent):
        """(sigma, rms, coverage) from the GRNN means g of the held-out
        rows (NaN: no support, scored with the fold's mean), the targets
        being times 2^-exponent."""
        has = ~np.isnan(g)
        p = np.where(has, self.base + (g - self.mean), self.base)
        e = self.expected - p
        sq = np.add.accumulate(e * e)[-1]
        return (sigma, math.ldexp(math.sqrt(sq / self.u), exponent), int(has.sum()) / self.u)


def _search(session, x, y, K, low, high, G, R, chunk_rows, report):
    xs = _core.search_scaled(x.values).reshape(x.rows, -1)
    xv = x.values.reshape(x.rows, -1)
    yv = np.ascontiguousarray(y.values.reshape(-1))
    usable = np.flatnonzero(~np.isnan(yv) & ~np.isnan(xv).any(axis=1))
    u = usable.size
    top = float(np.max(np.abs(yv[usable]))) if u else 0.0
    exponent = 0
    if top > 0.0 and math.isfinite(top) and abs(math.frexp(top)[1] - 1) > _SCALE_BEYOND:
        exponent = math.frexp(top)[1] - 1
        yv = np.ldexp(yv, -exponent)
    tie = _RMS_TIE * top
    block, gap = _core.search_layout()
    folds = _Folds(xs, yv, usable, K, block, gap)
    W = G + R
    if report is not None:
        report(0, u * W)
    training = session.broadcast(_Training(xs, yv, usable, (K, block, gap)))
    # Held-out rows per task: every held-out row is scored against at most
    # u (K - 1) / K training rows.
    step = _chunk(u, u - u // K, session.workers(), chunk_rows)
    tried = []

    def launch(sigma):
        # The library's no-support case: a width whose -2 sigma^2
        # underflows weighs nothing.
        if -2.0 * sigma * sigma == 0.0:
            return []
        tasks = []
        for f in range(K):
            h = folds.held[f].size
            for r0 in range(0, h, step):
                tasks.append((folds.start[f] + r0, session.submit(
                    _fold_chunk, training, f, r0, min(r0 + step, h), sigma)))
        return tasks

    def finish(sigma, tasks):
        g = np.full(u, np.nan)
        values = session.collect([fut for _, fut in tasks])
        for (at, _), p in zip(tasks, values):
            g[at:at + p.size] = p
        session.release([fut for _, fut in tasks])
        tried.append(folds.score(sigma, g, exponent))
        if report is not None:
            report(u * len(tried), u * W)
        return tried[-1]

    # The grid, its ends exact, all widths at once.
    a0, a1 = math.log(low), math.log(high)
    grid = [low if i == 0 else high if i + 1 == G else math.exp(a0 + (a1 - a0) * i / (G - 1))
            for i in range(G)]
    launched = [launch(s) for s in grid]
    for s, tasks in zip(grid, launched):
        finish(s, tasks)
    best = _best_of(tried, tie)
    at_edge = best == 0 or best + 1 == G

    # Golden section on the bracket (a, c, z) in log sigma around the best
    # grid width.
    a = math.log(grid[best - 1 if best > 0 else 0])
    z = math.log(grid[best + 1 if best + 1 < G else best])
    c = math.log(grid[best])
    fc = tried[best]
    for _ in range(R):
        xg = c + _GOLDEN_STEP * (z - c) if z - c >= c - a else c - _GOLDEN_STEP * (c - a)
        s = math.exp(xg)
        fx = finish(s, launch(s))
        if _better(fx, fc, tie):
            if xg > c:
                a = c
            else:
                z = c
            c, fc = xg, fx
        elif xg > c:
            z = xg
        else:
            a = xg
    session.release([training])

    chosen = tried[_best_of(tried, tie)]
    curve = np.array(tried, dtype=np.float64).reshape(len(tried), 3)
    return _api.WidthSearch(chosen[0], chosen[1], chosen[2], u, at_edge,
                            np.ascontiguousarray(curve[:, 0]), np.ascontiguousarray(curve[:, 1]),
                            np.ascontiguousarray(curve[:, 2]))


def choose_sigma(X, Y, *, folds=5, low=0.005, high=1.0, grid=16, refine=8, client=None,
                 workers=None, chunk_rows=None, progress=None):
    """:func:`tessel.choose_sigma` on a Dask cluster, with the same result in every bit.

    The search's scaled training set is scattered once to every worker;
    each width's fold predictions, in runs of `chunk_rows` held-out rows,
    are the tasks (all grid widths at once, then one refinement step at a
    time). The result does not depend on the worker count, the chunk size
    or workers lost during the run.

    Parameters
    ----------
    X, Y, folds, low, high, grid, refine
        As for :func:`tessel.choose_sigma`.
    client, workers
        As for :func:`predict`.
    chunk_rows : int, optional
        Held-out rows per task; default as for :func:`predict`.
    progress : None, bool or callable, optional
        As for :func:`tessel.choose_sigma`: ``progress(done, total)`` in
        predicted rows, after every width.

    Returns
    -------
    tessel.WidthSearch

    Raises
    ------
    TypeError, ValueError, MemoryError, TesselError
        As :func:`tessel.choose_sigma` raises them, before any work is sent.
    ImportError
        Dask's ``distributed`` is not installed.
    KeyboardInterrupt
        Ctrl-C: the call's tasks are cancelled on the cluster first.
    """
    x = _arrays.table(X, "X")
    y = _arrays.column(Y, "Y", x.rows, "X")
    low, high = _arrays.real(low, "low"), _arrays.real(high, "high")
    K, G, R = (_arrays.count(folds, "folds"), _arrays.count(grid, "grid"),
               _arrays.count(refine, "refine"))
    chunk_rows = _chunk_option(chunk_rows)
    report = _reporter(progress, "tessel.distributed.choose_sigma")
    xv = x.values.reshape(x.rows, -1)
    usable = int((~np.isnan(y.values.reshape(-1)) & ~np.isnan(xv).any(axis=1)).sum()) \
        if x.rows == y.rows and x.rows > 0 else 0
    options_ok = (K >= 2 and G >= 2 and R >= 0 and G + R <= 0xFFFFFFFF and math.isfinite(low)
                  and math.isfinite(high) and 0 < low < high
                  and 2 * low * low >= sys.float_info.min)
    if not options_ok or usable < K:
        # The library's own checks and errors: the call fails before it
        # searches (it would search here only were these checks wrong).
        return _api.choose_sigma(X, Y, folds=folds, low=low, high=high, grid=grid,
                                 refine=refine, threads=1, progress=progress)
    # The data checks choose_sigma makes (numbers in every column, no
    # infinity, a complete row), on one probe row.
    _core.predict(x.values, y.values, np.zeros((1, x.cols)), 1.0, normalized=True,
                  threshold=None, E=None, threads=1, progress=None)
    with _Session(client, workers) as session:
        found = _search(session, x, y, K, low, high, G, R, chunk_rows, report)
    if not found.coverage > 0.0:
        raise ValueError(f"no width in [{low!r}, {high!r}] gives any held-out row a prediction "
                         "(every weight underflows); raise high")
    return found
