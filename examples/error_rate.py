#!/usr/bin/env python3
"""Symbol and bit error rates of 8-PSK and 16-QAM through the library's detectors, beside
theory, over a range of Es/N0.

    python3 examples/error_rate.py [--symbols 100000] [--seed 1]

The transmitters and the theory come from ternwick.symbols, so they follow the detectors' own
conventions (pskdem's point 0 at pi/8, qamdem's odd-integer grid and bit order) and are the
sweep's. The symbol error rates are checked against theory; the script exits 1 when a measured
rate lies outside its tolerance.
"""

import argparse
import math
import sys
from pathlib import Path

import numpy as np

try:
    import ternwick
except ImportError:  # run from a checkout: the package sits in python/
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
    import ternwick
from ternwick import symbols as sy


def noise(rng, n, es, es_n0):
    sigma = math.sqrt(es / es_n0 / 2)
    return rng.normal(0, sigma, n) + 1j * rng.normal(0, sigma, n)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--symbols", type=int, default=100_000)
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    rng = np.random.default_rng(args.seed)
    lib = ternwick.Library()
    n, failed = args.symbols, 0

    print(f"{n} symbols per point, seed {args.seed}")
    print(f"{'scheme':8} {'Es/N0 dB':>8} {'SER':>10} {'theory':>10} {'BER':>10}")
    for db in (8, 10, 12, 14):
        es_n0 = 10 ** (db / 10)
        rows = []

        labels = rng.integers(0, 8, n)
        rx = sy.psk_modulate(labels, 8) + noise(rng, n, 1.0, es_n0)
        got = lib.pskdem(rx, M=8)
        rows.append(("8-PSK", sy.symbol_errors(labels, got), sy.theory("pskdem", {"M": 8}, db)[0],
                     sy.bit_errors(labels, got) / (3 * n)))

        bits = rng.integers(0, 2, (n, 4), dtype=np.uint8)
        rx = sy.qam_modulate(bits, 16) + noise(rng, n, 10.0, es_n0)  # Es = 10 on this grid
        got = lib.qamdem(rx, M=16)
        rows.append(("16-QAM", sy.symbol_errors(bits, got), sy.theory("qamdem", {"M": 16}, db)[0],
                     sy.bit_errors(bits, got) / bits.size))

        for scheme, errors, theory, ber in rows:
            ser = errors / n
            # Counting noise: four standard deviations, plus 5 % of the rate.
            tolerance = 4 * math.sqrt(theory * n) / n + 0.05 * theory
            ok = abs(ser - theory) <= tolerance
            failed += not ok
            print(f"{scheme:8} {db:8} {ser:10.3e} {theory:10.3e} {ber:10.3e}"
                  f"{'' if ok else '  outside tolerance'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
