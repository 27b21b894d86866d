"""Error-rate sweeps: symbol and bit error rates of a detector against Es/N0.

    import ternwick
    table = ternwick.sweep("pskdem", [{"M": 8}, {"M": 16}], "0:16:2", min_errors=200)
    table.to_csv("psk.csv"); table.plot("psk.png"); frame = table.frame

Every point runs in chunks of symbols. A chunk is work for the host bridge alone (labels,
mapping, noise, the model, counting); Python only schedules chunks and adds up their counts, so
chunks run on local worker processes (the default), on any concurrent.futures executor, or on a
Dask cluster (pass its Client). A chunk draws from its own generator keyed by (seed, parameter
set, point, chunk index), and a point stops on its chunks taken in index order, so the table is
the same whatever ran the chunks, in whatever order, and equals what `ternwick-host sweep`
writes for the same arguments.
"""

import concurrent.futures as cf
from concurrent.futures.process import BrokenProcessPool
import ctypes
import math
import multiprocessing
import os
import sys
import threading
import time

from . import _loader

__all__ = ["sweep", "SweepTable", "SweepError", "COLUMNS", "points"]

COLUMNS = (
    "model,parameters,esn0_db,ebn0_db,symbols,symbol_errors,bits,bit_errors,ser,ser_low,"
    "ser_high,ber,ber_low,ber_high,theory_ser,theory_ber,chunks,stop_reason,seed,confidence,"
    "interval,library_version,wall_time_s"
).split(",")

ANALOG_COLUMNS = (
    "model,parameters,cnr_db,samples,signal_energy,noise_energy,snr_db,theory_snr_db,chunks,"
    "stop_reason,seed,library_version,wall_time_s"
).split(",")

# Lower-case names in a parameter set belong to the channel, not to the model.
CHANNEL = ("phase_offset", "frequency_offset", "modulation", "tone")
_ERROR_SIZE = 1024


class SweepError(ValueError):
    """The sweep cannot run as asked: unknown model, a model without labels, bad arguments."""


# ---------------------------------------------------------------------------------------------
# The bridge, in this process and in every worker


def _declare(bridge):
    c = ctypes
    i64, u64 = c.c_int64, c.c_uint64
    sigs = {
        "ternwick_bridge_sweep_chunk": (
            c.c_int,
            [c.c_char_p, c.c_char_p, c.POINTER(c.c_char_p), c.POINTER(c.c_double), c.c_int]
            + [c.POINTER(c.c_double), c.c_double]
            + [i64, i64, u64, u64, u64, u64, c.POINTER(i64), c.POINTER(c.c_double), c.c_char_p,
               c.c_int],
        ),
        "ternwick_bridge_sweep_check": (
            c.c_int,
            [c.c_char_p, c.c_char_p, c.POINTER(c.c_char_p), c.POINTER(c.c_double), c.c_int]
            + [c.POINTER(c.c_double), c.POINTER(c.c_int), c.c_char_p, c.c_int, c.c_char_p,
               c.c_int],
        ),
        "ternwick_bridge_sweep_theory": (
            c.c_int,
            [c.c_char_p, c.POINTER(c.c_char_p), c.POINTER(c.c_double), c.c_int, c.c_double]
            + [c.POINTER(c.c_double)] * 2,
        ),
        "ternwick_bridge_sweep_analog_theory": (
            c.c_int, [c.c_char_p, c.POINTER(c.c_double), c.c_double, c.POINTER(c.c_double)]),
        "ternwick_bridge_sweep_library_version": (c.c_int, [c.c_char_p, c.c_char_p, c.c_int]),
    }
    for name, (restype, argtypes) in sigs.items():
        f = getattr(bridge, name)
        f.restype, f.argtypes = restype, argtypes
    return bridge


_bridges = {}


def _bridge(path):
    if path not in _bridges:
        _bridges[path] = _declare(ctypes.CDLL(path))
    return _bridges[path]


def _bridge_path(library_path):
    bridge = _loader.bridge(library_path)
    for place, loaded in _loader._bridges.items():
        if loaded is bridge:
            return place
    raise SweepError("cannot find the ternwick bridge")


def _pairs(parameters):
    names = [n.encode() for n in parameters]
    return (
        (ctypes.c_char_p * max(len(names), 1))(*names),
        (ctypes.c_double * max(len(names), 1))(*parameters.values()),
        len(names),
    )


