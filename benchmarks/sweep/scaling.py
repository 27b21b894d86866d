#!/usr/bin/env python3
"""Sweep throughput on k local worker processes (k = 1, 2, 4, 8), and a Dask LocalCluster
beside local processes on the same number of workers.

    python3 benchmarks/sweep/scaling.py [--build build] [--symbols 4000000] [--dask 100000000]

Each figure is symbols per second of one point of 8-PSK at 40 dB (no errors, so every point
runs to max_symbols), timed from the first chunk submitted to the table, on workers started
and warmed beforehand. Best of --repeat runs.
"""

import argparse
import concurrent.futures as cf
import multiprocessing
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))


def timed(executor, symbols, chunk):
    import ternwick

    start = time.perf_counter()
    table = ternwick.sweep("pskdem", {"M": 8}, [40.0], min_errors=1, max_symbols=symbols,
                           chunk=chunk, executor=executor, progress=False)
    seconds = time.perf_counter() - start
    assert table.rows[0]["symbols"] == symbols
    return symbols / seconds


def warm(executor, workers):
    import ternwick

    for _ in range(2):
        ternwick.sweep("pskdem", {"M": 8}, [40.0], min_errors=1, max_symbols=1000 * workers,
                       chunk=1000, executor=executor, progress=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--symbols", type=float, default=4e6, help="per worker")
    parser.add_argument("--chunk", type=int, default=200000)
    parser.add_argument("--dask", type=float, default=1e8, help="symbols; 0 skips Dask")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    os.environ.setdefault("TERNWICK_LIBRARY", f"{args.build}/lib/libternwick.so")
    os.environ.setdefault("TERNWICK_BRIDGE_LIBRARY", f"{args.build}/lib/libternwick_bridge.so")
    os.environ["PYTHONPATH"] = str(ROOT / "python")
    spawn = multiprocessing.get_context("spawn")

    print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print("| workers | symbols/s | per worker | against k x one worker |")
    print("|---:|---:|---:|---:|")
    one = None
    for k in (1, 2, 4, 8):
        with cf.ProcessPoolExecutor(k, mp_context=spawn) as pool:
            warm(pool, k)
            rate = max(timed(pool, int(args.symbols * k), args.chunk)
                       for _ in range(args.repeat))
        one = one or rate
        print(f"| {k} | {rate / 1e6:.2f} M | {rate / k / 1e6:.2f} M | {rate / (k * one):.2f} |")

    if args.dask:
        import distributed

        workers, symbols, chunk = 8, int(args.dask), 1_000_000
        with cf.ProcessPoolExecutor(workers, mp_context=spawn) as pool:
            warm(pool, workers)
            local = timed(pool, symbols, chunk)
        with tempfile.TemporaryDirectory() as scratch, distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True,
                dashboard_address=None, local_directory=scratch, silence_logs=40) as cluster, \
                distributed.Client(cluster) as client:
            warm(client, workers)
            dask = timed(client, symbols, chunk)
        print(f"\n{symbols:.0e} symbols on {workers} workers: local processes "
              f"{local / 1e6:.2f} M symbols/s, Dask LocalCluster {dask / 1e6:.2f} M symbols/s "
              f"({dask / local:.2f} of local)")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
