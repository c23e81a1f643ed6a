#!/usr/bin/python3
"""The sparse INT_PT on the netlib problems beside GLPK's interior-point
method (glpsol --interior), in one run, and the markdown tables for
bench/RESULTS.md.

  bench/netlib_lp.py            build (Release), run both, print the tables

glpk-utils is installed from the package registry when glpsol is missing
(bench only; the library and its tests never use it). GLPK's time is the
wall time of one glpsol process (reading the MPS file included), the best of
three; Tessel's is Google Benchmark's time of the solve alone, the file read
and converted beforehand. TESSEL_BENCH_BUILD picks the build folder
(default build/bench).
"""
import json
import os
import re
import shutil
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("TESSEL_BENCH_BUILD", os.path.join(ROOT, "build", "bench"))
DATA = os.path.join(ROOT, "tests", "data", "netlib")
SOLUTION = os.path.join(BUILD, "bench", "glpsol_solution.txt")


def ensure_glpsol():
    if shutil.which("glpsol"):
        return
    subprocess.run(["apt-get", "install", "-y", "glpk-utils"], check=True,
                   stdout=subprocess.DEVNULL)


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTESSEL_BUILD_BENCH=ON", "-DTESSEL_BUILD_TESTS=OFF",
                    "-DTESSEL_BUILD_TOOLS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "tessel_netlib_bench", "-j", "6"],
                   check=True, stdout=subprocess.DEVNULL)


def run_tessel():
    out = os.path.join(BUILD, "bench", "netlib.json")
    pin = ["taskset", "-c", "0"] if shutil.which("taskset") else []
    subprocess.run(pin + [os.path.join(BUILD, "bench", "tessel_netlib_bench"),
                          "--benchmark_out=" + out, "--benchmark_out_format=json",
                          "--benchmark_min_time=0.2"], check=True, stdout=subprocess.DEVNULL)
    with open(out) as fh:
        runs = json.load(fh)["benchmarks"]
    return {r["name"].split("/")[1]: r for r in runs}


def run_glpk(name):
    path = os.path.join(DATA, name + ".mps")
    pin = ["taskset", "-c", "0"] if shutil.which("taskset") else []
    best, text = None, ""
    for _ in range(3):
        start = time.perf_counter()
        # The solution goes to a file of the build folder: glpsol replaces
        # the file it writes, which must never be a device.
        p = subprocess.run(pin + ["glpsol", "--interior", "--mps", path, "-o", SOLUTION],
                           capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        text = p.stdout
        best = elapsed if best is None else min(best, elapsed)
    obj = re.findall(r"^\s*\d+:\s+obj\s*=\s*([-+0-9.eE]+)", text, re.M)
    status = "optimal" if "OPTIMAL SOLUTION FOUND" in text else "no convergence"
    best_point = re.findall(r"Best point\s+([-+0-9.eE]+)", text)
    if best_point:
        return best, float(best_point[-1]), status
    return best, (float(obj[-1]) if obj else float("nan")), status


def startup():
    best = None
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run(["glpsol", "--version"], capture_output=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    ensure_glpsol()
    build()
    tessel = run_tessel()
    print("| problem | status | steps | objective | optimum | rel. error |")
    print("|---|---:|---:|---:|---:|---:|")
    rows = []
    for name, r in tessel.items():
        print("| %s | %d | %d | %.10g | %s | %.1e |" % (
            name, r["status"], r["iterations"], r["objective"], OPTIMA.get(name, "?"),
            r["relative_error"]))
        rows.append((name, r["real_time"]))
    print()
    print("| problem | Tessel INT_PT (ms) | glpsol --interior (ms) | GLPK status | GLPK objective | ratio Tessel / GLPK |")
    print("|---|---:|---:|---|---:|---:|")
    for name, ms in rows:
        g, gobj, gstatus = run_glpk(name)
        print("| %s | %.2f | %.2f | %s | %.10g | %.2f |" % (name, ms, g * 1e3, gstatus, gobj,
                                                          ms / (g * 1e3)))
    print()
    print("glpsol start-up alone (--version, best of three): %.2f ms" % (startup() * 1e3))


OPTIMA = {}
with open(os.path.join(DATA, "SOURCE.md")) as fh:
    for line in fh:
        m = re.match(r"\|\s*([a-z0-9.]+)\s*\|(?:[^|]*\|){4}\s*([-+0-9.E]+)\s*\|", line)
        if m:
            OPTIMA[m.group(1)] = m.group(2)

if __name__ == "__main__":
    main()
