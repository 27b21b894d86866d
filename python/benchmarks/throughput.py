#!/usr/bin/env python3
"""Samples per second of Model.run beside `ternwick-host run --format binary` on the same input.

    python3 python/benchmarks/throughput.py [--build build] [--samples 2000000] [--repeat 5]

Both run the same stream loop; the tool's time is its whole process (start, binary file in,
binary file out), the Python time is one Model.run call on arrays already in memory. Each
figure is the best of --repeat runs. The outputs of the two are checked to be bit-identical.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

import ternwick  # noqa: E402

# model, parameters, input port kinds -> generator of n samples per port
CASES = [
    ("amdem", {"SEN": 2.0, "PHAS": 0.3}),
    ("pskdem", {"M": 8}),
    ("qamdem", {"M": 16}),
]


def inputs_for(kinds, n, rng):
    arrays = []
    for kind in kinds:
        if kind == "complex":
            arrays.append(rng.normal(size=n) + 1j * rng.normal(size=n))
        else:
            arrays.append(rng.normal(0, 2, n))
    return arrays


def rows_of(arrays):
    """Row-interleaved float64: one column per real port, re and im per complex port."""
    columns = []
    for a in arrays:
        if np.iscomplexobj(a):
            columns += [a.real, a.imag]
        else:
            columns.append(a)
    return np.column_stack(columns).astype("<f8")


def best(seconds):
    return min(seconds)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=str(ROOT / "build"))
    p.add_argument("--samples", type=int, default=2_000_000)
    p.add_argument("--repeat", type=int, default=5)
    args = p.parse_args()

    build = Path(args.build).resolve()
    library = build / "lib" / "libternwick.so"
    tool = build / "bin" / "ternwick-host"
    os.environ.setdefault("TERNWICK_BRIDGE_LIBRARY", str(build / "lib" / "libternwick_bridge.so"))
    lib = ternwick.Library(str(library))
    rng = np.random.default_rng(7)
    n = args.samples

    print(f"{n} samples per run, best of {args.repeat}")
    print(f"{'model':10} {'python samples/s':>18} {'tool samples/s':>16} {'python/tool time':>17}")
    worst = 0.0
    with tempfile.TemporaryDirectory() as tmp:
        for name, params in CASES:
            if name not in lib.model_names():
                print(f"{name:10} (not in this library)")
                continue
            m = lib.model(name, **params)
            arrays = inputs_for(m.inputs, n, rng)

            python_times, result = [], None
            for _ in range(args.repeat):
                m.reset()
                t0 = time.perf_counter()
                result = m.run(*arrays)
                python_times.append(time.perf_counter() - t0)

            src, dst = Path(tmp, "in.bin"), Path(tmp, "out.bin")
            rows_of(arrays).tofile(src)
            command = [str(tool), "run", name, "--lib", str(library), "--format", "binary", "--raw",
                       "--input", str(src), "--output", str(dst)]
            for k, v in params.items():
                command += ["--set", f"{k}={v!r}"]
            tool_times = []
            for _ in range(args.repeat):
                t0 = time.perf_counter()
                subprocess.run(command, check=True)
                tool_times.append(time.perf_counter() - t0)

            outputs = result if isinstance(result, tuple) else (result,)
            expected = rows_of(list(outputs)).tobytes()
            if dst.read_bytes() != expected:
                sys.exit(f"{name}: the tool and Python wrote different values")

            tp, tt = best(python_times), best(tool_times)
            worst = max(worst, tp / tt)
            print(f"{name:10} {n / tp:18.4g} {n / tt:16.4g} {tp / tt:17.2f}")
    print(f"worst python/tool time ratio: {worst:.2f} (limit 1.5)")
    return 0 if worst <= 1.5 else 1


if __name__ == "__main__":
    sys.exit(main())