def _channel(offsets):
    return (ctypes.c_double * 4)(*offsets)


def _run_chunk(bridge_path, library_path, model, parameters, offsets, esn0, symbols, first, keys):
    """One chunk, in whatever process runs it: (symbols, symbol errors, bits, bit errors,
    signal energy, noise energy)."""
    b = _bridge(bridge_path)
    names, values, n = _pairs(parameters)
    counts = (ctypes.c_int64 * 4)()
    energies = (ctypes.c_double * 2)()
    error = ctypes.create_string_buffer(_ERROR_SIZE)
    answer = b.ternwick_bridge_sweep_chunk(
        library_path.encode(), model.encode(), names, values, n, _channel(offsets), esn0,
        symbols, first, *keys, counts, energies, error, _ERROR_SIZE)
    if answer != 0:
        text = error.value.decode(errors="replace")
        raise SweepError(text) if answer == 1 else RuntimeError(text)
    return tuple(counts) + tuple(energies)


# ---------------------------------------------------------------------------------------------
# Arguments


def points(start, stop, step):
    """START, START + STEP, ... up to STOP inclusive, as `ternwick-host sweep --esn0` counts."""
    if not all(math.isfinite(v) for v in (start, stop, step)):
        raise SweepError("the Es/N0 range needs finite numbers")
    if not step > 0:
        raise SweepError("the Es/N0 step must be greater than 0")
    if stop < start:
        raise SweepError("the Es/N0 range decreases (its stop is below its start)")
    count = math.floor((stop - start) / step + 1e-6)
    if count > 100000:
        raise SweepError("the Es/N0 range holds too many points")
    return [start + k * step for k in range(count + 1)]


def _esn0_list(esn0_db):
    if isinstance(esn0_db, str):
        parts = esn0_db.split(":")
        if len(parts) != 3:
            raise SweepError(f"Es/N0 range {esn0_db!r}: expected 'START:STOP:STEP'")
        try:
            return points(*(float(p) for p in parts))
        except ValueError:
            raise SweepError(f"Es/N0 range {esn0_db!r}: not numbers") from None
    try:
        values = [float(v) for v in (esn0_db if hasattr(esn0_db, "__iter__") else [esn0_db])]
    except (TypeError, ValueError):
        raise SweepError(f"Es/N0 points {esn0_db!r}: not numbers") from None
    if not values:
        raise SweepError("the Es/N0 range holds no point")
    for a, b in zip(values, values[1:]):
        if not b > a:
            raise SweepError(f"the Es/N0 points must increase ({a:g} then {b:g})")
    if not all(math.isfinite(v) for v in values):
        raise SweepError("every Es/N0 point must be a finite number")
    return values


def _sets(parameters):
    given = [parameters] if parameters is None or isinstance(parameters, dict) else parameters
    sets = []
    for p in given:
        p = dict(p or {})
        try:
            offsets = tuple(float(p.pop(k, math.nan)) for k in CHANNEL)
        except (TypeError, ValueError):
            raise SweepError(f"parameters {p!r}: every value must be a number") from None
        if any(math.isinf(v) for v in offsets):
            raise SweepError("the channel settings must be finite")
        try:
            sets.append(({str(k): float(v) for k, v in p.items()}, offsets))
        except (TypeError, ValueError):
            raise SweepError(f"parameters {p!r}: every value must be a number") from None
    if not sets:
        raise SweepError("no parameter set to sweep")
    return sets


def _whole(value, name, least):
    if isinstance(value, bool) or not isinstance(value, int) and not (
            isinstance(value, float) and value.is_integer()):
        raise SweepError(f"{name} must be a whole number, not {value!r}")
    if value < least:
        raise SweepError(f"{name} must be at least {least}" if name != "chunk"
                         else "a chunk must hold at least 1 symbol")
    return int(value)


def _g(pattern, v):
    return pattern % v


def _set_text(parameters, offsets):
    items = [f"{k}={_g('%.10g', v)}" for k, v in parameters.items()]
    items += [f"{k}={_g('%.10g', v)}" for k, v in zip(CHANNEL, offsets) if not math.isnan(v)]
    return ";".join(items)


