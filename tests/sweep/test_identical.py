"""The table is the same whatever runs the chunks: 1, 2 or 4 local workers, the tool's
threads, a Dask cluster, a pool that loses a worker, a sweep interrupted and resumed."""
import os
import signal
import subprocess
import sys
import threading
import time
import concurrent.futures as cf

import pytest

import ternwick
from conftest import SMALL, small_tool_args, stored_chunks, without_wall_time


@pytest.mark.parametrize("workers", [2, 4])
def test_local_workers(small_table, workers):
    table = ternwick.sweep(**SMALL, executor=workers).csv()
    assert without_wall_time(table) == without_wall_time(small_table)


@pytest.mark.parametrize("jobs", [1, 3])
def test_tool_threads(small_table, tool, jobs):
    table = tool(*small_tool_args(), "--jobs", jobs).stdout
    assert without_wall_time(table) == without_wall_time(small_table)


def test_rows_and_columns(small_table):
    lines = small_table.splitlines()
    columns = lines[0].split(",")
    assert columns[:5] == ["model", "parameters", "bit_mapping", "esn0_db", "ebn0_db"]
    reasons = [line.split(",")[columns.index("stop_reason")] for line in lines[1:]]
    assert reasons == ["min_errors", "min_errors", "max_symbols", "min_errors", "max_symbols",
                       "no_errors"]


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado's, under distributed
def test_dask_local_cluster(small_table, tmp_path):
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=":0", local_directory=str(tmp_path),
                                       silence_logs=40)
    with cluster, distributed.Client(cluster) as client:
        table = ternwick.sweep(**SMALL, executor=client).csv()
    assert without_wall_time(table) == without_wall_time(small_table)


def wait_for_chunks(path, count, timeout=60):
    end = time.monotonic() + timeout
    while stored_chunks(path) < count:
        assert time.monotonic() < end, "the sweep logged no chunks"
        time.sleep(0.002)


# Long enough to be caught mid-sweep: 16-QAM at 16 and 17 dB needs about 60 chunks.
LONG = dict(model="qamdem", parameters={"M": 16}, esn0_db=[16, 17], min_errors=5000,
            max_symbols=4_000_000, chunk=50000, seed=3)


@pytest.fixture(scope="module")
def long_table():
    return ternwick.sweep(**LONG, executor=4).csv()


def test_pool_that_loses_a_worker(long_table, tmp_path):
    # Another's executor that breaks fails the sweep with a message; the store keeps what
    # finished, and the sweep run again gives the uninterrupted table.
    log = tmp_path / "chunks.db"
    pool = cf.ProcessPoolExecutor(2)
    result = {}

    def run():
        try:
            ternwick.sweep(**LONG, executor=pool, store=log)
        except RuntimeError as e:
            result["error"] = str(e)

    thread = threading.Thread(target=run)
    thread.start()
    wait_for_chunks(log, 3)
    os.kill(next(iter(pool._processes)), signal.SIGKILL)
    thread.join()
    pool.shutdown()
    assert "lost a worker" in result["error"]
    resumed = ternwick.sweep(**LONG, executor=2, store=log).csv()
    assert without_wall_time(resumed) == without_wall_time(long_table)


SCRIPT = """
import sys, ternwick
sys.stdout.write(ternwick.sweep(**{long}, executor=2, store=sys.argv[1]).csv())
"""


@pytest.mark.parametrize("how", ["python killed", "tool interrupted"])
def test_interrupted_and_resumed(long_table, tool, tmp_path, how):
    log = tmp_path / "chunks.db"
    if how == "python killed":
        process = subprocess.Popen([sys.executable, "-c", SCRIPT.format(long=LONG), str(log)],
                                   stdout=subprocess.DEVNULL, start_new_session=True)
        wait_for_chunks(log, 4)
        os.killpg(process.pid, signal.SIGKILL)
        assert process.wait() == -signal.SIGKILL
    else:
        process = subprocess.Popen(
            [tool.path, "sweep", "qamdem", "--set", "M=16", "--esn0", "16:17:1", "--min-errors",
             "5000", "--max-symbols", "4000000", "--chunk", "50000", "--seed", "3", "--jobs", "2",
             "--store", str(log), "--quiet"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wait_for_chunks(log, 4)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate()
        assert process.returncode == 130, err
        assert "resume" in err
    done = stored_chunks(log)
    assert 0 < done < 200
    resumed = ternwick.sweep(**LONG, executor=2, store=log).csv()
    assert without_wall_time(resumed) == without_wall_time(long_table)
