#!/usr/bin/env python3
"""Prints the table of bench/dense.sh from its four JSON files (the dense
and kernel benchmarks under TESSEL_ISA=avx512 and =avx2): least time of
the repetitions, ratios against the peers and the targets."""
import json
import os
import sys

PEAK_AVX2 = 41.5  # GFLOP/s, AVX2 FMA peak of one core of this machine


def times(path):
    """name -> least real time in seconds (aggregate 'min' or iterations)."""
    out = {}
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for r in runs:
        name = r.get("run_name", r["name"])
        name = name.split("/iterations")[0].split("/min_time")[0].split("/repeats")[0]
        if r.get("run_type", "iteration") == "aggregate":
            # Cases that report their least time as the "min" statistic;
            # the others' repetitions are read one by one below.
            if r.get("aggregate_name") != "min":
                continue
            name = name.rsplit("_min", 1)[0] if name.endswith("_min") else name
        t = r["real_time"] * scale[r.get("time_unit", "ns")]
        if name.endswith("/manual_time"):
            name = name[: -len("/manual_time")]
        out[name] = min(t, out.get(name, t))
    return out


def main(folder):
    d = {isa: times(os.path.join(folder, f"dense-{isa}.json")) for isa in ("avx512", "avx2")}
    k = {isa: times(os.path.join(folder, f"kernels-{isa}.json")) for isa in ("avx512", "avx2")}
    ms = lambda t: f"{t * 1e3:.1f} ms"
    print("| operation | n | path | Tessel | GFLOP/s | % AVX2 peak | OpenBLAS | ref. LAPACK"
          " | Tessel / OpenBLAS speed | goal |")
    print("|---|---:|---|---:|---:|---:|---:|---:|---:|---|")
    for op, flops, goal in (("lu", lambda n: 2 * n**3 / 3 + 2 * n * n,
                             ">= 60 % peak, >= 0.5x OpenBLAS"),
                            ("qr", lambda n: 4 * n**3 / 3, ">= 0.5x OpenBLAS")):
        for n in (500, 1000):
            for isa in ("avx512", "avx2"):
                t = d[isa].get(f"dense/{op}/{n}/tessel")
                ob = d["avx512"].get(f"dense/{op}/{n}/openblas")
                rl = d["avx512"].get(f"dense/{op}/{n}/reflapack")
                if t is None:
                    continue
                g = flops(n) / t * 1e-9
                print(f"| {op} | {n} | {isa} | {ms(t)} | {g:.1f} | {100 * g / PEAK_AVX2:.0f} %"
                      f" | {ms(ob) if ob else '-'} | {ms(rl) if rl else '-'}"
                      f" | {ob / t:.2f}x | {goal if n == 1000 else '-'} |" if ob else "")
    print()
    print("| operation | n | path | Tessel | today / peer | ratio | goal |")
    print("|---|---:|---|---:|---:|---:|---|")
    for n in (500, 1000):
        today = d["avx512"].get(f"dense/svd/{n}/today")
        for isa in ("avx512", "avx2"):
            t = d[isa].get(f"dense/svd/{n}/tessel")
            if t and today:
                print(f"| SVD | {n} | {isa} | {ms(t)} | today {ms(today)} | {today / t:.1f}x"
                      f" faster | >= 10x |")
        for peer in ("openblas", "reflapack"):
            p = d["avx512"].get(f"dense/svd/{n}/{peer}")
            t = d["avx512"].get(f"dense/svd/{n}/tessel")
            if p and t:
                print(f"| SVD values ({peer} dgesvd) | {n} | - | - | {ms(p)} | {p / t:.2f}x"
                      f" (peer / Tessel speed) | - |")
    for isa in ("avx512", "avx2"):
        t = d[isa].get("dense/sterf/5000/tessel")
        for peer in ("openblas", "reflapack"):
            p = d["avx512"].get(f"dense/sterf/5000/{peer}")
            if t and p:
                print(f"| alg_823 vs {peer} dsterf | 5000 | {isa} | {ms(t)} | {ms(p)}"
                      f" | {p / t:.2f}x | >= 1x |")
    for isa in ("avx512", "avx2"):
        t = k[isa].get("spline/knots=1000000/library")
        p = k[isa].get("spline/knots=1000000/reference")
        if t and p:
            print(f"| spline_fit + splind vs CubicSpline | 10^6 knots | {isa} | {ms(t)}"
                  f" | {ms(p)} | {p / t:.2f}x | >= 1x |")
    print()
    print("| kernel | case | AVX-512 | AVX2 | AVX-512 / AVX2 speed | goal | AVX2 vs scalar loop |")
    print("|---|---|---:|---:|---:|---|---:|")
    cases = sorted({n.split("/")[1] for n in k["avx512"] if n.startswith("kernels-")})
    for g in ("kernels-grnn", "kernels-grnn-select", "kernels-density"):
        for c in cases:
            a = k["avx512"].get(f"{g}/{c}/library")
            b = k["avx2"].get(f"{g}/{c}/library")
            r = k["avx2"].get(f"{g}/{c}/reference")
            if a and b:
                print(f"| {g[8:]} | {c} | {ms(a)} | {ms(b)} | {b / a:.2f}x | >= 1.6x |"
                      f" {r / b:.2f}x |")
    a = d["avx512"].get("kernel-isa/density n=5 sigma=0.25/library")
    b = d["avx2"].get("kernel-isa/density n=5 sigma=0.25/library")
    r = d["avx2"].get("kernel-isa/density n=5 sigma=0.25/marked")
    if a and b and r:
        print(f"| density vs marked-rows loop | n=5 sigma=0.25 | {ms(a)} | {ms(b)} | {b / a:.2f}x"
              f" | AVX2 >= 5.5x the loop | {r / b:.2f}x (loop {ms(r)}) |")


if __name__ == "__main__":
    main(sys.argv[1])