def _set_key(parameters, offsets):
    text = "".join(f"{k}={_g('%.17g', v)};" for k, v in parameters.items())
    return text + ";".join(f"{k}={_g('%.17g', v)}" for k, v in zip(CHANNEL, offsets))


# ---------------------------------------------------------------------------------------------
# The chunk log


class _Log:
    """One line per chunk after a line naming the sweep; the same file `ternwick-host sweep
    --log` keeps, so either can resume the other's sweep."""

    def __init__(self, path, header, reuse):
        self.path = os.fspath(path)
        self.known = {}
        fresh = True
        text = ""
        if os.path.exists(self.path):
            with open(self.path, encoding="utf-8", errors="replace", newline="") as f:
                text = f.read()
        lines = text.split("\n")
        complete = lines[:-1]  # a last line without its newline was cut short
        if lines[-1] and not complete:
            raise SweepError(f"{self.path} is not a sweep log")
        if complete:
            if complete[0] != header:
                raise SweepError(f"{self.path} is the log of another sweep "
                                 f"(line 1: {complete[0][:120]!r})")
            fresh = False
            for line in complete[1:]:
                f = line.split()
                if len(f) == 9 and all(x.lstrip("-").isdigit() for x in f[:7]):
                    try:
                        counts = tuple(int(x) for x in f[3:7]) + (float(f[7]), float(f[8]))
                    except ValueError:
                        continue
                    if reuse:
                        self.known[tuple(int(x) for x in f[:3])] = counts
        self.file = open(self.path, "a", encoding="utf-8")
        if lines[-1] and complete:
            self.file.write("\n")
        if fresh:
            self.file.write(header + "\n")
            self.file.flush()

    def add(self, key, counts):
        self.known[key] = counts
        self.file.write(" ".join([str(v) for v in key + tuple(counts[:4])]
                                 + ["%.17g" % v for v in counts[4:]]) + "\n")
        self.file.flush()

    def close(self):
        self.file.close()


# ---------------------------------------------------------------------------------------------
# Running


class _Workers:
    """The executor the chunks go to; a pool of our own is started again when a worker dies."""

    def __init__(self, executor):
        self.own = executor is None or isinstance(executor, int)
        self.count = (os.cpu_count() or 1) if executor is None else executor
        if self.own:
            if isinstance(self.count, bool) or self.count < 1:
                raise SweepError("executor: the number of local workers must be at least 1")
            self.pool = self._start()
        elif hasattr(executor, "get_executor"):  # a Dask distributed Client
            self.pool = executor.get_executor()
            try:
                self.count = max(sum(executor.nthreads().values()), 1)
            except Exception:  # noqa: BLE001 - any client without the query
                self.count = os.cpu_count() or 1
        elif hasattr(executor, "submit"):
            self.pool = executor
            self.count = getattr(executor, "_max_workers", None) or os.cpu_count() or 1
        else:
            raise SweepError(f"executor {executor!r} has no submit()")
        self.restarts = 0

    def _start(self):
        # Forked workers start at once and need no import guard in the caller's script; with
        # other threads running a fork could copy a lock held by one of them, so then spawn.
        method = "fork" if threading.active_count() == 1 else "spawn"
        if method not in multiprocessing.get_all_start_methods():
            method = "spawn"
        return cf.ProcessPoolExecutor(self.count, mp_context=multiprocessing.get_context(method))

    def restart(self):
        if not self.own or self.restarts >= 10:
            return False
        self.restarts += 1
        self.pool.shutdown(wait=True, cancel_futures=True)
        self.pool = self._start()
        return True

    def close(self):
        if self.own:
            self.pool.shutdown(wait=True, cancel_futures=True)


def _progress_line(set_text, model, esn0, symbols, errors, reason):
    ser = errors / symbols if symbols else 0.0
    return "%-16s %7.2f dB %14d symbols %10d errors  SER %-11.4g %s" % (
        set_text or model, esn0, symbols, errors, ser, reason or "running")


