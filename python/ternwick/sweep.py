"""Error-rate sweeps: symbol and bit error rates of a detector against Es/N0.

    import ternwick
    table = ternwick.sweep("pskdem", [{"M": 8}, {"M": 16}], "0:16:2", min_errors=200)
    table.to_csv("psk.csv"); table.plot("psk.png"); frame = table.frame

The sweep is the engine behind `ternwick-host sweep`, reached through the bridge: it plans the
chunks, decides when a point stops, keeps the store and writes the table. This module only
carries the engine's chunk requests to whatever runs them and their counts back: by default
threads of this process (the engine's own, as in the tool), or any concurrent.futures executor,
or a Dask cluster (pass its Client). The table is the same, digit for digit, whatever ran the
chunks, and equals what `ternwick-host sweep` writes for the same arguments.
"""

import concurrent.futures as cf
import contextlib
import ctypes
import io
import math
import os
import signal
import sys
import threading
import time
import zlib

from . import _loader

__all__ = ["sweep", "SweepTable", "SweepError"]

_TEXT_SIZE = 4096


class SweepError(ValueError):
    """The sweep cannot run as asked: unknown model, a model without labels, bad arguments."""


def _raise(error, prefix=""):
    text = prefix + error.text.decode(errors="replace")
    raise SweepError(text) if error.kind == _loader.REFUSED else RuntimeError(text)


def _text(value):
    # Numbers exactly as Python holds them; the engine reads and checks every one.
    if isinstance(value, (bool, str)):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    if hasattr(value, "__index__"):  # int and numpy's integers, of any size
        return str(value.__index__())
    try:
        return repr(float(value))
    except (TypeError, ValueError):
        return str(value)


def _points(points):
    if isinstance(points, str):
        return points
    if hasattr(points, "__iter__"):
        return ",".join(_text(p) for p in points)
    return _text(points)


def _sets(parameters):
    given = [parameters] if parameters is None or isinstance(parameters, dict) else parameters
    return [",".join(f"{k}={_text(v)}" for k, v in dict(p or {}).items()) for p in given]


def _fetch(call, size=_TEXT_SIZE):
    """A text an entry point copies when it fits and whose length it answers."""
    while True:
        buffer = ctypes.create_string_buffer(size)
        n = call(buffer, size)
        if n < size:
            return n, buffer.value.decode(errors="replace")
        size = n + 1


def _library_for(b, main, model):
    """The library that offers the model: the main one or one that ships beside it, as the
    tool finds a model by name."""
    _, text = _fetch(lambda buffer, size: b.shipped_libraries(main.encode(), buffer, size))
    places = (text or "").splitlines()
    wanted = str(model).lower()
    for place in places if len(places) > 1 else []:
        error = _loader.BridgeError()
        handle = b.open(place.encode(), ctypes.byref(error))
        if not handle:
            continue  # a library that cannot be used offers no model; the main one says why
        try:
            names = [b.model_name(handle, i) or b"" for i in range(b.model_count(handle))]
        finally:
            b.close(handle)
        if wanted in (n.decode(errors="replace").lower() for n in names):
            return place
    return main


def _packed(texts):
    """A task's chunk texts, or their counts, as one small payload: they differ in a few
    numbers, so they compress to a few per cent. A process pool's tasks wait in a pipe; one that
    fills it leaves the pool's feeder blocked on workers that are gone. A result above 16 KiB
    is sent as its length and then its bytes, two writes: a worker stopped and killed between
    them leaves the pool reading the rest for ever. Either way the script could never exit."""
    return zlib.compress("\0".join(texts).encode(), 1)


def _unpacked(packed):
    return zlib.decompress(packed).decode().split("\0")


def _run_chunks(bridge_place, library_path, packed):
    """A task's chunks, in whatever process runs them: their counts as the engine's texts
    (packed), and the seconds they took."""
    chunks = _unpacked(packed)
    b = _loader.bridge_at(bridge_place)
    error = _loader.BridgeError()
    start = time.monotonic()
    counts = []
    for chunk in chunks:
        n, text = _fetch(lambda buffer, size: b.sweep_chunk(
            library_path.encode(), chunk.encode(), buffer, size, ctypes.byref(error)))
        if n < 0:
            _raise(error)
        counts.append(text)
    return _packed(counts), time.monotonic() - start


# ---------------------------------------------------------------------------------------------
# Running


class _Stopped(BaseException):
    """SIGTERM during a sweep: unwinds it like Ctrl-C, then the process ends by the signal."""


