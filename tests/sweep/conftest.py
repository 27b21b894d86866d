import os
import sqlite3
import subprocess

import pytest

import ternwick


def without_wall_time(csv):
    """The table minus its last column, the only one that depends on the machine's speed."""
    return [line.rsplit(",", 1)[0] for line in csv.splitlines()]


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("TERNWICK_HOST_TOOL")
    if not path:
        pytest.skip("TERNWICK_HOST_TOOL is not set")

    def run(*args, check=True):
        done = subprocess.run([path, "sweep", *map(str, args)], capture_output=True, text=True)
        if check:
            assert done.returncode == 0, done.stderr
        return done

    run.path = path
    return run


# A small sweep with two curves: 16-QAM stops at min_errors at 0 and 9 dB and runs into
# max_symbols at 18 dB; 4-QAM stops at min_errors, then max_symbols, then sees no errors.
SMALL = dict(model="qamdem", parameters=[{"M": 16}, {"M": 4}], esn0_db="0:18:9",
             min_errors=1500, max_symbols=60000, chunk=1000, seed=7)


def small_tool_args():
    return ["qamdem", "--set", "M=16", "--set", "M=4", "--esn0", "0:18:9", "--min-errors", 1500,
            "--max-symbols", 60000, "--chunk", 1000, "--seed", 7, "--quiet"]


@pytest.fixture(scope="session")
def small_table():
    """The reference table of SMALL, run on one local worker."""
    return ternwick.sweep(**SMALL, executor=1).csv()


def stored_chunks(path):
    """Rows of a store (0 before it exists)."""
    if not os.path.exists(path):
        return 0
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as db:
        try:
            return db.execute("SELECT count(*) FROM chunks").fetchone()[0]
        except sqlite3.OperationalError:  # not made yet
            return 0
