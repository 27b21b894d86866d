#!/usr/bin/env python3
"""Sweep throughput on k local workers (k = 1, 2, 4, 8): the tool's threads and Python's worker
processes; then a Dask LocalCluster beside local processes on the same number of workers.

    python3 benchmarks/sweep/scaling.py [--build build] [--symbols 2e7] [--dask 1e8] [--pin]

Each figure is symbols per second of one point of 8-PSK at 40 dB (no errors, so every point
runs to max_symbols): for Python timed from the first chunk submitted to the table, on workers
started and warmed beforehand; for the tool its table's wall time. Best of --repeat rounds,
each round running every k once. With
--pin, each run is held to the k (for Dask and its local match, the 8) cores found idlest just
before it, so workers do not share a core with each other while others are free.
"""

import argparse
import concurrent.futures as cf
import csv
import io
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


def idlest_cores(k, seconds=0.5):
    """The k cores with the most idle time over the next `seconds`."""
    def idle():
        with open("/proc/stat") as f:
            return {int(line.split()[0][3:]): int(line.split()[4]) + int(line.split()[5])
                    for line in f if line.startswith("cpu") and line[3].isdigit()}
    before = idle()
    time.sleep(seconds)
    after = idle()
    mine = os.sched_getaffinity(0) | set(before)
    ranked = sorted((c for c in after if c in mine), key=lambda c: before[c] - after[c])
    return set(ranked[:k])


class pinned:
    """What this process starts meanwhile on the idlest k cores, when asked; release() gives
    this process (which only waits on the workers) its own cores back."""
    def __init__(self, on, k):
        self.on, self.k = on, k

    def __enter__(self):
        self.saved = os.sched_getaffinity(0)
        if self.on:
            os.sched_setaffinity(0, idlest_cores(self.k))
        return self

    def release(self):
        os.sched_setaffinity(0, self.saved)

    def __exit__(self, *_):
        self.release()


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
        [tool, "sweep", POINT["model"], "--set", "M=8", "--esn0", f"{esn0}:{esn0}:1",
         "--min-errors", "1", "--max-symbols", str(symbols), "--chunk", str(chunk),
         "--jobs", str(k)], check=True, capture_output=True, text=True).stdout
    row = next(csv.DictReader(io.StringIO(out)))
    assert int(row["symbols"]) == symbols
    return symbols / float(row["wall_time_s"])


def table(title, rates):
    one = rates[1]
    print(f"\n{title}\n\n| workers | symbols/s | per worker | against k x one worker |")
    print("|---:|---:|---:|---:|")
    for k, rate in rates.items():
        print(f"| {k} | {rate / 1e6:.1f} M | {rate / k / 1e6:.2f} M | {rate / (k * one):.2f} |")


def load():
    return " / ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--symbols", type=float, default=2e7, help="per worker")
    parser.add_argument("--chunk", type=int, default=1_000_000)
    parser.add_argument("--dask", type=float, default=1e8, help="symbols; 0 skips Dask")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--pin", action="store_true")
    args = parser.parse_args()
    os.environ.setdefault("TERNWICK_LIBRARY", f"{args.build}/lib/libternwick.so")
    os.environ.setdefault("TERNWICK_BRIDGE_LIBRARY", f"{args.build}/lib/libternwick_bridge.so")
    os.environ["PYTHONPATH"] = str(ROOT / "python")
    tool = f"{args.build}/bin/ternwick-host"
    spawn = multiprocessing.get_context("spawn")
    ks = (1, 2, 4, 8)

    print(f"load average (1/5/15 min) before: {load()} on {os.cpu_count()} cores"
          f"{', pinned' if args.pin else ''}")
    # Every k once per round, so a change in what the machine has free falls on all of them.
    threads, processes = dict.fromkeys(ks, 0.0), dict.fromkeys(ks, 0.0)
    for _ in range(args.repeat):
        for k in ks:
            with pinned(args.pin, k):
                rate = tool_rate(tool, k, int(args.symbols * k), args.chunk)
            threads[k] = max(threads[k], rate)
        for k in ks:
            with pinned(args.pin, k) as pin, cf.ProcessPoolExecutor(k, mp_context=spawn) as pool:
                warm(pool, k)  # starts the k workers
                pin.release()
                processes[k] = max(processes[k], timed(pool, int(args.symbols * k), args.chunk))
    table("ternwick-host sweep --jobs k", threads)
    table("ternwick.sweep on k local processes", processes)
    print(f"\nload average after the workers: {load()}")

    if args.dask:
        import distributed

        workers, symbols = 8, int(args.dask)
        local, dask = 0.0, 0.0
        for _ in range(args.repeat):
            with pinned(args.pin, workers) as pin, \
                    cf.ProcessPoolExecutor(workers, mp_context=spawn) as pool:
                warm(pool, workers)
                pin.release()
                local = max(local, timed(pool, symbols, args.chunk))
            with pinned(args.pin, workers) as pin, tempfile.TemporaryDirectory() as scratch, \
                    distributed.LocalCluster(
                        n_workers=workers, threads_per_worker=1, processes=True,
                        dashboard_address=None, local_directory=scratch,
                        silence_logs=40) as cluster, distributed.Client(cluster) as client:
                warm(client, workers)
                pin.release()
                dask = max(dask, timed(client, symbols, args.chunk))
        print(f"\n{symbols:.0e} symbols on {workers} workers: local processes "
              f"{local / 1e6:.1f} M symbols/s, Dask LocalCluster {dask / 1e6:.1f} M symbols/s "
              f"({dask / local:.2f} of local)")
    print(f"load average after: {load()}")


if __name__ == "__main__":
    main()