@contextlib.contextmanager
def _terminate_unwinds():
    # Only the main thread receives signals, and only a default SIGTERM is ours to take.
    if threading.current_thread() is not threading.main_thread() or \
            signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL:
        yield
        return

    def stop(*_):
        raise _Stopped()

    signal.signal(signal.SIGTERM, stop)
    try:
        yield
    except _Stopped:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGTERM)
        raise
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)


def _notebook():
    """Whether this runs in a Jupyter kernel, whose cell output shows no carriage returns."""
    ipython = sys.modules.get("IPython")
    shell = ipython.get_ipython() if ipython and hasattr(ipython, "get_ipython") else None
    return getattr(shell, "kernel", None) is not None


class _Progress:
    """The progress lines: on a terminal one line rewritten in place, then a line per finished
    point; in a notebook one display updated in place; elsewhere the finished points only."""

    def __init__(self, bridge, handle, on):
        self.b, self.h, self.on = bridge, handle, on
        self.live = on and sys.stderr.isatty() and not _notebook()
        self.display = None
        self.finished = []
        if on and not self.live and _notebook():
            from IPython.display import display

            self.display = display({"text/plain": "sweep starting"}, raw=True, display_id=True)

    def show(self):
        final = ctypes.c_int()
        while True:
            n, line = _fetch(lambda buffer, size: self.b.sweep_progress(
                self.h, buffer, size, ctypes.byref(final)), 512)
            if n < 0:
                return
            if not self.on:
                continue
            if self.display is not None:
                if final.value:
                    self.finished.append(line)
                shown = self.finished + ([] if final.value else [line])
                self.display.update({"text/plain": "\n".join(shown)}, raw=True)
                continue
            if not final.value and not self.live:
                continue
            sys.stderr.write(("\r" if self.live else "") + line + ("\n" if final.value else ""))
            sys.stderr.flush()


def _run_local(b, h, jobs, time_limit, progress):
    error = _loader.BridgeError()
    if b.sweep_run_local(h, jobs, time_limit, ctypes.byref(error)) != 0:
        _raise(error)
    try:
        while True:
            state = b.sweep_wait(h, 0.05, ctypes.byref(error))
            progress.show()
            if state < 0:
                _raise(error)
            if state == 1:
                return
    finally:
        b.sweep_stop(h)
        progress.show()


def _wait_some(futures, seconds):
    """Waits until one of the futures is done or the time has passed."""
    first = next(iter(futures))
    if isinstance(first, cf.Future):
        cf.wait(futures, timeout=seconds, return_when=cf.FIRST_COMPLETED)
        return
    import distributed

    try:
        distributed.wait(list(futures), timeout=seconds, return_when="FIRST_COMPLETED")
    except (distributed.TimeoutError, TimeoutError):
        pass


# Chunks per task grow until a task takes this long, so that what an executor spends per task
# (Dask's scheduling and round trips) stays a few per cent of the work.
_TASK_SECONDS = 0.1
_MOST_PER_TASK = 256
# Tasks in flight per worker: one running, one waiting to start when it ends.
_IN_FLIGHT = 2