def _run_point(workers, task, log, key, most, chunk_size, max_symbols, min_errors, show):
    """Counts of one point and its stop reason, from chunks taken in index order."""
    done, pending = {}, {}
    nxt = taken = 0
    total = [0, 0, 0, 0, 0.0, 0.0]
    reason = None

    def size(k):
        return min(chunk_size, max_symbols - k * chunk_size)

    def submit(k):
        try:
            future = workers.pool.submit(_run_chunk, *task, size(k), k * chunk_size, key + (k,))
        except BrokenProcessPool:  # a worker died since the last look
            recover([k])
            return
        pending[future] = k

    def recover(lost):
        # A pool of our own that lost a worker: a fresh pool runs every chunk in flight again.
        lost = sorted(set(pending.values()) | set(lost))
        pending.clear()
        if not workers.restart():
            raise BrokenProcessPool("a worker of the pool died")
        for j in lost:
            submit(j)

    known = log.known if log is not None else {}
    try:
        while reason is None:
            while nxt < most and len(pending) < 2 * workers.count:
                if key[1:] + (nxt,) in known:
                    done[nxt] = known[key[1:] + (nxt,)]
                else:
                    submit(nxt)
                nxt += 1
            if taken not in done:
                finished, _ = cf.wait(pending, return_when=cf.FIRST_COMPLETED)
                for f in finished:
                    if f not in pending:  # resubmitted by a recovery in this loop
                        continue
                    k = pending.pop(f)
                    try:
                        counts = f.result()
                    except BrokenProcessPool:
                        recover([k])
                        break
                    done[k] = counts
                    if log is not None:
                        log.add(key[1:] + (k,), counts)
            moved = False
            while reason is None and taken in done:
                for i, v in enumerate(done.pop(taken)):
                    total[i] += v
                taken += 1
                moved = True
                if min_errors is not None and total[1] >= min_errors:
                    reason = "min_errors"
                elif total[0] >= max_symbols:
                    reason = "max_symbols"
            if moved and reason is None and show:
                show(total, None)
    finally:
        for f in pending:
            f.cancel()
    return total, taken, reason


class SweepTable:
    """The sweep's rows, in order; `csv()` is the text `ternwick-host sweep` writes."""

    def __init__(self, rows, texts, model, columns=COLUMNS):
        self.rows = rows  # one dict per point, keyed by column
        self._texts = texts  # the same as the CSV shows them
        self.model = model
        self.columns = list(columns)

    def __len__(self):
        return len(self.rows)

    def __iter__(self):
        return iter(self.rows)

    def __repr__(self):
        return f"<SweepTable {self.model}: {len(self.rows)} points>"

    def csv(self):
        lines = [",".join(self.columns)]
        for t in self._texts:
            lines.append(",".join(t[c] for c in self.columns))
        return "\n".join(lines) + "\n"

    def to_csv(self, path=None):
        """The CSV text; written to path (through a temporary file, renamed) when given."""
        text = self.csv()
        if path is not None:
            _replace(path, text.encode())
        return text

    @property
    def frame(self):
        """The table as a pandas DataFrame (pandas needed)."""
        import pandas as pd

        return pd.DataFrame([{c: r[c] for c in self.columns} for r in self.rows],
                            columns=self.columns)

    def plot(self, path, *others):
        """SER and BER against Es/N0 (output SNR against CNR for the analog models) as a PNG,
        one curve per parameter set of this table and of the other tables given: matplotlib
        where installed, else gnuplot."""
        _plot([self, *others], path)


def _replace(path, data):
    path = os.fspath(path)
    temporary = f"{path}.tmp{os.getpid()}"
    try:
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise


def _intervals(exact, k, n, confidence):
    if n <= 0:
        return 0.0, 1.0
    alpha = 1.0 - confidence
    if exact:
        from scipy.stats import beta

        low = 0.0 if k == 0 else float(beta.ppf(alpha / 2, k, n - k + 1))
        high = 1.0 if k == n else float(beta.ppf(1 - alpha / 2, k + 1, n - k))
        return low, high
    from statistics import NormalDist

    z = NormalDist().inv_cdf(1.0 - alpha / 2.0)
    p = k / n
    centre = (p + z * z / (2.0 * n)) / (1.0 + z * z / n)
    half = z / (1.0 + z * z / n) * math.sqrt(p * (1.0 - p) / n + z * z / (4.0 * n * n))
    return max(0.0, centre - half), min(1.0, centre + half)


def _have_scipy():
    try:
        import scipy.stats  # noqa: F401
    except ImportError:
        return False
    return True


