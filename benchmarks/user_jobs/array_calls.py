#!/usr/bin/python3
"""The user's jobs: each array call of the Python package beside the numpy code a user would
write instead and beside the model's own per-sample cost through the cheapest host, at 10^6 and
10^7 samples, with the peak memory of each.

    array_calls.py measure --build build-bench --out FILE.json [--sizes 1e6,1e7]
        [--repetitions 9] [--host-seconds 0.2] [--before CHECKOUT]
    array_calls.py report FILE.json --doc docs/performance.md

measure: in one process, every job's contenders (the array call, the numpy code, the cheapest
host through ternwick-bench-host-cost, and with --before the array call of another checkout's
package and release build) run once each per repetition, in a fresh random order each time, on
the core or cores the process is pinned to (tools/run-benchmarks pins it to one); CPU time per
sample, medians over the repetitions. Then each array call and each numpy code once more in a
fresh process of its own for its peak memory: the peak resident size (VmHWM, reset through
/proc/self/clear_refs once the input is in place) less the resident size with the input in
place, which counts every allocation, numpy's and the library's alike.

report: writes the table into the performance page, in place of its earlier one.
"""

import argparse
import ctypes
import datetime
import gc
import importlib.util
import json
import os
import platform
import random
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
HEADING = "## The user's jobs: array calls beside numpy"
TIME_TARGET = 1.25  # array call ÷ the model's own cost through the cheapest host
MEMORY_TARGET = 1.10  # peak ÷ (input + output)

# -- signals: the per-sample benchmark's recipes (benchmarks/bench_host.cpp), drawn by numpy --


def noise(rng, n, sigma):
    return sigma * (rng.standard_normal(n) + 1j * rng.standard_normal(n))


def signal(recipe, n, seed=20240611):
    """x (and y for the mixer) of n samples."""
    rng = np.random.default_rng(seed)
    t = np.arange(n, dtype=float)
    if recipe == "tone":
        return (1.5 + 0.5 * np.sin(0.01 * t)) * np.exp(0.05j * t) + noise(rng, n, 0.05), None
    if recipe == "mixer":
        return (np.exp(0.03j * t) + noise(rng, n, 0.05), np.exp(0.07j * t) + noise(rng, n, 0.05))
    if recipe == "fm":
        phase = np.cumsum(2 * np.pi * 0.05 * np.sin(2 * np.pi * t / 256))
        return np.exp(1j * phase) + noise(rng, n, 0.02), None
    if recipe.startswith("psk"):
        m = int(recipe[3:])
        a = ((rng.integers(0, m, n) + 0.5) * (2 * np.pi)) / m
        return np.exp(1j * a) + noise(rng, n, 0.2 * np.sin(np.pi / m)), None
    if recipe.startswith("qam"):
        levels = int(round(np.sqrt(int(recipe[3:]))))
        i, q = (2 * rng.integers(0, levels, (2, n)) - levels + 1).astype(float)
        return i + 1j * q + noise(rng, n, 0.15), None
    if recipe == "edge":
        a = rng.integers(0, 8, n) * (np.pi / 4) + t * (3 * np.pi / 8)
        return np.exp(1j * a) + noise(rng, n, 0.1), None
    if recipe == "dqpsk":
        phase = np.cumsum((2 * rng.integers(0, 4, n) + 1) * (np.pi / 4))
        return np.exp(1j * phase) + noise(rng, n, 0.1), None
    raise ValueError(recipe)


# -- the jobs ---------------------------------------------------------------------------------
# Each: the array call as a user types it (run as written), the signal, the per-sample
# benchmark's row for the same model and setting, and the numpy code a user would write
# instead (run as written: x, and y for two inputs, in; the last line's value out).

EDGE = """\
y = x * np.exp(-1j * (3 * np.pi / 8) * np.arange(len(x)))
BITS[np.rint(np.angle(y) * (4 / np.pi)).astype(np.int64) % 8]"""
EDGE_SOFT = """\
y = x * np.exp(-1j * (3 * np.pi / 8) * np.arange(len(x)))
e = np.exp(-0.5 * np.abs(y[:, None] - POINTS) ** 2)
np.log(e @ BITS) - np.log(e @ (1 - BITS))"""

