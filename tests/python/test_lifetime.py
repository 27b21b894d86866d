"""Lifetimes, threads, signals and fork: a model keeps its library loaded, a closed library
refuses new models and closes its models, and nothing a user does from Python reaches freed
memory (these tests also run in the address-sanitizer build)."""

import gc
import os
import signal
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import ternwick


class PausingBridge:
    """The model's bridge, with run() calls counted and a hook after each chunk."""

    def __init__(self, real, after_chunk):
        self._real = real
        self.after_chunk = after_chunk
        self.chunks = 0

    def __getattr__(self, name):
        return getattr(self._real, name)

    def run(self, *args):
        done = self._real.run(*args)
        self.chunks += 1
        self.after_chunk(self.chunks)
        return done


def test_a_model_keeps_its_library_loaded(lib):
    m = ternwick.Library(lib.path).model("amdem", SEN=2)
    gc.collect()
    assert m.run(np.array([1 + 1j])).tolist() == [2 + 0j]


CLOSED_CASES = [
    # what is done after the library is closed, what it raises
    ("new model", lambda lib, m: lib.model("amdem"), "is closed: it makes no more models"),
    ("model names", lambda lib, m: lib.model_names(), "library .* is closed"),
    ("run an existing model", lambda lib, m: m.run(np.ones(1, complex)), "library .* is closed"),
    ("set a parameter", lambda lib, m: m.set(SEN=1), "library .* is closed"),
    ("read the parameters", lambda lib, m: m.parameters, "library .* is closed"),
    ("reset", lambda lib, m: m.reset(), "library .* is closed"),
]


@pytest.mark.parametrize("what, action, text", CLOSED_CASES, ids=[c[0] for c in CLOSED_CASES])
def test_a_closed_library_refuses_new_models_and_closes_its_models(lib, what, action, text):
    own = ternwick.Library(lib.path)
    m = own.model("amdem")
    own.close()
    own.close()  # twice is harmless
    assert own.closed and m.closed
    with pytest.raises(ternwick.ClosedError, match=text):
        action(own, m)
    m.close()


@pytest.mark.parametrize("keep", ["model", "library", "neither"])
def test_a_library_and_its_models_freed_together_as_a_cycle(lib, keep):
    for _ in range(5):
        own = ternwick.Library(lib.path)
        models = [own.model(name) for name in ("amdem", "qamdem", "edgedem")]
        own.cycle = models  # library -> models -> library
        for m in models:
            m.cycle = models
        kept = {"model": models[0], "library": own}.get(keep)
        del own, models
        gc.collect()
        if keep == "model":
            assert kept.run(np.array([3 + 0j])).tolist() == [3 + 0j]
        elif keep == "library":
            assert kept.model("amdem").run(np.array([3 + 0j])).tolist() == [3 + 0j]
        del kept
        gc.collect()


def test_models_made_while_another_thread_closes_their_library(lib):
    for _ in range(30):
        own = ternwick.Library(lib.path)
        made, errors = [], []
        start = threading.Barrier(2)

        def make():
            start.wait()
            for _ in range(200):
                try:
                    made.append(own.model("pskdem", M=8))
                except ternwick.ClosedError as e:
                    errors.append(e)
                    return

        t = threading.Thread(target=make)
        t.start()
        start.wait()
        own.close()
        t.join()
        # Every model made before the close is closed with it; none outlives it usable.
        for m in made:
            with pytest.raises(ternwick.ClosedError):
                m.run(np.ones(1), np.ones(1))
        assert len(made) == 200 or errors


def test_a_close_from_another_thread_stops_a_run_between_chunks(lib, monkeypatch):
    monkeypatch.setattr(ternwick._core, "CHUNK_SAMPLES", 100)
    m = lib.model("amdem")
    first_chunk = threading.Event()

    def after_chunk(n):
        first_chunk.set()
        while not m._stop:  # hold the run until close() has asked it to stop
            threading.Event().wait(0.001)

    m._bridge = PausingBridge(m._bridge, after_chunk)
    outcome = []

    def run():
        try:
            m.run(np.ones(100_000, complex))
            outcome.append("finished")
        except ternwick.ClosedError as e:
            outcome.append(str(e))

    t = threading.Thread(target=run)
    t.start()
    first_chunk.wait()
    m.close()
    t.join()
    assert outcome == ["model amdem is closed"]
    assert m._bridge.chunks == 1