def _usable_cores():
    """The cores this process may run on (taskset, cgroup cpusets), not the machine's."""
    try:
        return max(len(os.sched_getaffinity(0)), 1)
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _run_elsewhere(b, h, executor, library_path, time_limit, progress):
    if hasattr(executor, "scheduler_info"):  # a Dask distributed Client
        try:
            workers = max(sum(executor.nthreads().values()), 1)
        except Exception:  # noqa: BLE001 - any client without the query
            workers = _usable_cores()

        def submit(chunks):
            return executor.submit(_run_chunks, place, library_path, _packed(chunks),
                                   pure=False)

        def gather(futures):  # one round trip for all that are done
            return executor.gather(futures) if futures else []
    elif hasattr(executor, "submit"):
        workers = getattr(executor, "_max_workers", None) or _usable_cores()

        def submit(chunks):
            return executor.submit(_run_chunks, place, library_path, _packed(chunks))

        def gather(futures):
            return [f.result() for f in futures]
    else:
        raise SweepError(f"executor {executor!r} has no submit()")
    place = _loader.bridge_place(b)
    error = _loader.BridgeError()
    pending = {}  # future -> (chunks, deadline)
    per_task, each = 1, 0.0
    try:
        while True:
            while len(pending) < _IN_FLIGHT * workers:
                chunks = []
                while len(chunks) < per_task:
                    n, chunk = _fetch(lambda buffer, size: b.sweep_next(
                        h, buffer, size, ctypes.byref(error)))
                    if n < 0:
                        _raise(error)
                    if n == 0:
                        break
                    chunks.append(chunk)
                if not chunks:
                    break
                # A task may take the limit of one chunk beyond ten times its expected time.
                deadline = time.monotonic() + time_limit + 10.0 * each * len(chunks)
                pending[submit(chunks)] = (chunks, deadline)
            if not pending:
                if b.sweep_finished(h):
                    return
                raise RuntimeError("the sweep has no chunk to run and is not finished")
            _wait_some(pending, 0.05)
            now = time.monotonic()
            done = [f for f in pending if f.done()]
            try:
                results = gather(done)
            except cf.process.BrokenProcessPool:
                raise RuntimeError("the executor lost a worker (its pool is broken); "
                                   "the chunks finished so far are stored") from None
            for future, (counts, seconds) in zip(done, results):
                chunks, _ = pending.pop(future)
                for chunk, text in zip(chunks, _unpacked(counts)):
                    if b.sweep_give(h, chunk.encode(), text.encode(), ctypes.byref(error)) != 0:
                        _raise(error)
                each = seconds / len(chunks)
                per_task = max(1, min(_MOST_PER_TASK, int(_TASK_SECONDS / max(each, 1e-6))))
            for future, (chunks, deadline) in pending.items():
                if now > deadline:
                    raise SweepError(f"the chunk '{chunks[0]}' ran longer than the chunk time "
                                     f"limit of {time_limit:g} s")
            progress.show()
    finally:
        progress.show()
        # Chunks beyond a point's stop are left to finish or be dropped by the executor: a
        # cancel would only make it report the cancellation.
        pending.clear()


def sweep(model, parameters=None, esn0_db=None, *, ebn0_db=None, bits="natural",
          min_errors=100, max_symbols=10_000_000, chunk=100_000, target_ser=None, seed=0,
          executor=None, store=None, resume=True, confidence=0.95, library=None, progress=None,
          time_limit=600.0, generator=None):
    """Symbol and bit error rates of a symbol detector against Es/N0; answers a SweepTable.

    model: "pskdem", "qamdem", "dqpskdem" or "edgedem"; a soft demapper, "pskllr", "qamllr" or
    "edgellr", for its GMI beside the BICM capacity as well (told the channel's N0 unless the
    parameters give one); or "amdem", "envelope", "fmdem" for output SNR against CNR. parameters: a dict of model parameters (one curve) or a list of
    them (one curve each); "phase_offset" (radians) and "frequency_offset" (cycles per symbol)
    turn the channel. esn0_db: increasing points in dB, or "START:STOP:STEP" (the CNR for the
    analog models); or ebn0_db instead, the same in Eb/N0. bits: "natural" counts bit errors on
    the model's own labels, "gray" on their Gray labels (per axis for QAM); a soft demapper's
    labels are its MAPPING's. A point stops at
    min_errors symbol errors or max_symbols symbols; a curve ends after its first point with
    no errors or with SER below target_ser. executor: None (threads of this process, one per
    core), a number of threads, any concurrent.futures executor, or a dask.distributed
    Client. store: the results store (an SQLite file); with resume, the chunks it holds are
    taken from it.
    library: the model library (the default one otherwise). progress: a progress table on
    standard error (default: when it is a terminal). time_limit: seconds a chunk may take
    before the sweep fails naming it. generator: what draws the labels and the noise, 2 (the
    ziggurat; the default) or 1 (the polar method of earlier sweeps, whose tables it repeats).
    """
    options = [("model", str(model))] + [("set", s) for s in _sets(parameters)]
    if esn0_db is not None:
        options.append(("esn0", _points(esn0_db)))
    if ebn0_db is not None:
        options.append(("ebn0", _points(ebn0_db)))
    options.append(("bits", str(bits)))
    for key, value in (("min_errors", min_errors), ("max_symbols", max_symbols),
                       ("chunk", chunk), ("target_ser", target_ser), ("seed", seed),
                       ("generator", generator), ("confidence", confidence)):
        if value is not None:
            options.append((key, _text(value)))
    if store is not None:
        options.append(("store", os.fspath(store)))
    options.append(("resume", "1" if resume else "0"))
    try:
        limit = float(time_limit)
    except (TypeError, ValueError):
        raise SweepError(f"time_limit must be a number of seconds, not {time_limit!r}") from None
    if not limit > 0:
        raise SweepError(f"time_limit must be above 0 seconds, not {time_limit!r}")
    local = executor is None or isinstance(executor, int)  # the engine's own threads
    if local:
        jobs = _usable_cores() if executor is None else executor
        if isinstance(jobs, bool) or jobs < 1:
            raise SweepError("executor: the number of local threads must be at least 1")

    library_path = _loader.model_library_path(library)
    try:
        b = _loader.bridge(library_path)
    except _loader.LoadError as e:
        raise SweepError(str(e)) from None
    if library is None:
        library_path = _library_for(b, library_path, model)
    texts = [f"{k}={v}".encode() for k, v in options]
    error = _loader.BridgeError()
    h = b.sweep_open(library_path.encode(), (ctypes.c_char_p * len(texts))(*texts), len(texts),
                     ctypes.byref(error))
    if not h:
        _raise(error)
    try:
        shown = _Progress(b, h, sys.stderr.isatty() or _notebook() if progress is None
                          else bool(progress))
        with _terminate_unwinds():
            if local:
                _run_local(b, h, min(jobs, 4096), limit, shown)
            else:
                _run_elsewhere(b, h, executor, library_path, limit, shown)
        _, table = _fetch(lambda buffer, size: b.sweep_table(h, buffer, size), 1 << 16)
    finally:
        b.sweep_close(h)
    return SweepTable(table, "ebn0_db" if ebn0_db is not None else None)