JOBS = [
    ("pskdem", "lib.pskdem(x, M=8)", "psk8", "model/pskdem/M 8",
     "np.floor(np.angle(x) * (8 / (2 * np.pi))).astype(np.int64) % 8"),
    ("qamdem", "lib.qamdem(x, M=16)", "qam16", "model/qamdem/M 16",
     "u = np.clip(np.floor((x.real + 4) / 2), 0, 3).astype(np.uint8)\n"
     "v = np.clip(np.floor((x.imag + 4) / 2), 0, 3).astype(np.uint8)\n"
     "np.stack([u & 1, u >> 1, v & 1, v >> 1], axis=1)"),
    ("edgedem hard", "lib.edgedem(x)", "edge", "model/edgedem/hard", EDGE),
    ("edgedem soft", "lib.edgedem(x, soft=True)", "edge", "model/edgedem/soft", EDGE_SOFT),
    ("fmdem", "lib.fmdem(x)", "fm", "model/fmdem/SEN 1",
     "np.angle(x * np.conj(np.concatenate(([1], x[:-1])))) / (2 * np.pi)"),
    ("amdem", "lib.amdem(x, PHAS=0.3, SEN=2)", "tone", "model/amdem/PHAS 0.3",
     "2 * (np.cos(0.3) * x.real + np.sin(0.3) * x.imag)"),
    ("dqpskdem", "lib.dqpskdem(x)", "dqpsk", "model/dqpskdem",
     "w = x * np.conj(np.concatenate(([np.exp(0.25j * np.pi)], x[:-1])))\n"
     "(w.real < 0) + 2 * (w.imag < 0)"),
    ("envelope", "lib.envelope(x, TYPE=1, PHAS=0.3)", "tone", "model/envelope/TYPE 1",
     "np.abs(x)"),
    ("iqdem", "lib.iqdem(x, P=0.3, PHIQ=0.01)", "tone", "model/iqdem/P 0.3, PHIQ 0.01",
     "(np.cos(0.3) * x.real - np.sin(0.31) * x.imag, np.cos(0.31) * x.imag + np.sin(0.3) * x.real)"),
    ("logdet", "lib.logdet(x, SEN=1, PL=0.01, E=3)", "tone", "model/logdet/PL 0.01, E 3 dB",
     "p = x.real ** 2 + x.imag ** 2\n"
     "np.where(p > 1, 3 * np.sin(p) + 10 * np.log10(p), 0.0)"),
    ("pmdem", "lib.pmdem(x, PHAS=0.3)", "tone", "model/pmdem/PHAS 0.3",
     "np.degrees(np.angle(x * np.exp(-0.3j)))"),
    ("cmult", "lib.cmult(x, y, carrier=1e6, time_step=1e-6)", "mixer",
     "model/cmult/complex product", "x * y"),
]


def numpy_function(code):
    """The numpy code as a function of x and y: its lines run, the last one's value returned."""
    from ternwick import symbols

    points, bits = symbols.edge_constellation()
    lines = code.splitlines()
    body = "".join(f"    {line}\n" for line in lines[:-1]) + f"    return {lines[-1]}\n"
    scope = {"np": np, "POINTS": points, "BITS": bits}
    if "e @ BITS" in code:
        scope["BITS"] = bits.astype(float)
    exec(f"def job(x, y):\n{body}", scope)
    return scope["job"]


def call_function(package, build, text):
    lib = package.Library(str(build / "lib" / "libternwick.so"))
    return eval(f"lambda x, y: {text}", {"lib": lib})


def result_function(call):
    """What the call's result alone costs: arrays of its dtypes and shapes, made and written
    once (fresh memory, page by page, as the call's own result is)."""
    shapes = []

    def result(x, y):
        if not shapes:  # from a call on two samples, outside any timing
            shapes.extend((r.dtype, r.shape[1:])
                          for r in outputs(call(x[:2], None if y is None else y[:2])))
        made = tuple(np.empty((len(x),) + shape, dtype) for dtype, shape in shapes)
        for r in made:
            r.fill(0)
        return made

    return result


def before_package(checkout):
    """Another checkout's package, imported as ternwick_before beside this one."""
    folder = Path(checkout) / "python" / "ternwick"
    found = importlib.util.spec_from_file_location(
        "ternwick_before", folder / "__init__.py", submodule_search_locations=[str(folder)])
    module = importlib.util.module_from_spec(found)
    sys.modules["ternwick_before"] = module
    found.loader.exec_module(module)
    return module


