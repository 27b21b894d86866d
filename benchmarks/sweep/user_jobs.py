#!/usr/bin/env python3
"""The sweep jobs users run, side by side on one pinned core: ternwick.sweep (one engine
thread), the vectorised numpy simulation a user would write instead (blocks of 65,536 symbols,
numpy's default_rng), liquid-dsp's modem in a C loop and a C limit (benchmarks/sweep/
sweep_peers.cpp). Each job is one point of SYMBOLS symbols; every repetition runs every
(job, peer) pair once, in a fresh random order, and the table gives medians of M symbols/s.

    /usr/bin/python3 benchmarks/sweep/user_jobs.py [--build build-bench] [--cpu N]
        [--symbols 2097152] [--repeat 9] [--write] [--python DIR --peers PROGRAM]

--write puts the table into docs/performance.md and docs/sweep-performance.md, between the
marks that hold it.
"""

import argparse
import datetime
import math
import os
import random
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
BLOCK = 65536

# job: (the sweep's model and parameters, Es/N0 in dB, the peers' name for it)
JOBS = {
    "8-PSK": ("pskdem", {"M": 8}, 12.0, "psk8"),
    "16-QAM": ("qamdem", {"M": 16}, 16.0, "qam16"),
    "256-QAM": ("qamdem", {"M": 256}, 28.0, "qam256"),
    "EDGE hard": ("edgedem", {"DECISION": 0}, 12.0, "edge"),
}


# --- the numpy simulations (these functions are the code the table's notes quote) ---------

def ones_of(m):
    return np.array([bin(i).count("1") for i in range(m)], dtype=np.int64)