# ---------------------------------------------------------------------------------------------
# The table


def _value(text):
    if text == "":
        return math.nan
    for kind in (int, float):
        try:
            return kind(text)
        except ValueError:
            pass
    return text


class SweepTable:
    """The sweep's rows, in order, as the engine wrote them; `csv()` is the text
    `ternwick-host sweep` writes for the same sweep."""

    def __init__(self, text, axis=None):
        self._text = text
        lines = text.splitlines()
        self.columns = lines[0].split(",")
        self.rows = [dict(zip(self.columns, map(_value, line.split(",")))) for line in lines[1:]]
        self.model = self.rows[0]["model"] if self.rows else ""
        # The plot's axis: the one the sweep was given.
        self.axis = "cnr_db" if "cnr_db" in self.columns else axis or "esn0_db"

    def __len__(self):
        return len(self.rows)

    def __iter__(self):
        return iter(self.rows)

    def __repr__(self):
        return f"<SweepTable {self.model}: {len(self.rows)} points>"

    def _repr_html_(self):
        """A notebook's view: the rows as the table writes them."""
        from ._core import _html_table

        return _html_table(repr(self)[1:-1], self.columns,
                           [line.split(",") for line in self._text.splitlines()[1:]])

    def csv(self):
        return self._text

    def to_csv(self, path=None):
        """The CSV text; written to path (through a temporary file, renamed) when given."""
        if path is not None:
            def write(temporary):
                with open(temporary, "wb") as out:
                    out.write(self._text.encode())

            _replace(path, write)
        return self._text

    @property
    def frame(self):
        """The table as a pandas DataFrame (pandas needed)."""
        import pandas as pd

        return pd.DataFrame(self.rows, columns=self.columns)

    def plot(self, path=None, *others):
        """SER and BER against the sweep's axis (output SNR against CNR for the analog models),
        one curve per parameter set of this table and of the other tables given: answers the
        matplotlib Figure (a notebook shows it), and writes it as a PNG to path when given."""
        return _plot([self, *others], path)


def _replace(path, write):
    """write(temporary) fills a file made beside path, which then replaces path. The temporary
    name is made new (exclusive creation), so no file of the user's is overwritten or removed."""
    path = os.fspath(path)
    while True:
        temporary = f"{path}.tmp{os.urandom(4).hex()}{os.path.splitext(path)[1]}"
        try:
            os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
            break
        except FileExistsError:
            continue
    try:
        write(temporary)
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


# ---------------------------------------------------------------------------------------------
# The plot


