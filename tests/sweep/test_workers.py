"""What runs the chunks never surprises: a script runs once, a chunk that hangs or a worker
that stops fails the sweep by name, Ctrl-C and SIGTERM end it within a second at any chunk
size, thread creation failure is one line, and a Dask sweep says nothing of what it cancels."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import ternwick

PYTHON = "/usr/bin/python3"


def script(tmp_path, text, name="measure.py"):
    path = tmp_path / name
    path.write_text(textwrap.dedent(text))
    return path


def test_a_sweep_imports_only_what_it_uses(tmp_path):
    # The intervals and the table come from the engine: a sweep and its CSV need neither SciPy
    # nor pandas, matplotlib or Dask (each imported only when its feature is asked for).
    path = script(tmp_path, """
        import sys
        import ternwick
        table = ternwick.sweep("qamdem", {"M": 16}, [10], min_errors=10, chunk=1000)
        table.csv()
        print(sorted({m.split(".")[0] for m in sys.modules} &
                     {"scipy", "pandas", "matplotlib", "distributed", "dask"}))
        """, "tiny_sweep.py")
    done = subprocess.run([PYTHON, str(path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "[]\n"


def test_script_without_main_guard_and_a_live_thread_runs_once(tmp_path):
    path = script(tmp_path, """
        import sys, threading, time
        import ternwick
        print("script ran", flush=True)
        threading.Thread(target=time.sleep, args=(30,), daemon=True).start()
        table = ternwick.sweep("pskdem", {"M": 8}, [0, 4], min_errors=200, chunk=1000)
        print(len(table))
    """)
    done = subprocess.run([PYTHON, path], capture_output=True, text=True, cwd=tmp_path,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["script", "ran", "2"]


HUNG = ["pskdem", "--esn0", "0", "--chunk", "100000", "--max-symbols", "100000"]


def test_hung_chunk_fails_the_sweep_by_name(tool, tmp_path):
    start = time.monotonic()
    done = tool(*HUNG, "--lib", os.environ["HANGING_LIBRARY"], "--time-limit", "0.5",
                "--quiet", check=False)
    assert done.returncode == 1 and time.monotonic() - start < 10
    assert "chunk 0 of point 0 (set 0, 0 dB) ran longer than the chunk time limit of 0.5 s" \
        in done.stderr and done.stderr.count("\n") == 1
    path = script(tmp_path, f"""
        import ternwick
        try:
            ternwick.sweep("pskdem", {{}}, [0], chunk=100000, max_symbols=100000,
                           time_limit=0.5, library={os.environ["HANGING_LIBRARY"]!r})
        except RuntimeError as e:
            print(e)
    """)
    done = subprocess.run([PYTHON, path], capture_output=True, text=True, timeout=30)
    assert "chunk 0 of point 0 (set 0, 0 dB) ran longer" in done.stdout, done.stderr


# One worker stopped, or all four: then the tasks waiting for them fill the pool's pipe (small
# chunks make tasks of many), and the script must still exit once the sweep has failed.
@pytest.mark.parametrize("workers,stopped,chunk", [(2, "next(iter(pool._processes))", 20000),
                                                   (4, "*pool._processes", 1000)],
                         ids=["one", "every"])
def test_stopped_worker_fails_the_sweep_by_name(tmp_path, workers, stopped, chunk):
    path = script(tmp_path, f"""
        import concurrent.futures as cf, os, signal, threading, time
        import ternwick
        pool = cf.ProcessPoolExecutor({workers})
        pool.submit(time.sleep, 0).result()
        def stop():
            time.sleep(0.5)
            for pid in [{stopped}]:
                os.kill(pid, signal.SIGSTOP)
        threading.Thread(target=stop).start()
        try:
            ternwick.sweep("qamdem", {{"M": 16}}, [30], min_errors=10**6, chunk={chunk},
                           max_symbols=10**9, executor=pool, time_limit=2)
        except ternwick.SweepError as e:
            print(str(e).split("'")[0], "...", str(e).split("'")[-1])
        for pid in pool._processes:
            os.kill(pid, signal.SIGKILL)
    """)
    done = subprocess.run([PYTHON, path], capture_output=True, text=True, timeout=60)
    assert "ran longer than the chunk time limit of 2 s" in done.stdout, done.stderr


# A chunk of 3e8 symbols takes half a minute; the hanging model's never ends.
LARGE = ["pskdem", "--esn0", "0", "--chunk", "300000000", "--max-symbols", "300000000"]


@pytest.mark.parametrize("model", ["large chunk", "hanging model"])
@pytest.mark.parametrize("how", [signal.SIGINT, signal.SIGTERM], ids=["ctrl-c", "sigterm"])
def test_tool_stops_within_a_second(tool, model, how):
    library = [] if model == "large chunk" else ["--lib", os.environ["HANGING_LIBRARY"]]
    process = subprocess.Popen([tool.path, "sweep", *LARGE, *library, "--quiet"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)
    process.send_signal(how)
    start = time.monotonic()
    out, err = process.communicate(timeout=10)
    assert time.monotonic() - start < 1.5
    assert process.returncode == 130 and "interrupted after 0 points" in err
    assert out.splitlines()[0].startswith("model,")


@pytest.mark.parametrize("model", ["large chunk", "hanging model"])
@pytest.mark.parametrize("how", [signal.SIGINT, signal.SIGTERM], ids=["ctrl-c", "sigterm"])
def test_python_stops_within_a_second(tmp_path, model, how):
    library = None if model == "large chunk" else os.environ["HANGING_LIBRARY"]
    path = script(tmp_path, f"""
        import ternwick
        print("started", flush=True)
        ternwick.sweep("pskdem", {{}}, [0], chunk=300_000_000, max_symbols=300_000_000,
                       library={library!r})
    """)
    process = subprocess.Popen([PYTHON, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    assert process.stdout.readline() == "started\n"
    time.sleep(0.5)
    process.send_signal(how)
    start = time.monotonic()
    _, err = process.communicate(timeout=10)
    assert time.monotonic() - start < 1.5
    # Python ends an uncaught KeyboardInterrupt by SIGINT, as it ends by SIGTERM.
    assert process.returncode == -how
    if how == signal.SIGINT:
        assert "KeyboardInterrupt" in err


def test_threads_that_cannot_start(tool, tmp_path):
    # Under an address-space limit 4096 stacks cannot all be mapped.
    limited = "ulimit -v 3000000; exec "
    done = subprocess.run(["bash", "-c", limited + f"{tool.path} sweep pskdem --esn0 0 "
                           "--jobs 4096 --quiet"], capture_output=True, text=True)
    assert done.returncode == 1 and done.stderr.count("\n") == 1, done.stderr
    assert "cannot start thread" in done.stderr and "of 4096" in done.stderr
    path = script(tmp_path, """
        import ternwick
        try:
            ternwick.sweep("pskdem", {}, [0], executor=4096)
        except RuntimeError as e:
            print(e)
    """)
    done = subprocess.run(["bash", "-c", limited + f"{PYTHON} {path}"], capture_output=True,
                          text=True)
    assert "cannot start thread" in done.stdout and "of 4096" in done.stdout, done.stderr


def test_dask_sweep_is_quiet(tmp_path, small_table):
    pytest.importorskip("distributed")
    from conftest import SMALL, without_wall_time

    # Dask starts its worker processes by spawn: the guard is Dask's need, not the sweep's.
    path = script(tmp_path, f"""
        import sys, distributed, ternwick
        if __name__ == "__main__":
            cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                               processes=True, dashboard_address=":0",
                                               local_directory={str(tmp_path)!r})
            client = distributed.Client(cluster)
            sys.stdout.write(ternwick.sweep(**{SMALL!r}, executor=client).csv())
            client.close()
            cluster.close()
    """, name="sweep_on_a_cluster.py")
    done = subprocess.run([PYTHON, path], capture_output=True, text=True, timeout=120,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert without_wall_time(done.stdout) == without_wall_time(small_table)
    for noise in ("Traceback", "ERROR", "CANCELLED", "Couldn't gather", "Warning"):
        assert noise not in done.stderr, done.stderr


def test_a_library_of_two_billion_models_is_refused_at_once(tool, monkeypatch):
    monkeypatch.setenv("HANGING_MODELS", "2147483647")
    start = time.monotonic()
    done = tool("pskdem", "--esn0", "0", "--lib", os.environ["HANGING_LIBRARY"], check=False)
    assert done.returncode == 1 and "lists 2147483647 models; this host takes 0 to 65536" \
        in done.stderr
    with pytest.raises(RuntimeError, match="this host takes 0 to 65536"):
        ternwick.sweep("pskdem", {}, [0], library=os.environ["HANGING_LIBRARY"])
    assert time.monotonic() - start < 5