def contenders(args):
    """name -> kind -> function(x, y), with the host rows' case names."""
    sys.path.insert(0, str(ROOT / "python"))
    import ternwick

    build = Path(args.build).resolve()
    before = before_package(args.before) if args.before else None
    table = {}
    for name, call, _recipe, _case, code in JOBS:
        table[name] = {"call": call_function(ternwick, build, call),
                       "numpy": numpy_function(code)}
        table[name]["result"] = result_function(table[name]["call"])
        if before:
            table[name]["before"] = call_function(before, Path(args.before) / "build", call)
    return table


def outputs(result):
    return result if isinstance(result, tuple) else (result,)


def agreement(a, b):
    """The share of the call's values the numpy code gives too (equal decisions; quantities
    within 1e-9 of each other, relative)."""
    same = total = 0
    for u, v in zip(outputs(a), outputs(b)):
        u, v = np.asarray(u), np.asarray(v)
        if u.dtype.kind in "iub":
            equal = u == v
        else:
            equal = np.isclose(u, v, rtol=1e-9, atol=1e-9) | (np.isnan(u) & np.isnan(v))
        same += int(np.count_nonzero(equal))
        total += equal.size
    return same / total if total else 1.0


def cpu_ns(function, x, y):
    gc.collect()
    gc.disable()
    try:
        start = time.process_time_ns()
        result = function(x, y)
        elapsed = time.process_time_ns() - start
    finally:
        gc.enable()
    del result  # freeing the result is not part of the job
    return elapsed


def host_ns(build, case, seconds, frames=None):
    command = [str(build / "bin" / "ternwick-bench-host-cost"), case, str(seconds)]
    done = subprocess.run(command + ([str(frames)] if frames else []), capture_output=True,
                          text=True, check=True)
    return float(done.stdout)


FRAMES = 1 << 20  # samples of a job's own signal the cheapest host runs over


def write_frames(path, recipe, x, y):
    """The first FRAMES samples as the per-sample benchmark's frames: I and Q of a symbol on
    the real parts of ports 0 and 1, else x on port 0 and y (or x again) on port 1."""
    x = x[:FRAMES]
    frames = np.zeros((len(x), 2), complex)
    if recipe.startswith(("psk", "qam", "edge", "dqpsk")):
        frames[:, 0], frames[:, 1] = x.real, x.imag
    else:
        frames[:, 0], frames[:, 1] = x, (x if y is None else y[:FRAMES])
    frames.astype("<c16").tofile(path)


def status():
    fields = {}
    with open("/proc/self/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def resident(key):
    return int(status()[key].split()[0]) * 1024


def peak(args):
    """In a fresh process: the peak memory of one job's contender above its input."""
    table = contenders(args)
    name, kind, n = args.job, args.kind, int(float(args.size))
    recipe = next(j[2] for j in JOBS if j[0] == name)
    x, y = signal(recipe, n)
    function = table[name][kind]
    function(x[:1000], None if y is None else y[:1000])  # loads, imports, first-call caches
    gc.collect()
    ctypes.CDLL(None).malloc_trim(0)  # free memory the signal left goes back first
    with_input = resident("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from here
    result = function(x, y)
    top = resident("VmHWM")
    given = x.nbytes + (y.nbytes if y is not None else 0)
    made = sum(np.asarray(r).nbytes for r in outputs(result))
    print(json.dumps({"above_input": top - with_input, "input": given, "output": made}))


def measure(args):
    build = Path(args.build).resolve()
    table = contenders(args)
    sizes = [int(float(s)) for s in args.sizes.split(",")]
    kinds = ["call", "numpy", "result", "host", "host_repeating"] + (
        ["before"] if args.before else [])
    results = {"sizes": sizes, "repetitions": args.repetitions, "jobs": {},
               "load_before": os.getloadavg(), "cpus": sorted(os.sched_getaffinity(0)),
               "machine": machine(), "date": f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC",
               "before": str(args.before or "")}
    for name, call, recipe, case, code in JOBS:
        results["jobs"][name] = {"call": call, "numpy": code, "case": case, "sizes": {}}
    order_random = random.Random(7)
    frames_folder = Path(args.out).resolve().parent
    for n in sizes:
        signals = {recipe: signal(recipe, n) for recipe in {j[2] for j in JOBS}}
        frames = {}
        for recipe, (x, y) in signals.items():
            frames[recipe] = frames_folder / f"user_jobs_frames_{recipe}.c16"
            write_frames(frames[recipe], recipe, x, y)
        samples = {(name, kind): [] for name, *_ in JOBS for kind in kinds}
        for name, _call, recipe, _case, _code in JOBS:  # warm-up, and the numpy code's check
            x, y = signals[recipe]
            small = (x[:4096], None if y is None else y[:4096])
            for kind in table[name]:
                table[name][kind](*small)
            agree = agreement(table[name]["call"](*small), table[name]["numpy"](*small))
            results["jobs"][name]["agreement"] = agree
        for repetition in range(args.repetitions):
            order = list(samples)
            order_random.shuffle(order)
            for name, kind in order:
                recipe, case = next((j[2], j[3]) for j in JOBS if j[0] == name)
                if kind == "host":
                    samples[name, kind].append(
                        host_ns(build, case, args.host_seconds, frames[recipe]))
                elif kind == "host_repeating":
                    samples[name, kind].append(host_ns(build, case, args.host_seconds))
                else:
                    x, y = signals[recipe]
                    samples[name, kind].append(cpu_ns(table[name][kind], x, y) / n)
            print(f"size {n}: repetition {repetition + 1} of {args.repetitions}", file=sys.stderr)
        for (name, kind), values in samples.items():
            row = results["jobs"][name]["sizes"].setdefault(str(n), {})
            row[kind] = {"median": float(np.median(values)),
                         "cv": float(np.std(values) / np.mean(values))}
        del signals
        for path in frames.values():
            path.unlink()
    results["load_after"] = os.getloadavg()
    for name, *_ in JOBS:
        for n in sizes:
            for kind in ["call", "numpy"] + (["before"] if args.before else []):
                command = [sys.executable, __file__, "peak", "--build", str(build), "--job", name,
                           "--kind", kind, "--size", str(n)]
                if args.before:
                    command += ["--before", str(args.before)]
                done = subprocess.run(command, capture_output=True, text=True, check=True)
                results["jobs"][name]["sizes"][str(n)][kind]["memory"] = json.loads(done.stdout)
        print(f"peak memory: {name}", file=sys.stderr)
    out = Path(args.out)
    out.write_text(json.dumps(results, indent=1))


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f
                          if line.startswith("model name")), "")
    except OSError:
        pass
    return f"{model or platform.processor()}, {platform.system()} {platform.release()}"


