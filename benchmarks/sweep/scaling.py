#!/usr/bin/env python3
"""Sweep throughput on k workers: a Dask LocalCluster of k single-thread workers beside k local
processes (a ProcessPoolExecutor), side by side in one run, and the engine's own threads (the
tool's --jobs k, Python's default) beside them.

    python3 benchmarks/sweep/scaling.py [--build build] [--symbols 5e7] [--repeat 3]

Each figure is symbols per second of one point of 8-PSK at 40 dB (no errors, so the point runs
to max_symbols, --symbols per worker in chunks of --chunk): for Python timed from the sweep's
call to its table, on workers started and warmed beforehand; for the tool its table's wall
time. Best of --repeat rounds; each round runs every k once with each executor, in turn, so a
change in what the machine has free falls on all of them.
"""

import argparse
import concurrent.futures as cf
import csv
import io
import logging
import multiprocessing
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
POINT = dict(model="pskdem", parameters={"M": 8}, esn0=40.0)


def timed(executor, symbols, chunk):
    import ternwick

    start = time.perf_counter()
    table = ternwick.sweep(POINT["model"], POINT["parameters"], [POINT["esn0"]], min_errors=1,
                           max_symbols=symbols, chunk=chunk, executor=executor, progress=False)
    seconds = time.perf_counter() - start
    assert table.rows[0]["symbols"] == symbols
    return symbols / seconds


def warm(executor, workers):
    import ternwick

    for _ in range(2):
        ternwick.sweep(POINT["model"], POINT["parameters"], [POINT["esn0"]], min_errors=1,
                       max_symbols=1000 * workers, chunk=1000, executor=executor, progress=False)


def tool_rate(tool, k, symbols, chunk):
    esn0 = POINT["esn0"]
    out = subprocess.run(
        [tool, "sweep", POINT["model"], "--set", "M=8", "--esn0", f"{esn0}", "--min-errors", "1",
         "--max-symbols", str(symbols), "--chunk", str(chunk), "--jobs", str(k), "--quiet"],
        check=True, capture_output=True, text=True).stdout
    row = next(csv.DictReader(io.StringIO(out)))
    assert int(row["symbols"]) == symbols
    return symbols / float(row["wall_time_s"])


def load():
    return " / ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--symbols", type=float, default=5e7, help="per worker")
    parser.add_argument("--chunk", type=int, default=1_000_000)
    parser.add_argument("--workers", default="1,2,4,8,14")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    os.environ.setdefault("TERNWICK_LIBRARY", f"{args.build}/lib/libternwick.so")
    os.environ.setdefault("TERNWICK_BRIDGE_LIBRARY", f"{args.build}/lib/libternwick_bridge.so")
    os.environ["PYTHONPATH"] = str(ROOT / "python")
    tool = f"{args.build}/bin/ternwick-host"
    ks = [int(k) for k in args.workers.split(",")]
    import distributed

    print(f"started {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; load average "
          f"(1/5/15 min) {load()} on {os.cpu_count()} cores")
    best = {name: dict.fromkeys(ks, 0.0) for name in ("threads", "tool", "processes", "dask")}
    spawn = multiprocessing.get_context("spawn")
    for _ in range(args.repeat):
        for k in ks:
            symbols = int(args.symbols * k)
            best["tool"][k] = max(best["tool"][k], tool_rate(tool, k, symbols, args.chunk))
            best["threads"][k] = max(best["threads"][k], timed(k, symbols, args.chunk))
            with cf.ProcessPoolExecutor(k, mp_context=spawn) as pool:
                warm(pool, k)
                best["processes"][k] = max(best["processes"][k],
                                           timed(pool, symbols, args.chunk))
            with tempfile.TemporaryDirectory() as scratch, distributed.LocalCluster(
                    n_workers=k, threads_per_worker=1, processes=True, dashboard_address=None,
                    local_directory=scratch, silence_logs=logging.CRITICAL) as cluster, \
                    distributed.Client(cluster) as client:
                warm(client, k)
                best["dask"][k] = max(best["dask"][k], timed(client, symbols, args.chunk))
    print(f"finished; load average {load()}\n")
    print("| k | tool threads | Python threads | local processes | Dask LocalCluster | "
          "Dask / local processes |")
    print("|---:|---:|---:|---:|---:|---:|")
    for k in ks:
        r = {name: best[name][k] for name in best}
        print(f"| {k} | {r['tool'] / 1e6:.1f} M/s | {r['threads'] / 1e6:.1f} M/s | "
              f"{r['processes'] / 1e6:.1f} M/s | {r['dask'] / 1e6:.1f} M/s | "
              f"{r['dask'] / r['processes']:.2f} |")


if __name__ == "__main__":
    main()