def sweep(model, parameters, esn0_db, *, min_errors=100, max_symbols=10_000_000, chunk=100_000,
          target_ser=None, seed=0, executor=None, store=None, resume=True, confidence=0.95,
          library=None, progress=None):
    """Symbol and bit error rates of a symbol detector against Es/N0; answers a SweepTable.

    model: "pskdem", "qamdem", "dqpskdem" or "edgedem". parameters: a dict of model parameters
    (one curve) or a list of them (one curve each); "phase_offset" (radians) and
    "frequency_offset" (cycles per symbol) turn the channel. esn0_db: increasing points in dB,
    or "START:STOP:STEP". A point stops at min_errors symbol errors or max_symbols symbols; a
    curve ends after its first point with no errors or with SER below target_ser. executor:
    None (local worker processes, one per core), a number of local workers, any
    concurrent.futures executor, or a dask.distributed Client. store: a chunk log file; with
    resume, chunks already in it are taken from it. library: the model library (the default
    one otherwise). progress: a progress table on standard error (default: when it is a
    terminal).
    """
    esn0 = _esn0_list(esn0_db)
    sets = _sets(parameters)
    min_errors = _whole(min_errors, "min_errors", 1)
    max_symbols = _whole(max_symbols, "max_symbols", 1)
    chunk = _whole(chunk, "chunk", 1)
    seed = _whole(seed, "seed", 0)
    if target_ser is not None and not 0.0 <= float(target_ser) < 1.0:
        raise SweepError("target_ser must lie in [0, 1)")
    if not 0.0 < float(confidence) < 1.0:
        raise SweepError("confidence must lie strictly between 0 and 1")
    target = float(target_ser or 0.0)
    confidence = float(confidence)

    library_path = _loader.model_library_path(library)
    try:
        bridge_path = _bridge_path(library_path)
    except _loader.LoadError as e:
        raise SweepError(str(e)) from None
    b = _bridge(bridge_path)
    error = ctypes.create_string_buffer(_ERROR_SIZE)
    name_out = ctypes.create_string_buffer(64)
    bits = []
    for params, offsets in sets:
        nbits = ctypes.c_int(0)
        names, values, n = _pairs(params)
        answer = b.ternwick_bridge_sweep_check(library_path.encode(), str(model).encode(), names,
                                             values, n, _channel(offsets), ctypes.byref(nbits),
                                             name_out, 64, error, _ERROR_SIZE)
        if answer != 0:
            text = error.value.decode(errors="replace")
            raise SweepError(text) if answer == 1 else RuntimeError(text)
        bits.append(nbits.value)
    model = name_out.value.decode()
    analog = bits[0] == 0  # amdem, envelope, fmdem: output SNR, every point max_symbols long
    version = b.ternwick_bridge_sweep_library_version(library_path.encode(), error, _ERROR_SIZE)
    version_text = f"{version >> 16}.{(version >> 8) & 0xff}.{version & 0xff}"
    exact = _have_scipy()
    show_progress = sys.stderr.isatty() if progress is None else bool(progress)

    header = (f"ternwick sweep log 1: model={model} seed={seed} chunk={chunk} sets="
              + "".join(f"[{_set_key(p, o)}]" for p, o in sets)
              + " esn0=" + "".join(_g("%.17g", e) + ";" for e in esn0))
    log = _Log(store, header, resume) if store is not None else None
    workers = _Workers(executor)
    most = (max_symbols + chunk - 1) // chunk
    rows = []
    try:
        for s, (params, offsets) in enumerate(sets):
            text = _set_text(params, offsets)
            for p, e in enumerate(esn0):
                started = time.monotonic()
                live = show_progress and sys.stderr.isatty()

                def show(total, reason, e=e, text=text):
                    line = _progress_line(text, model, e, total[0], total[1], reason)
                    if reason is not None:
                        sys.stderr.write(("\r" if live else "") + line + "\n")
                    elif live:
                        sys.stderr.write("\r" + line)
                    sys.stderr.flush()

                task = (bridge_path, library_path, model, params, offsets, e)
                total, taken, reason = _run_point(
                    workers, task, log, (seed, s, p), most, chunk, max_symbols,
                    None if analog else min_errors, show if show_progress else None)
                if analog:
                    pass
                elif total[1] == 0:
                    reason = "no_errors"
                elif target > 0.0 and total[1] / total[0] < target:
                    reason = "target_ser"
                wall = time.monotonic() - started
                if show_progress:
                    show(total, reason)
                if analog:
                    rows.append(_analog_row(model, offsets, text, e, total, taken, reason, seed,
                                            version_text, wall, b))
                else:
                    rows.append(_row(model, params, offsets, text, bits[s], e, total, taken,
                                     reason, seed, confidence, exact, version_text, wall, b))
                if reason in ("no_errors", "target_ser"):
                    break
    finally:
        workers.close()
        if log is not None:
            log.close()
    return SweepTable([r for r, _ in rows], [t for _, t in rows], model,
                      ANALOG_COLUMNS if analog else COLUMNS)


