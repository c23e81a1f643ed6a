#!/usr/bin/python3
"""The sparse INT_PT on the netlib problems beside the interior-point
methods of GLPK (glpsol --interior) and CLP (clp -barrier), in one run, and
the markdown tables for bench/RESULTS.md.

  bench/netlib_lp.py            build (Release), run all three, print the tables

glpk-utils and coinor-clp are installed from the package registry when
glpsol or clp is missing (bench only; the library and its tests never use
them). Everything runs pinned to one core, core 0 unless TESSEL_BENCH_CORE
names another (a shared machine's core 0 is often busy). The peers' time is the wall time of
one process (reading the MPS file and the process start-up included, both
printed on their own at the end), the least of five; Tessel's is Google
Benchmark's time of the solve alone, the file read and converted
beforehand, the least of five repetitions. Steps: Tessel's step counter,
GLPK's interior iterations (its "nn: obj =" lines), CLP's barrier
iterations (its "nn Primal ... Complementarity" lines). TESSEL_BENCH_BUILD
picks the build folder (default build/bench).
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
CORE = os.environ.get("TESSEL_BENCH_CORE", "0")
PIN = ["taskset", "-c", CORE] if shutil.which("taskset") else []
REPEATS = 5
# The problems the method converged on before its systems were ordered and
# before its stopping test was made relative (bench/RESULTS.md of
# 2026-12-24), over which the speed is judged.
FIRST_SIXTEEN = ["afiro", "sc50a", "sc50b", "kb2", "adlittle", "blend", "recipe", "share2b",
                 "sc105", "stocfor1", "scagr7", "sc205", "e226", "bore3d", "capri", "scorpion"]


def ensure(command, package):
    if shutil.which(command):
        return
    subprocess.run(["apt-get", "install", "-y", package], check=True, stdout=subprocess.DEVNULL)


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTESSEL_BUILD_BENCH=ON", "-DTESSEL_BUILD_TESTS=OFF",
                    "-DTESSEL_BUILD_TOOLS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["nice", "-n", "10", "cmake", "--build", BUILD, "--target", "tessel_netlib_bench",
                    "-j", "6"],
                   check=True, stdout=subprocess.DEVNULL)


def run_tessel():
    out = os.path.join(BUILD, "bench", "netlib.json")
    subprocess.run(PIN + [os.path.join(BUILD, "bench", "tessel_netlib_bench"),
                          "--benchmark_out=" + out, "--benchmark_out_format=json",
                          "--benchmark_min_time=0.2"], check=True, stdout=subprocess.DEVNULL)
    with open(out) as fh:
        runs = json.load(fh)["benchmarks"]
    return {r["name"].split("/")[1]: r for r in runs
            if r.get("aggregate_name") == "min"}


def best_of(command):
    best, text = None, ""
    for _ in range(REPEATS):
        start = time.perf_counter()
        p = subprocess.run(PIN + command, capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        text = p.stdout
        best = elapsed if best is None else min(best, elapsed)
    return best, text


def run_glpk(name):
    # The solution goes to a file of the build folder: glpsol replaces the
    # file it writes, which must never be a device.
    seconds, text = best_of(["glpsol", "--interior", "--mps", os.path.join(DATA, name + ".mps"),
                             "-o", SOLUTION])
    steps = len(re.findall(r"^\s*\d+:\s+obj\s*=", text, re.M))
    status = "optimal" if "OPTIMAL SOLUTION FOUND" in text else "no convergence"
    best_point = re.findall(r"Best point\s+([-+0-9.eE]+)", text)
    obj = re.findall(r"^\s*\d+:\s+obj\s*=\s*([-+0-9.eE]+)", text, re.M)
    value = float(best_point[-1]) if best_point else (float(obj[-1]) if obj else float("nan"))
    return seconds, steps, status, value


def run_clp(name):
    seconds, text = best_of(["clp", os.path.join(DATA, name + ".mps"), "-barrier"])
    steps = len(re.findall(r"^\d+ Primal .*Complementarity", text, re.M))
    m = re.search(r"^Optimal objective\s+([-+0-9.eE]+)", text, re.M)
    status = "optimal" if m else "no convergence"
    value = float(m.group(1)) if m else float("nan")
    return seconds, steps, status, value


def startup(command):
    best, _ = best_of(command)
    return best


def main():
    ensure("glpsol", "glpk-utils")
    ensure("clp", "coinor-clp")
    build()
    tessel = run_tessel()
    print("| problem | status | steps | objective | optimum | rel. error |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, r in tessel.items():
        print("| %s | %d | %d | %.10g | %s | %.1e |" % (
            name, r["status"], r["iterations"], r["objective"], OPTIMA.get(name, "?"),
            r["relative_error"]))
    print()
    print("| problem | Tessel ms | steps | ms/step | glpsol ms | steps | ms/step | "
          "clp ms | steps | ms/step | glpsol / Tessel | clp / Tessel |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    solved, sums = [], {}
    for name, r in tessel.items():
        ms = r["real_time"]
        steps = max(1, int(r["iterations"]))
        g, gsteps, gstatus, _ = run_glpk(name)
        c, csteps, cstatus, _ = run_clp(name)
        g, c = g * 1e3, c * 1e3
        print("| %s | %.2f | %d | %.3f | %.2f | %d%s | %.3f | %.2f | %d%s | %.3f | %.2f | %.2f |" % (
            name, ms, steps, ms / steps, g, gsteps, "" if gstatus == "optimal" else " (nc)",
            g / max(1, gsteps), c, csteps, "" if cstatus == "optimal" else " (nc)",
            c / max(1, csteps), g / ms, c / ms))
        sums[name] = (ms, g, c)
        if r["status"] == 0:
            solved.append(name)
    print()
    for label, names in (("the %d problems Tessel solves" % len(solved), solved),
                         ("the first sixteen", FIRST_SIXTEEN)):
        t = sum(sums[n][0] for n in names)
        g = sum(sums[n][1] for n in names)
        c = sum(sums[n][2] for n in names)
        worst = min(names, key=lambda n: sums[n][1] / sums[n][0])
        print("Sum over %s: Tessel %.1f ms, glpsol %.1f ms (glpsol / Tessel %.2f), "
              "clp %.1f ms (clp / Tessel %.2f); lowest glpsol / Tessel %.2f (%s)." % (
                  label, t, g, g / t, c, c / t, sums[worst][1] / sums[worst][0], worst))
    print()
    print("Start-up alone, least of five: glpsol --version %.2f ms, clp -quit %.2f ms." % (
        startup(["glpsol", "--version"]) * 1e3, startup(["clp", "-quit"]) * 1e3))


OPTIMA = {}
with open(os.path.join(DATA, "SOURCE.md")) as fh:
    for line in fh:
        m = re.match(r"\|\s*([a-z0-9.]+)\s*\|(?:[^|]*\|){4}\s*([-+0-9.E]+)\s*\|", line)
        if m:
            OPTIMA[m.group(1)] = m.group(2)

if __name__ == "__main__":
    main()