# -- the report -------------------------------------------------------------------------------


def mib(b):
    return b / (1 << 20)


def section(results):
    sizes = results["sizes"]
    before = bool(results.get("before"))
    lines = [HEADING, ""]
    lines.append(
        "What users run from Python: each array call of the package (`lib.NAME(x)`, the call as "
        "typed, on the signal of the per-sample table's row for that model and setting) beside "
        "the numpy code a user would write instead (below the table) and beside the model's own "
        "cost per sample through the cheapest host: the per-sample table's callbacks, once over "
        "the first 2^20 samples of the job's own signal and once over the per-sample table's "
        "own signal, 4096 samples over and over. The targets hold the call to the first, which "
        "runs over the same samples. "
        "Result alone: arrays of the call's result types and shapes, made and written once, "
        "in the same run: what handing back a new array costs any call, numpy's too (the "
        "kernel clears each fresh page as it is first touched), which the cheapest host, "
        "writing into one variable, never pays. "
        "All measured in one process, side by side: every contender once per repetition, "
        "in a fresh random order each time, on the pinned core. CPU time per sample, medians. "
        "Peak memory: each call and each numpy code again in a fresh process of its own, the "
        "peak resident size (VmHWM, reset through /proc/self/clear_refs once the input is in "
        "place) less the resident size with the input in place: every allocation, numpy's and "
        "the library's. Written by `tools/run-benchmarks` "
        "(`benchmarks/user_jobs/array_calls.py`).")
    lines.append("")
    lines.append(f"- Machine: {results['machine']}; pinned to CPU "
                 f"{','.join(map(str, results['cpus']))}")
    lines.append(f"- Date: {results['date']}; {results['repetitions']} repetitions per size")
    lines.append("- Load average before and after: "
                 + ", ".join(f"{x:.2f}" for x in results["load_before"]) + "; "
                 + ", ".join(f"{x:.2f}" for x in results["load_after"]))
    if before:
        lines.append(f"- Before: the array calls of {results['before']} (its package and its "
                     "release build), measured in the same run")
    lines.append("")
    head = ["Job", "Samples", "ternwick ns"]
    if before:
        head += ["before ns"]
    head += ["numpy ns", "numpy ÷ ternwick", "cheapest host ns: the job's samples / repeating",
             f"ternwick ÷ host (≤ {TIME_TARGET})", "result alone ns", "ternwick ÷ (host + result)",
             "peak above input, MiB (ternwick / numpy)",
             f"ternwick peak ÷ (input + output) (≤ {MEMORY_TARGET})"]
    lines.append("| " + " | ".join(head) + " |")
    lines.append("|---|---:" + "|---:" * (len(head) - 2) + "|")
    met = total = 0
    missed = []
    for name, job in results["jobs"].items():
        for n in sizes:
            row = job["sizes"][str(n)]
            call, numpy_, host = row["call"], row["numpy"], row["host"]
            by_host = call["median"] / host["median"]
            memory = call["memory"]
            by_memory = (memory["input"] + memory["above_input"]) / (memory["input"] +
                                                                     memory["output"])
            for ok, what in ((by_host <= TIME_TARGET, "time"),
                             (by_memory <= MEMORY_TARGET, "memory")):
                met += ok
                total += 1
                if not ok:
                    missed.append(f"{name} at {n:.0e} ({what})")
            cells = [f"`{job['call']}`", f"{n:.0e}", f"{call['median']:.1f}"]
            if before:
                cells.append(f"{row['before']['median']:.1f}")
            cells += [f"{numpy_['median']:.1f}", f"{numpy_['median'] / call['median']:.2f}",
                      f"{host['median']:.1f} / {row['host_repeating']['median']:.1f}",
                      f"{by_host:.2f}", f"{row['result']['median']:.1f}",
                      f"{call['median'] / (host['median'] + row['result']['median']):.2f}",
                      f"{mib(memory['above_input']):.0f} / "
                      f"{mib(numpy_['memory']['above_input']):.0f}",
                      f"{by_memory:.2f}"]
            lines.append("| " + " | ".join(cells) + " |")
    lines.append("")
    lines.append(f"Targets: ternwick ÷ host ≤ {TIME_TARGET} and peak ÷ (input + output) ≤ "
                 f"{MEMORY_TARGET} on every row. Met: {met} of {total}."
                 + (f" Missed: {'; '.join(missed)}." if missed else ""))
    lines.append("")
    lines.append("The numpy code of each job (x the input, y the second; the last line's value "
                 "is the result; `POINTS` and `BITS` are edgedem's points and bits from "
                 "`ternwick.symbols.edge_constellation()`), and the share of the call's values it "
                 "gives too on the first 4096 samples (decisions equal, quantities within 1e-9):")
    lines.append("")
    for name, job in results["jobs"].items():
        code = job["numpy"].replace("\n", "; ")
        lines.append(f"- {name}: `{code}` ({100 * job['agreement']:.2f} %)")
    lines.append("")
    return "\n".join(lines)