def _row(model, params, offsets, text, bits, esn0, total, taken, reason, seed, confidence,
         exact, version, wall, b):
    symbols, serr, nbits, berr = total[:4]
    ser_low, ser_high = _intervals(exact, serr, symbols, confidence)
    ber_low, ber_high = _intervals(exact, berr, nbits, confidence)
    theory_ser = theory_ber = math.nan
    if all(math.isnan(v) or v == 0.0 for v in offsets[:2]):
        names, values, n = _pairs(params)
        ts, tb = ctypes.c_double(), ctypes.c_double()
        if b.ternwick_bridge_sweep_theory(model.encode(), names, values, n, esn0,
                                        ctypes.byref(ts), ctypes.byref(tb)) == 0:
            theory_ser, theory_ber = ts.value, tb.value
    row = {
        "model": model, "parameters": text, "esn0_db": esn0,
        "ebn0_db": esn0 - 10.0 * math.log10(bits), "symbols": symbols, "symbol_errors": serr,
        "bits": nbits, "bit_errors": berr, "ser": serr / symbols, "ser_low": ser_low,
        "ser_high": ser_high, "ber": berr / nbits, "ber_low": ber_low, "ber_high": ber_high,
        "theory_ser": theory_ser, "theory_ber": theory_ber, "chunks": taken,
        "stop_reason": reason, "seed": seed, "confidence": confidence,
        "interval": "clopper-pearson" if exact else "wilson", "library_version": version,
        "wall_time_s": wall,
    }

    def maybe(v):
        return "" if math.isnan(v) else _g("%.6g", v)

    return row, {
        **{c: str(row[c]) for c in COLUMNS},
        "esn0_db": _g("%.10g", esn0), "ebn0_db": _g("%.10g", row["ebn0_db"]),
        "ser": _g("%.10g", row["ser"]), "ber": _g("%.10g", row["ber"]),
        **{c: _g("%.6g", row[c]) for c in ("ser_low", "ser_high", "ber_low", "ber_high")},
        "theory_ser": maybe(theory_ser), "theory_ber": maybe(theory_ber),
        "confidence": _g("%.10g", confidence), "wall_time_s": _g("%.3f", wall),
    }


def _analog_row(model, offsets, text, cnr, total, taken, reason, seed, version, wall, b):
    samples, signal, noise = total[0], total[4], total[5]
    snr = ctypes.c_double()
    b.ternwick_bridge_sweep_analog_theory(model.encode(), _channel(offsets), cnr, ctypes.byref(snr))
    row = {
        "model": model, "parameters": text, "cnr_db": cnr, "samples": samples,
        "signal_energy": signal, "noise_energy": noise,
        "snr_db": 10.0 * math.log10(signal / noise) if noise > 0 else math.inf,
        "theory_snr_db": 10.0 * math.log10(snr.value), "chunks": taken, "stop_reason": reason,
        "seed": seed, "library_version": version, "wall_time_s": wall,
    }
    return row, {
        **{c: str(row[c]) for c in ANALOG_COLUMNS},
        **{c: _g("%.10g", row[c]) for c in ("cnr_db", "signal_energy", "noise_energy")},
        **{c: _g("%.6g", row[c]) for c in ("snr_db", "theory_snr_db")},
        "wall_time_s": _g("%.3f", wall),
    }


# ---------------------------------------------------------------------------------------------
# The plot


def _curves(tables):
    """(label, rows, analog) per parameter set of every table, and the plot's title."""
    analog = {t.columns[2] == "cnr_db" for t in tables}
    if len(analog) != 1:
        raise SweepError("error-rate and output-SNR tables cannot share a plot")
    analog = analog.pop()
    models = sorted({t.model for t in tables})
    curves = {}
    for t in tables:
        for r in t.rows:
            if analog or r["symbol_errors"] > 0:
                label = r["parameters"] or t.model
                if len(models) > 1:
                    label = f"{t.model} {r['parameters']}".strip()
                curves.setdefault(label, []).append(r)
    return curves, analog, ", ".join(models) + " in white Gaussian noise"