def _plot(tables, path):
    # A figure of its own, outside pyplot: no backend is chosen for the caller, and a notebook
    # shows it once, as the value answered (its PNG).
    from matplotlib.figure import Figure

    class SweepFigure(Figure):
        def _repr_png_(self):
            data = io.BytesIO()
            self.savefig(data, format="png", dpi=100)
            return data.getvalue()

    analog = {"cnr_db" in t.columns for t in tables}
    if len(analog) != 1:
        raise SweepError("error-rate and output-SNR tables cannot share a plot")
    analog = analog.pop()
    models = sorted({t.model for t in tables})
    mappings = sorted({r["bit_mapping"] for t in tables for r in t.rows if "bit_mapping" in r})
    # Every curve's rows, by its label; a curve's colour is its place here.
    every = {}
    for t in tables:
        for r in t.rows:
            label = r["parameters"] if isinstance(r["parameters"], str) else t.model
            if len(models) > 1:
                label = f"{t.model} {label}".strip()
            if len(mappings) > 1:
                label = f"{label} {r['bit_mapping']}"
            every.setdefault(label, []).append(r)
    colours = {label: f"C{n}" for n, label in enumerate(every)}
    # An error rate is drawn where a point has errors; a GMI at every point.
    curves = {label: kept for label, rows in every.items()
              if (kept := [r for r in rows if analog or r["symbol_errors"] > 0])}
    # What each curve draws: (name, y, low, high, [(theory column, its words, its line), ...]).
    series = [("SNR", "snr_db", "snr_low_db", "snr_high_db",
               [("threshold_theory_snr_db", "threshold theory", "--"),
                ("theory_snr_db", "above threshold", ":")])] if analog else [
        (q.upper(), q, q + "_low", q + "_high", [("theory_" + q, "theory", dash)])
        for q, dash in (("ser", "--"), ("ber", ":"))]
    axis = {t.axis for t in tables}
    if len(axis) != 1:
        raise SweepError("tables on Es/N0 and on Eb/N0 axes cannot share a plot")
    x = axis.pop()
    axes_name = {"cnr_db": "CNR (dB)", "esn0_db": "Es/N0 (dB)", "ebn0_db": "Eb/N0 (dB)"}.get
    # The soft demappers' GMI beside their error rates, against the BICM capacity.
    soft = not analog and any("gmi" in t.columns for t in tables)
    figure = SweepFigure(figsize=(15, 6) if soft else (9, 6))
    axes, gmi_axes = figure.subplots(1, 2) if soft else (figure.subplots(), None)

    def finite(v):
        return isinstance(v, float) and math.isfinite(v) or isinstance(v, int)

    def draw(target, rows, colour, name, y, low, high, theories, marker, label):
        xs, ys = [r[x] for r in rows], [r[y] for r in rows]
        # An interval not known on a side (too few chunks) draws no bar there, nor one that
        # its 6 digits put on the other side of a value written with 10.
        bars = [[max(r[y] - r[low], 0.0) if finite(r.get(low)) else 0.0 for r in rows],
                [max(r[high] - r[y], 0.0) if finite(r.get(high)) else 0.0 for r in rows]]
        target.errorbar(xs, ys, yerr=bars, color=colour, marker=marker, capsize=3,
                        linestyle="none", label=f"{name} {label}")
        for theory, words, dash in theories:
            ts = [r.get(theory, math.nan) for r in rows]
            if not all(isinstance(v, float) and math.isnan(v) for v in ts):
                target.plot(xs, ts, color=colour, linestyle=dash, label=f"{name} {words}")

    for label, rows in curves.items():
        for (name, y, low, high, theories), marker in zip(series, "os"):
            draw(axes, rows, colours[label], name, y, low, high, theories, marker, label)
    if soft:
        for label, rows in every.items():
            rows = [r for r in rows if "gmi" in r]
            if rows:
                draw(gmi_axes, rows, colours[label], "GMI", "gmi", "gmi_low", "gmi_high",
                     [("theory_gmi", "(dashed: BICM capacity)", "--")], "o", label)
        gmi_axes.set_xlabel(axes_name(x))
        gmi_axes.set_ylabel("GMI (bits per symbol)")
        gmi_axes.set_title("generalised mutual information of the values")
        gmi_axes.grid(True, alpha=0.3)
        # One entry for the capacity's dashes, in no curve's colour.
        from matplotlib.lines import Line2D

        handles, names = gmi_axes.get_legend_handles_labels()
        entries = {n: h for n, h in zip(names, handles) if n != "GMI (dashed: BICM capacity)"}
        entries["BICM capacity"] = Line2D([], [], color="grey", linestyle="--")
        gmi_axes.legend(entries.values(), entries.keys(), loc="upper left", fontsize="small")
    if not analog:
        axes.set_yscale("log")
    axes.set_xlabel(axes_name(x))
    axes.set_ylabel("output SNR (dB)" if analog else "error rate")
    axes.set_title(", ".join(models) + " in white Gaussian noise" +
                   "".join(f", {m} bits" for m in mappings))
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(loc="upper left" if analog else "lower left", fontsize="small")
    if path is not None:
        _replace(path, lambda temporary: figure.savefig(temporary, dpi=100, format="png"))
    return figure