def report(args):
    results = json.loads(Path(args.results).read_text())
    text = section(results)
    doc = Path(args.doc)
    page = doc.read_text() if doc.exists() else "# Performance\n"
    if HEADING in page:  # in place of the earlier table, up to the next section
        start = page.index(HEADING)
        end = page.find("\n## ", start + len(HEADING))
        page = page[:start] + text + (page[end + 1:] if end >= 0 else "")
    elif "\n## Floors and liquid-dsp" in page:  # right after the per-sample table
        at = page.index("\n## Floors and liquid-dsp") + 1
        page = page[:at] + text + "\n" + page[at:]
    else:
        page = page.rstrip("\n") + "\n\n" + text
    temporary = doc.with_name(doc.name + ".tmp")
    temporary.write_text(page)
    os.replace(temporary, doc)
    print(text)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="command", required=True)
    m = sub.add_parser("measure")
    m.add_argument("--build", default=str(ROOT / "build-bench"))
    m.add_argument("--out", required=True)
    m.add_argument("--sizes", default="1e6,1e7")
    m.add_argument("--repetitions", type=int, default=9)
    m.add_argument("--host-seconds", type=float, default=0.2)
    m.add_argument("--before", help="a checkout whose package and release build (build/) to "
                   "measure beside this one")
    k = sub.add_parser("peak")
    k.add_argument("--build", required=True)
    k.add_argument("--job", required=True)
    k.add_argument("--kind", required=True)
    k.add_argument("--size", required=True)
    k.add_argument("--before")
    r = sub.add_parser("report")
    r.add_argument("results")
    r.add_argument("--doc", default=str(ROOT / "docs" / "performance.md"))
    args = p.parse_args()
    {"measure": measure, "peak": peak, "report": report}[args.command](args)


if __name__ == "__main__":
    main()
