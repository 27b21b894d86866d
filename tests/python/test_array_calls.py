"""lib.NAME(...) through the block host against Model.run through the stream runner: every
model gives the same values bit for bit, the same warnings and the same errors, for random and
awkward inputs in any layout; it allocates its result and nothing the size of its input; a close
from another thread and Ctrl-C stop it between chunks."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import tracemalloc
import warnings

import numpy as np
import pytest

import ternwick
from ternwick import _array_calls
from test_lifetime import PausingBridge

ODD = np.array([np.nan, np.inf, -np.inf, 0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308,
                1e-310, 1e300, -1e300, np.finfo(float).max, -np.finfo(float).max, 1.0, -1.0, 0.5,
                2.0, -3.0, 1e-20, 3.3e7])


def awkward_and_noisy(seed=11):
    """Noisy symbols of three sizes, with every pair of awkward values (NaN, infinities,
    signed zeros, subnormals, huge values, values on decision boundaries) among them."""
    rng = np.random.default_rng(seed)
    re, im = np.meshgrid(ODD, ODD)
    noise = [s * (rng.normal(size=1000) + 1j * rng.normal(size=1000)) for s in (0.3, 1, 9)]
    z = np.concatenate([noise[0], np.zeros(re.size, complex), noise[1], noise[2]])
    z.real[1000:1000 + re.size], z.imag[1000:1000 + re.size] = re.ravel(), im.ravel()
    return z


Z = awkward_and_noisy()


def by_model_run(lib, name, *arrays, soft=None, time_step=1.0, carrier=0.0, **parameters):
    """The plain form of lib.NAME(...): Model.run on the ports laid out by hand, converted to
    the call's types."""
    described = lib.described(name)
    switch = described["soft_switch"] if described else ""
    if soft is not None:
        parameters = {switch: float(soft), **parameters}
    for default, value in (described["call_defaults"] if described else {}).items():
        parameters.setdefault(default, value)
    soft = bool(switch) and int(parameters.get(switch, 0)) == 1
    symbols = bool(described and described["symbol_inputs"])
    with lib.model(name, time_step=time_step, carrier=carrier, **parameters) as m:
        if symbols:
            z = np.asarray(arrays[0], complex)
            arrays = (z.real.copy(), z.imag.copy())
        ports = []
        for a, kind in zip(arrays, m.inputs):
            port = np.zeros(len(a), complex if kind == "complex" else float)
            port.real = np.asarray(a).real
            if kind == "complex" and not symbols:
                port.imag = np.asarray(a).imag
            ports.append(port)
        outputs = m.run(*ports)
        per = m.output_samples_per_input
    outputs = outputs if isinstance(outputs, tuple) else (outputs,)
    results = []
    for port, values in enumerate(outputs):
        out = described["outputs"][port] if described else None
        n = len(values) // per if per else len(ports[0])
        if out is None:
            results.append(values)
            continue
        if out["real_only"]:
            values = values.real.copy()
        if out["values"] in ("label", "bit") and not (soft and out["values"] == "bit"):
            if not np.all(np.isfinite(values)):
                raise ternwick.TernwickError(f"{m.name}: some symbols got no decision (see the "
                                             "OutputWarning)")
            if out["values"] == "label":
                results.append(values.astype(np.int64))
                continue
            values = values.astype(np.uint8).reshape(n, per)
        elif symbols or per > 1:
            values = values.reshape(n, per)
        results.append(values)
    return results[0] if len(results) == 1 else tuple(results)


