#!/usr/bin/env python3
"""Prints the benchmark table from Google Benchmark's JSON output: each
library case beside its reference, the ratio, and for the kernels the
sigma = 0.02 throughput as a fraction of sigma = 0.25."""
import json
import sys


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    rate = {}
    mismatches = {}
    seconds = {}
    for r in runs:
        if r.get("run_type", "iteration") != "iteration":
            continue
        group, case, side = r["name"].split("/")[:3]
        value = r.get("pairs/s", r.get("bytes_per_second", r.get("items_per_second")))
        if value is None:  # timed cases such as the sparse LU have their own table
            continue
        rate[(group, case, side)] = value
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[r.get("time_unit", "ns")]
        seconds[(group, case, side)] = r["real_time"] * scale
        if "mismatches" in r:
            mismatches[(group, case)] = r["mismatches"]
    print("| benchmark | case | library | reference | ratio | sigma 0.02 / 0.25 |")
    print("|---|---|---:|---:|---:|---:|")
    for (group, case, side), lib in rate.items():
        if side != "library" or group.startswith("kernels-"):
            continue
        ref = rate.get((group, case, "reference"))
        # Factorization rates are small numbers, shown unscaled.
        unit, scale = {"load": ("MB/s", 1e6), "lu": ("solves/s", 1.0),
                       "spline": ("Mknots/s", 1e6)}.get(group, ("Mpairs/s", 1e6))
        ratio = f"{lib / ref:.2f}x" if ref else "-"
        keep = "-"
        if "sigma=0.02" in case:
            base = rate.get((group, case.replace("sigma=0.02", "sigma=0.25"), "library"))
            keep = f"{lib / base:.2f}" if base else "-"
        extra = ""
        if (group, case) in mismatches:
            extra = f" ({int(mismatches[(group, case)])} values differ from strtod)"
        ref_s = f"{ref / scale:.1f} {unit}" if ref else "-"
        print(f"| {group} | {case}{extra} | {lib / scale:.1f} {unit} | {ref_s} | {ratio} | {keep} |")
    # The width search is also judged by its time in predictions.
    search = seconds.get(("width", "L07-04 search vs predict of itself", "library"))
    if search:
        print()
        for case, side, what in (
                ("L07-04 search vs predict of itself", "reference", "L07-04 by itself"),
                ("L07-05 from L07-04 predict", "library", "L07-05 from L07-04")):
            t = seconds.get(("width", case, side))
            if t:
                print(f"width search: {search * 1e3:.0f} ms = {search / t:.1f} predictions of {what}")
    tuned_table(rate)


def tuned_table(rate):
    """The kernels-* groups: library beside the plain loop and the tuned
    kernel without the exactness rules."""
    rows = [(g, c, lib) for (g, c, side), lib in rate.items()
            if side == "library" and g.startswith("kernels-")]
    if not rows:
        return
    print()
    print("| kernel | case | library | reference | tuned | vs reference | vs tuned |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for group, case, lib in rows:
        ref = rate.get((group, case, "reference"))
        tun = rate.get((group, case, "tuned"))
        cells = [f"{v / 1e6:.1f} Mpairs/s" if v else "-" for v in (lib, ref, tun)]
        vs_ref = f"{lib / ref:.2f}x" if ref else "-"
        vs_tun = f"{lib / tun:.2f}x" if tun else "-"
        print(f"| {group[len('kernels-'):]} | {case} | " + " | ".join(cells) + f" | {vs_ref} | {vs_tun} |")


if __name__ == "__main__":
    main(sys.argv[1])
