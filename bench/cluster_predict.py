#!/usr/bin/python3
"""tessel.distributed.predict on 1, 2, 4, ... worker processes of an embedded
Dask cluster, beside the tool's threads on the same wells, in one run.

A synthetic field: a training well of ROWS samples and a test well of TEST
samples (bench/make_well.py: GR, RHOB, NPHI, DT, RT, 2 % missing), DT
predicted from the n = 4 others at sigma 0.1 (RT linear, as the tool takes it
with --linear-inputs). For each worker count, on a fresh LocalCluster (one
thread per worker):
  - the broadcast: client.scatter of the training set to every worker;
  - the prediction: tessel.distributed.predict on that cluster, its own
    broadcast included (the cluster's start is not), and its speed-up and
    parallel efficiency against one worker;
  - memory: each worker's resident size before the run and its peak
    (ru_maxrss) after it; at the largest count the peak is taken first after
    a quarter of the test rows, then after all of them, to show what grows
    with the test rows.
Every prediction is checked bit for bit against the first one. The tool
(`tessel predict --threads N`) runs on the same two LAS files; its time
includes reading them, which a run on a one-sample test well measures
alone ("tool fixed").

  bench/cluster_predict.py TOOL [--rows 500000] [--test 200000] [--workers 1,2,4,8,14]
                            [--tool-threads 1,14]
"""
import argparse
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

import tessel
import tessel.distributed as td

INPUTS, TARGET, SIGMA = ["GR", "RHOB", "NPHI", "RT"], "DT", 0.1
HERE = pathlib.Path(__file__).resolve().parent


def rss_now():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def rss_peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def mb(values):
    v = np.array(list(values)) / 1e6
    return f"{v.min():.0f}-{v.max():.0f}" if v.min() != v.max() else f"{v.min():.0f}"


def run_tool(tool, train, test, threads):
    args = [tool, "predict", "-q", "--train", str(train), "--test", str(test), "--target", TARGET,
            "--inputs", ",".join(INPUTS), "--linear-inputs", "--sigma", str(SIGMA), "--threads",
            str(threads)]
    t0 = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--rows", type=int, default=500000)
    ap.add_argument("--test", type=int, default=200000)
    ap.add_argument("--workers", default="1,2,4,8,14")
    ap.add_argument("--tool-threads", default="1,14")
    a = ap.parse_args()
    counts = [int(w) for w in a.workers.split(",")]
    from distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for name, rows, seed in (("train", a.rows, 1), ("test", a.test, 2), ("one", 1, 3)):
            subprocess.run([sys.executable, str(HERE / "make_well.py"), str(tmp / f"{name}.las"),
                            str(rows), str(seed)], check=True)
        train, test = tessel.read_las(tmp / "train.las"), tessel.read_las(tmp / "test.las")
        X = np.ascontiguousarray(train[INPUTS].to_numpy())
        Y = np.ascontiguousarray(train[TARGET].to_numpy())
        T = np.ascontiguousarray(test[INPUTS].to_numpy())
        print(f"{time.strftime('%Y-%m-%d')}; {os.cpu_count()} cores; training {a.rows} rows, "
              f"test {a.test} rows, n = {len(INPUTS)}, sigma {SIGMA}; training set "
              f"{(X.nbytes + Y.nbytes) / 1e6:.0f} MB as float64; load average "
              f"{os.getloadavg()[0]:.1f} at the start")

        first, base = None, None
        lines = []
        for w in counts:
            t0 = time.perf_counter()
            cluster = LocalCluster(n_workers=w, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=":0",
                                   scheduler_kwargs={"dashboard": False}, silence_logs=40)
            client = Client(cluster)
            start = time.perf_counter() - t0
            idle = client.run(rss_now).values()
            t0 = time.perf_counter()
            f = client.scatter(td._Training(X, Y), broadcast=True, hash=False)
            broadcast = time.perf_counter() - t0
            client.cancel([f])
            del f
            quarter = None
            if w == counts[-1]:
                td.predict(X, Y, T[:len(T) // 4], SIGMA, client=client)
                quarter = client.run(rss_peak).values()
            t0 = time.perf_counter()
            r = td.predict(X, Y, T, SIGMA, client=client)
            elapsed = time.perf_counter() - t0
            peak = client.run(rss_peak).values()
            client.close()
            cluster.close()
            if first is None:
                first, base = r, elapsed
            same = all(np.array_equal(getattr(r, k), getattr(first, k), equal_nan=True)
                       for k in ("P", "S", "C"))
            speedup = base / elapsed
            mem = f"{mb(idle)} / {mb(peak)}"
            if quarter is not None:
                mem = f"{mb(idle)} / {mb(quarter)} (quarter of T) / {mb(peak)}"
            lines.append(f"| {w} workers | {elapsed:.2f} | {speedup:.2f}x | "
                         f"{100 * speedup / w:.0f} % | {broadcast:.3f} | {start:.1f} | {mem} | "
                         f"{'yes' if same else 'NO'} |")
            print(lines[-1], flush=True)

        fixed = run_tool(a.tool, tmp / "train.las", tmp / "one.las", 1)
        for n in [int(k) for k in a.tool_threads.split(",")]:
            elapsed = run_tool(a.tool, tmp / "train.las", tmp / "test.las", n)
            lines.append(f"| tool, {n} threads | {elapsed:.2f} | {base / elapsed:.2f}x | "
                         f"{100 * base / elapsed / n:.0f} % | - | - | - | - |")
            print(lines[-1], flush=True)
        print(f"tool fixed (reading the training well, a one-sample test well): {fixed:.2f} s")
        print(f"load average {os.getloadavg()[0]:.1f} at the end")
        print()
        print("| run | time (s) | speed-up vs 1 worker | efficiency | broadcast (s) | "
              "cluster start (s) | worker RSS idle / peak (MB) | same bits as 1 worker |")
        print("|---|---:|---:|---:|---:|---:|---|---|")
        print("\n".join(lines))


if __name__ == "__main__":
    main()