def outcome(call, *args, **kwargs):
    """What a call gives (or raises), with every warning it gave: category, text, file."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = call(*args, **kwargs)
        except ternwick.TernwickError as e:
            result = e
    return result, [(w.category, str(w.message), w.filename) for w in caught]


def assert_same(got, want):
    if isinstance(want, Exception):
        assert type(got) is type(want) and str(got) == str(want)
        return
    got, want = (got, want) if isinstance(want, tuple) else ((got,), (want,))
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert (g.dtype, g.shape, g.flags.c_contiguous) == (w.dtype, w.shape, True)
        assert g.tobytes() == w.tobytes()  # bit for bit: NaNs, signed zeros


def assert_call_is_model_run(lib, name, *arrays, **options):
    got, got_warnings = outcome(getattr(lib, name), *arrays, **options)
    want, want_warnings = outcome(by_model_run, lib, name, *arrays, **options)
    assert_same(got, want)
    assert got_warnings == want_warnings


CASES = [
    ("amdem", {}), ("amdem", dict(PHAS=0.3, SEN=2, TYPE=2)),
    ("cmult", {}),  # warns: no carriers
    ("cmult", dict(TYPE=1, M_FC=1000, carrier=(600, 400), time_step=1e-5)),  # passband
    ("cmult", dict(TYPE=2, carrier=(1e3, 3e3), time_step=1e-5)),
    ("dqpskdem", {}),
    ("edgedem", {}), ("edgedem", dict(soft=True)), ("edgedem", dict(DECISION=1)),
    ("edgedem", dict(M_PHASE_OFFSET=0.3, M_DELTA=0.1)),  # running state set before the start
    ("edgedem", dict(soft=True, M_PHASE_OFFSET=3e6)),  # beyond 2^20 rad
    ("envelope", dict(TYPE=1)), ("envelope", dict(TYPE=2, PHAS=0.3)), ("envelope", dict(TYPE=3)),
    ("fmdem", {}), ("fmdem", dict(SEN=0)),  # warns: SEN 0
    ("fmdem", dict(SEN=2.5, M_OLD_PHASE=0.7, time_step=1e-3)),
    ("iqdem", {}), ("iqdem", dict(P=0.3, PHIQ=0.01, S=2)),
    ("logdet", {}),  # warns: PL 0
    ("logdet", dict(SEN=1, PL=0.01, E=3)), ("logdet", dict(SEN=1, PL=-2)),
    ("pmdem", {}), ("pmdem", dict(PHAS=0.3, SEN=2)),
    ("pskdem", dict(M=2)), ("pskdem", dict(M=3)), ("pskdem", dict(M=8)), ("pskdem", dict(M=128)),
    ("pskdem", dict(M=200)),  # warns: out of range, used all the same
    ("qamdem", dict(M=4)), ("qamdem", dict(M=8)), ("qamdem", dict(M=16)), ("qamdem", dict(M=256)),
    ("qamdem", dict(M=0)),  # no bits at all
]


@pytest.mark.parametrize("name, options", CASES,
                         ids=[f"{n} {o}" if o else n for n, o in CASES])
def test_every_model_gives_what_model_run_gives(lib, name, options):
    arrays = (Z, Z[::-1].copy()) if name == "cmult" else (Z,)
    assert_call_is_model_run(lib, name, *arrays, **options)


LAYOUTS = [
    ("strided", lambda z: z[::3]),
    ("reversed", lambda z: z[::-1]),
    ("complex64", lambda z: z.astype(np.complex64)),
    ("big-endian", lambda z: z.astype(">c16")),
    ("real parts only", lambda z: z.real.copy()),
    ("real parts, strided", lambda z: z.real),
    ("integers", lambda z: np.nan_to_num(z.real).clip(-9, 9).astype(np.int32)),
    ("a list", lambda z: z[:50].tolist()),
]


@pytest.mark.parametrize("layout, make", LAYOUTS, ids=[c[0] for c in LAYOUTS])
@pytest.mark.parametrize("name", ["pskdem", "edgedem", "amdem", "cmult"])
def test_any_layout_of_the_input_gives_the_same_result(lib, name, layout, make):
    with np.errstate(over="ignore"):  # huge values become infinities in complex64
        arrays = tuple(make(z) for z in ((Z, Z[::-1]) if name == "cmult" else (Z,)))
    assert_call_is_model_run(lib, name, *arrays)


@pytest.mark.parametrize("name, options, given", [
    ("pskdem", dict(M=8), np.complex128),
    ("edgedem", {}, np.complex128),
    ("edgedem", dict(soft=True), np.complex128),
    ("amdem", {}, np.complex128),
    ("iqdem", {}, np.complex128),
    ("qamdem", dict(M=16), np.complex128),
    ("pskdem", dict(M=8), np.complex64),  # converted once
])
def test_a_call_allocates_its_result_and_nothing_the_size_of_its_input(lib, name, options,
                                                                        given):
    n = 1 << 18
    with np.errstate(over="ignore"):
        z = Z[np.arange(n) % Z.size].astype(given)
    getattr(lib, name)(z[:10], **options)  # imports and first-call caches
    tracemalloc.start()
    try:
        results = getattr(lib, name)(z, **options)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    results = results if isinstance(results, tuple) else (results,)
    converted = 0 if given == np.complex128 else n * 16
    assert peak - sum(r.nbytes for r in results) < converted + n // 2


FLOOD = {"name": "flood", "summary": "writes N values per step", "parameters": [],
         "inputs": [{"name": "x", "kind": "real", "real_only": False, "values": "quantity"}],
         "outputs": [{"name": "y", "kind": "real", "real_only": False, "values": None}],
         "warnings": [], "symbol_inputs": False, "soft_switch": "", "call_defaults": {}}


@pytest.fixture(scope="module")
def flood():
    return ternwick.Library(os.environ["TERNWICK_TEST_FLOOD_LIBRARY"])


# The flood model announces one value per step and writes N: too few leave NaN, or no decision
# for labels and bits (an error after the OutputWarning); further ones are dropped.
@pytest.mark.parametrize("values", [None, "quantity", "label", "bit"])
@pytest.mark.parametrize("writes", [0, 1, 3])
def test_steps_that_write_another_count_warn_and_fail_as_before(flood, monkeypatch, values,
                                                                  writes):
    if values:
        port = dict(FLOOD["outputs"][0], values=values)
        monkeypatch.setitem(flood._described, "flood", dict(FLOOD, outputs=[port]))
    assert_call_is_model_run(flood, "flood", np.arange(5.0), N=writes)


class _ArrayRunAsRun:
    """The bridge, with its array_run standing for run."""

    def __init__(self, real):
        self._real = real

    def __getattr__(self, name):
        return getattr(self._real, "array_run" if name == "run" else name)


class PausingCalls(PausingBridge):
    """PausingBridge over the array calls, whose chunks are array_run calls."""

    array_run = PausingBridge.run

    def __init__(self, real, after_chunk):
        super().__init__(_ArrayRunAsRun(real), after_chunk)


def pause_calls(monkeypatch, after_chunk):
    calls = []
    entry_points = _array_calls._entry_points

    def pausing(bridge):
        calls.append(PausingCalls(entry_points(bridge), after_chunk))
        return calls[-1]

    monkeypatch.setattr(_array_calls, "_entry_points", pausing)
    monkeypatch.setattr(ternwick._core, "CHUNK_SAMPLES", 100)
    return calls


def test_a_close_from_another_thread_stops_a_call_between_chunks(monkeypatch):
    lib = ternwick.Library()
    first_chunk = threading.Event()

    def after_chunk(n):
        first_chunk.set()
        while not all(m._stop for m in list(lib._made)):  # hold it until close() asks
            threading.Event().wait(0.001)

    calls = pause_calls(monkeypatch, after_chunk)
    outcome = []

    def call():
        try:
            lib.pskdem(np.ones(100_000, complex), M=4)
            outcome.append("finished")
        except ternwick.ClosedError as e:
            outcome.append(str(e))

    t = threading.Thread(target=call)
    t.start()
    first_chunk.wait()
    lib.close()
    t.join()
    assert outcome == [f"library {lib.path} is closed"]
    assert calls[0].chunks == 1


def test_ctrl_c_interrupts_a_long_call_between_chunks():
    # The child sends itself SIGINT from another thread while its main thread is inside the
    # third chunk; the call must raise KeyboardInterrupt long before its last chunk.
    script = textwrap.dedent(
        """
        import os, signal, sys, threading
        import numpy as np
        import ternwick
        from ternwick import _array_calls
        sys.path.insert(0, sys.argv[1])
        from test_array_calls import PausingCalls

        signal.signal(signal.SIGINT, signal.default_int_handler)
        ternwick._core.CHUNK_SAMPLES = 1000
        third, calls = threading.Event(), []
        real = _array_calls._entry_points
        def pausing(bridge):
            calls.append(PausingCalls(real(bridge), lambda n: n == 2 and third.set()))
            return calls[-1]
        _array_calls._entry_points = pausing
        threading.Thread(target=lambda: third.wait() and os.kill(os.getpid(), signal.SIGINT)).start()
        lib = ternwick.Library()
        n = 2_000_000
        try:
            lib.pskdem(np.ones(n, complex), M=4)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", calls[0].chunks, n // 1000)
        print("after", lib.pskdem(np.array([-1 - 1j]), M=4).tolist())
        """
    )
    done = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    words = done.stdout.split()
    assert words[0] == "interrupted", done.stdout
    chunks, needed = int(words[1]), int(words[2])
    assert 2 <= chunks < needed // 2, done.stdout
    assert "after [2]" in done.stdout  # the library stays usable


BAD_CALLS = [
    ("arrays of two lengths", lambda lib: lib.cmult(np.ones(3), np.ones(2)), ValueError,
     r"cmult: input arrays differ in length: \[3, 2\]"),
    ("one array for two ports", lambda lib: lib.cmult(np.ones(3)), TypeError,
     r"cmult takes 2 input arrays \(complex, complex\), got 1"),
    ("I and Q apart", lambda lib: lib.pskdem(np.ones(3), np.ones(3)), TypeError,
     r"pskdem takes one array of symbols I \+ jQ, got 2"),
    ("objects", lambda lib: lib.amdem(np.array([None])), TypeError, "needs numbers"),
]


@pytest.mark.parametrize("what, call, error, text", BAD_CALLS, ids=[c[0] for c in BAD_CALLS])
def test_bad_arrays_raise_before_anything_runs(lib, what, call, error, text):
    with pytest.raises(error, match=text):
        call(lib)