def numpy_psk(m, esn0_db, symbols, seed=0):
    rng = np.random.default_rng(seed)
    sigma = math.sqrt(1.0 / 10 ** (esn0_db / 10) / 2)
    points = np.exp(1j * (np.arange(m) + 0.5) * 2 * np.pi / m)
    ones = ones_of(m)
    errors = bit_errors = 0
    for _ in range(symbols // BLOCK):
        labels = rng.integers(0, m, BLOCK)
        noise = rng.standard_normal((2, BLOCK))
        r = points[labels] + sigma * (noise[0] + 1j * noise[1])
        decided = np.floor(np.angle(r) * (m / (2 * np.pi))).astype(np.int64) % m
        errors += np.count_nonzero(decided != labels)
        bit_errors += ones[decided ^ labels].sum()
    return errors, bit_errors


def numpy_qam(m, esn0_db, symbols, seed=0):
    rng = np.random.default_rng(seed)
    side = math.isqrt(m)
    half = side.bit_length() - 1
    sigma = math.sqrt(2 * (m - 1) / 3 / 10 ** (esn0_db / 10) / 2)
    ones = ones_of(m)
    errors = bit_errors = 0
    for _ in range(symbols // BLOCK):
        labels = rng.integers(0, m, BLOCK)
        noise = rng.standard_normal((2, BLOCK))
        i = 2.0 * (labels & (side - 1)) - (side - 1) + sigma * noise[0]
        q = 2.0 * (labels >> half) - (side - 1) + sigma * noise[1]
        column = np.clip(np.floor((i + side) / 2), 0, side - 1).astype(np.int64)
        row = np.clip(np.floor((q + side) / 2), 0, side - 1).astype(np.int64)
        decided = column | (row << half)
        errors += np.count_nonzero(decided != labels)
        bit_errors += ones[decided ^ labels].sum()
    return errors, bit_errors


def numpy_edge(esn0_db, symbols, seed=0):
    rng = np.random.default_rng(seed)
    sigma = math.sqrt(1.0 / 10 ** (esn0_db / 10) / 2)
    numbers = np.array([7, 3, 2, 0, 1, 5, 4, 6])  # the Gray number of the point at l pi/4
    points = np.exp(1j * np.arange(8) * np.pi / 4)
    turns = np.exp(1j * np.arange(16) * 3 * np.pi / 8)  # symbol n is turned by n 3pi/8
    ones = ones_of(8)
    errors = bit_errors = 0
    n = np.arange(BLOCK)
    for b in range(symbols // BLOCK):
        labels = rng.integers(0, 8, BLOCK)
        noise = rng.standard_normal((2, BLOCK))
        turn = turns[(n + b * BLOCK) % 16]
        r = points[labels] * turn + sigma * (noise[0] + 1j * noise[1])
        decided = np.rint(np.angle(r * turn.conj()) * (4 / np.pi)).astype(np.int64) % 8
        sent, got = numbers[labels], numbers[decided]
        errors += np.count_nonzero(got != sent)
        bit_errors += ones[got ^ sent].sum()
    return errors, bit_errors


def numpy_job(job, symbols):
    model, parameters, esn0, _ = JOBS[job]
    if model == "pskdem":
        return numpy_psk(parameters["M"], esn0, symbols)
    if model == "qamdem":
        return numpy_qam(parameters["M"], esn0, symbols)
    return numpy_edge(esn0, symbols)


# --- timing ---------------------------------------------------------------------------------

def rate_of(job, peer, symbols, peers_tool):
    model, parameters, esn0, name = JOBS[job]
    if peer == "ternwick":
        import ternwick

        start = time.perf_counter()
        table = ternwick.sweep(model, parameters, [esn0], min_errors=10**15,
                               max_symbols=symbols, chunk=100_000, executor=1, progress=False)
        seconds = time.perf_counter() - start
        assert table.rows[0]["symbols"] == symbols
        return symbols / seconds
    if peer == "numpy":
        start = time.perf_counter()
        numpy_job(job, symbols)
        return symbols / (time.perf_counter() - start)
    done = subprocess.run([peers_tool, peer, name, str(symbols), str(esn0)], capture_output=True,
                          text=True)
    if done.returncode != 0:
        return None
    seconds, counted = done.stdout.split()[:2]
    return int(counted) / float(seconds)


def load():
    return " / ".join(f"{x:.1f}" for x in os.getloadavg())


PEERS = ("ternwick", "numpy", "liquid", "limit")


def measure(args):
    peers_tool = args.peers or f"{args.build}/bin/ternwick-sweep-peers"
    os.environ.setdefault("TERNWICK_LIBRARY", f"{args.build}/lib/libternwick.so")
    os.environ.setdefault("TERNWICK_BRIDGE_LIBRARY", f"{args.build}/lib/libternwick_bridge.so")
    sys.path.insert(0, args.python)
    os.sched_setaffinity(0, {args.cpu})  # the engine's thread and the peers inherit it
    pairs = [(job, peer) for job in JOBS for peer in PEERS
             if not (peer == "liquid" and job == "EDGE hard")]
    for job, peer in pairs:  # warm: libraries loaded, numpy's paths taken once
        rate_of(job, peer, BLOCK, peers_tool)
    rates = {pair: [] for pair in pairs}
    before = load()
    started = datetime.datetime.now(datetime.timezone.utc)
    for _ in range(args.repeat):
        random.shuffle(pairs)
        for pair in pairs:
            r = rate_of(*pair, args.symbols, peers_tool)
            if r:
                rates[pair].append(r)
    return {pair: statistics.median(r) for pair, r in rates.items() if r}, before, load(), started


def table(medians, before, after, started, args):
    lines = [
        "<!-- sweep jobs: written by benchmarks/sweep/user_jobs.py --write -->",
        f"Measured {started:%Y-%m-%d %H:%M} UTC on core {args.cpu} (pinned; every peer in one "
        f"run, {args.repeat} interleaved repetitions of {args.symbols} symbols each, medians); "
        f"load average (1/5/15 min) {before} before, {after} after.",
        "",
        "| Job (Es/N0) | ternwick.sweep, M symbols/s | numpy | liquid-dsp | C limit | "
        "ternwick ÷ numpy | ternwick ÷ C limit |",
        "|---|---:|---:|---:|---:|---:|---:|",
    ]
    verdicts = []
    for job, (_, _, esn0, _) in JOBS.items():
        r = {peer: medians.get((job, peer)) for peer in PEERS}
        shown = {p: f"{v / 1e6:.1f}" if v else "–" for p, v in r.items()}
        vs_numpy = r["ternwick"] / r["numpy"]
        vs_limit = r["ternwick"] / r["limit"]
        verdicts.append((job, vs_numpy, vs_limit))
        lines.append(f"| {job} ({esn0:g} dB) | {shown['ternwick']} | {shown['numpy']} | "
                     f"{shown['liquid']} | {shown['limit']} | {vs_numpy:.2f} | {vs_limit:.2f} |")
    lines.append("")
    met_numpy = all(v >= 1.0 for _, v, _ in verdicts) and max(v for _, v, _ in verdicts) >= 1.5
    met_limit = all(l >= 0.5 for j, _, l in verdicts if j != "EDGE hard")
    lines.append(f"Targets: every job at least as fast as numpy and the best at 1.5 times "
                 f"({'met' if met_numpy else 'missed'}); 8-PSK, 16-QAM and 256-QAM at least "
                 f"half the C limit ({'met' if met_limit else 'missed'}).")
    lines.append("<!-- end of sweep jobs -->")
    return "\n".join(lines)


def write_between_marks(path, text):
    """Replaces the marked section of a page (or adds it at the end), written whole."""
    page = path.read_text()
    begin, end = "<!-- sweep jobs:", "<!-- end of sweep jobs -->"
    if begin in page and end in page:
        page = page[:page.index(begin)] + text + page[page.index(end) + len(end):]
    else:
        page = page.rstrip("\n") + "\n\n## Sweeps beside numpy, liquid-dsp and a C limit\n\n" + \
            text + "\n"
    temporary = path.with_suffix(".md.tmp")
    temporary.write_text(page)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build-bench"))
    parser.add_argument("--peers", help="the peers' program (default: the build's)")
    parser.add_argument("--python", default=str(ROOT / "python"),
                        help="the ternwick package's folder (another revision's, to compare)")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--symbols", type=int, default=32 * BLOCK)
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    text = table(*measure(args), args)
    print(text)
    if args.write:
        for page in ("docs/performance.md", "docs/sweep-performance.md"):
            write_between_marks(ROOT / page, text)


if __name__ == "__main__":
    main()