# What a curve draws: (label, x, y, low, high, theory) of each quantity on the plot.
def _series(rows, analog):
    if analog:
        return [("SNR", "cnr_db", "snr_db", None, None, "theory_snr_db")]
    return [(q.upper(), "esn0_db", q, q + "_low", q + "_high", "theory_" + q)
            for q in ("ser", "ber")]


def _plot(tables, path):
    try:
        import matplotlib
    except ImportError:
        return _gnuplot(tables, path)
    matplotlib.use("Agg", force=False)
    import matplotlib.pyplot as plt

    curves, analog, title = _curves(tables)
    figure, axes = plt.subplots(figsize=(9, 6))
    for n, (label, rows) in enumerate(curves.items()):
        colour = f"C{n}"
        for (name, x, y, low, high, theory), marker, dash in zip(
                _series(rows, analog), "os", ("--", ":")):
            xs, ys = [r[x] for r in rows], [r[y] for r in rows]
            bars = None if low is None else [[r[y] - r[low] for r in rows],
                                             [r[high] - r[y] for r in rows]]
            axes.errorbar(xs, ys, yerr=bars, color=colour, marker=marker, capsize=3,
                          linestyle="none", label=f"{name} {label}")
            ts = [r[theory] for r in rows]
            if not all(math.isnan(v) for v in ts):
                axes.plot(xs, ts, color=colour, linestyle=dash, label=f"{name} theory")
    if not analog:
        axes.set_yscale("log")
    axes.set_xlabel("CNR (dB)" if analog else "Es/N0 (dB)")
    axes.set_ylabel("output SNR (dB)" if analog else "error rate")
    axes.set_title(title)
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(loc="upper left" if analog else "lower left", fontsize="small")
    path = os.fspath(path)
    temporary = f"{path}.tmp{os.getpid()}.png"
    try:
        figure.savefig(temporary, dpi=100)
        os.replace(temporary, path)
    finally:
        plt.close(figure)
        if os.path.exists(temporary):
            os.remove(temporary)


def _gnuplot(tables, path):
    import subprocess

    def quoted(text):
        return "'" + text.replace("'", "''") + "'"

    curves, analog, title = _curves(tables)
    path = os.fspath(path)
    temporary = f"{path}.tmp{os.getpid()}.png"
    data, plots = [], []
    for n, (label, rows) in enumerate(curves.items()):
        block = f"$set{n}"
        data.append(f"{block} << EOD")
        columns = []
        for name, x, y, low, high, theory in _series(rows, analog):
            first = len(columns) + 2
            columns += [y] + ([low, high] if low else []) + [theory]
            using = f"{first}:{first + 1}:{first + 2}" if low else f"{first}"
            style = "yerrorbars" if low else "points"
            plots.append(f"{block} using 1:{using} with {style} lc {n + 1} pt 7 title "
                         f"{quoted(name + ' ' + label)}")
            plots.append(f"{block} using 1:{first + (3 if low else 1)} with lines dt 2 "
                         f"lc {n + 1} title {quoted(name + ' theory')}")
        data += [" ".join("%.10g" % r[c] for c in [_series(rows, analog)[0][1]] + columns)
                 for r in rows]
        data.append("EOD")
    script = "\n".join(data) + (
        f"\nset terminal pngcairo size 900,600\nset output {quoted(temporary)}\n"
        + ("" if analog else "set logscale y\nset format y '10^{%L}'\n")
        + f"set xlabel '{'CNR' if analog else 'Es/N0'} (dB)'\n"
        + f"set ylabel '{'output SNR (dB)' if analog else 'error rate'}'\nset grid\n"
        + f"set key {'top' if analog else 'bottom'} left\nset title {quoted(title)}\n"
        + "plot " + ", ".join(plots) + "\n")
    try:
        subprocess.run(["gnuplot"], input=script.encode(), check=True, capture_output=True)
        os.replace(temporary, path)
    except FileNotFoundError:
        raise RuntimeError("neither matplotlib nor gnuplot is installed to plot") from None
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)