def test_ctrl_c_interrupts_a_long_run_between_chunks(tmp_path):
    # The child sends itself SIGINT from another thread while its main thread is inside the
    # third chunk; the run must raise KeyboardInterrupt long before its last chunk.
    script = textwrap.dedent(
        """
        import os, signal, sys, threading
        import numpy as np
        import ternwick
        sys.path.insert(0, sys.argv[1])
        from test_lifetime import PausingBridge

        signal.signal(signal.SIGINT, signal.default_int_handler)
        ternwick._core.CHUNK_SAMPLES = 1000
        m = ternwick.Library().model("pskdem", M=4)
        third = threading.Event()
        m._bridge = PausingBridge(m._bridge, lambda n: n == 2 and third.set())
        threading.Thread(target=lambda: third.wait() and os.kill(os.getpid(), signal.SIGINT)).start()
        n = 2_000_000
        try:
            m.run(np.ones(n), np.ones(n))
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", m._bridge.chunks, n // 1000)
        print("after", m.run(np.array([-1.0]), np.array([-1.0])).tolist())
        """
    )
    done = subprocess.run(
        [sys.executable, "-c", script, os.path.dirname(__file__)],
        capture_output=True, text=True, timeout=300,
    )
    assert done.returncode == 0, done.stderr
    words = done.stdout.split()
    assert words[0] == "interrupted", done.stdout
    chunks, needed = int(words[1]), int(words[2])
    assert 2 <= chunks < needed // 2, done.stdout
    assert "after [2.0]" in done.stdout  # the model stays usable


def test_after_fork_a_model_busy_in_another_thread_raises_and_the_rest_work(lib):
    busy = lib.model("amdem")
    idle = lib.model("amdem", SEN=3)
    inside, release = threading.Event(), threading.Event()

    def after_chunk(n):
        inside.set()
        release.wait()

    busy._bridge = PausingBridge(busy._bridge, after_chunk)
    t = threading.Thread(target=lambda: busy.run(np.ones(10, complex)))
    t.start()
    inside.wait()
    pid = os.fork()
    if pid == 0:  # the child: no other thread exists here
        code = 1
        try:
            with pytest.raises(ternwick.ClosedError, match="in use by another thread when the process forked"):
                busy.run(np.ones(1, complex))
            assert idle.run(np.array([2 + 0j])).tolist() == [6 + 0j]
            assert lib.model("amdem").run(np.array([1 + 0j])).tolist() == [1 + 0j]
            code = 0
        finally:
            os._exit(code)
    release.set()
    t.join()
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    assert busy.run(np.array([1 + 0j])).tolist() == [1 + 0j]  # the parent's is untouched


# Pickling and copying: a model travels as its library, name, ports' time step and carriers
# and the parameters set on it, and is made anew (its stream starts again).
def _pickled(m):
    import pickle

    return pickle.loads(pickle.dumps(m))


def _copied(m):
    import copy

    return copy.copy(m)


@pytest.mark.parametrize("remake", [_pickled, _copied])
def test_a_model_is_made_anew_from_its_pickle_or_copy(lib, remake):
    m = lib.model("qamdem", time_step=0.5, carrier=[0.0, 1.0], M=16, RIN1=50)
    m.run(np.array([3.0]), np.array([-1.0]))
    again = remake(m)
    assert again is not m and again.name == "qamdem"
    assert (again.time_step, again.carriers) == (0.5, (0.0, 1.0))
    values = {p.name: p.value for p in again.parameters}
    assert values["M"] == 16 and values["RIN1"] == 50
    assert again.run(np.array([3.0]), np.array([-1.0])).tolist() == [1, 1, 1, 0]
    m.close()
    assert not again.closed


def test_a_pickled_model_runs_in_another_process(lib):
    import concurrent.futures
    import multiprocessing
    import pickle

    data = pickle.dumps(lib.model("pskdem", M=8))
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as pool:
        assert pool.submit(_run_pickled, data).result() == [0, 2]


def _run_pickled(data):
    import pickle

    m = pickle.loads(data)
    return m.run(np.array([1.0, -0.1]), np.array([0.1, 1.0])).tolist()
