"""The results store: keyed by what determines a chunk's counts, shared by the tool and Python,
by sweeps running at once, refusing what cannot be counts or a path that is not its own."""
import os
import shutil
import sqlite3
import subprocess

import pytest

import ternwick
from conftest import stored_chunks, without_wall_time

BASE = dict(model="qamdem", parameters=[{"M": 16}], esn0_db=[8, 11, 14], min_errors=300,
            max_symbols=60000, chunk=2000, seed=5, executor=3)


def table(**changes):
    return without_wall_time(ternwick.sweep(**{**BASE, **changes}).csv())


# Each sweep runs after BASE on the same store and must give exactly its own uninterrupted
# table: stopping rules are not part of the key, points and sets added keep the others'.
CHANGED = [
    dict(min_errors=900),                       # continues every curve
    dict(min_errors=50),                        # stops sooner, on stored chunks alone
    dict(max_symbols=200000, min_errors=2000),  # longer: the last chunk is a whole one now
    dict(max_symbols=5000),                     # shorter: its last chunk holds 1000 symbols
    dict(esn0_db=[8, 11, 14, 17]),              # a point added
    dict(parameters=[{"M": 16}, {"M": 64}]),    # a set added
    dict(target_ser=0.05, confidence=0.99),
]


@pytest.mark.parametrize("changes", CHANGED, ids=lambda c: ",".join(c))
def test_other_rules_give_the_uninterrupted_table(tmp_path, changes):
    store = tmp_path / "s.db"
    assert table(store=store) == table()
    before = stored_chunks(store)
    assert table(store=store, **changes) == table(**changes)
    assert stored_chunks(store) >= before


def test_tool_and_python_share_a_store(tool, tmp_path):
    store = tmp_path / "s.db"
    done = tool("qamdem", "--set", "M=16", "--esn0", "8,11,14", "--min-errors", 300,
                "--max-symbols", 60000, "--chunk", 2000, "--seed", 5, "--store", store,
                "--quiet")
    rows = stored_chunks(store)
    assert table(store=store) == without_wall_time(done.stdout) == table()
    assert stored_chunks(store) == rows, "Python ran chunks the tool had stored"
    listed = tool("--store", store, "--list").stdout.splitlines()
    assert listed[0].startswith("model,parameters,channel,bit_mapping,seed,chunk,")
    assert listed[1].startswith("qamdem,M=16,,natural,5,2000,2,")
    fields = listed[1].split(",")
    assert (fields[-3], fields[-2]) == ("3", str(rows))  # points and chunks


def test_generators_share_nothing(tmp_path):
    # Each generator's chunks are its own: a sweep of the other on the same store runs all of
    # its chunks again and gives its own uninterrupted table.
    store = tmp_path / "s.db"
    assert table(store=store, generator=1) == table(generator=1)
    before = stored_chunks(store)
    assert table(store=store) == table() != table(generator=1)
    assert stored_chunks(store) > before
    assert table(store=store, generator=1) == table(generator=1)


def test_sweeps_starting_together(tool, tmp_path):
    store = tmp_path / "s.db"
    args = [tool.path, "sweep", "qamdem", "--set", "M=16", "--esn0", "8,11,14", "--min-errors",
            "300", "--max-symbols", "60000", "--chunk", "2000", "--seed", "5", "--store",
            str(store), "--quiet", "--jobs", "2"]
    runs = [subprocess.Popen(args, stdout=subprocess.PIPE, text=True) for _ in range(4)]
    outputs = [r.communicate()[0] for r in runs]
    assert all(r.returncode == 0 for r in runs)
    assert all(without_wall_time(o) == table() for o in outputs)
    with sqlite3.connect(store) as db:
        keys = db.execute("SELECT count(*), count(DISTINCT point || '/' || chunk_index) "
                          "FROM chunks").fetchone()
    assert keys[0] == keys[1], "a chunk stored twice"


def test_another_library_is_not_mixed(tmp_path):
    # The same library's file with one byte more is another library: none of its chunks is
    # taken, and the store lists the two apart.
    store = tmp_path / "s.db"
    table(store=store)
    rows = stored_chunks(store)
    other = tmp_path / "libternwick.so"
    shutil.copy(os.environ["TERNWICK_LIBRARY"], other)
    with open(other, "ab") as f:
        f.write(b"\0")
    again = ternwick.sweep(**BASE, store=store, library=other)
    assert without_wall_time(again.csv()) == table()
    with sqlite3.connect(store) as db:
        counts = db.execute("SELECT count(*) FROM chunks GROUP BY library ORDER BY min(rowid)")
        first, second = [c for (c,) in counts]
    # The second library ran every chunk its table took.
    assert first == rows and second >= sum(r["chunks"] for r in again.rows)


def test_a_store_from_before_clicks_and_losses(tmp_path):
    # A store made before clicks and losses were counted (their columns dropped again): it
    # gains the columns, its hard detectors' chunks are taken as they are, fmdem's run again
    # to count their clicks, and both tables are the uninterrupted ones.
    fm = dict(model="fmdem", parameters={"sample_rate": 1e6, "tone": 1000, "modulation": 75000,
                                         "bandwidth": 15000}, esn0_db=[6], max_symbols=20000,
              chunk=5000, executor=2)
    uninterrupted = without_wall_time(ternwick.sweep(**fm).csv())
    store = tmp_path / "s.db"
    table(store=store)
    ternwick.sweep(**fm, store=store)
    rows = stored_chunks(store)
    with sqlite3.connect(store) as db:
        for column in ("clicks", "loss", "loss_squares"):
            db.execute(f"ALTER TABLE chunks DROP COLUMN {column}")
    assert table(store=store) == table()
    assert without_wall_time(ternwick.sweep(**fm, store=store).csv()) == uninterrupted
    assert stored_chunks(store) == rows
    with sqlite3.connect(store) as db:
        assert db.execute("SELECT count(*) FROM chunks WHERE clicks IS NULL AND model = 'fmdem'"
                          ).fetchone() == (0,)


# A chunk of each kind of sweep: the tool's arguments and Python's.
COUNTED = {
    "qamdem": ("qamdem", {"M": 16}, [8, 11, 14], dict(min_errors=300, max_symbols=60000)),
    "pskllr": ("pskllr", {"M": 8}, [6], {}),
    "fmdem": ("fmdem", {}, [6], dict(max_symbols=4000)),
}


@pytest.mark.parametrize("model,change,words", [
    ("qamdem", "symbol_errors = symbols + 1", "more symbol errors than symbols"),
    ("qamdem", "symbols = 0, symbol_errors = 0, bits = 0, bit_errors = 0", "a chunk of 0 symbols"),
    ("qamdem", "bit_errors = -1", "a negative count"),
    ("pskllr", "loss = -1", "a loss that is negative"),
    ("pskllr", "loss_squares = -1e-9", "a loss that is negative"),
    ("fmdem", "clicks = symbols + 1", "more clicks than samples"),
])
def test_rows_that_cannot_be_counts(tool, tmp_path, model, change, words):
    # The first row that cannot be counts is named, in the tool and in Python, and nothing runs.
    store = tmp_path / "s.db"
    name, parameters, points, rules = COUNTED[model]
    python = dict(chunk=2000, seed=5, store=store, **rules)
    args = [name, "--esn0", ",".join(map(str, points))]
    args += [a for k, v in parameters.items() for a in ("--set", f"{k}={v}")]
    args += [a for k, v in python.items() for a in (f"--{k.replace('_', '-')}", v)]
    ternwick.sweep(name, parameters, points, **python)
    with sqlite3.connect(store) as db:
        row = db.execute("SELECT min(rowid) FROM chunks").fetchone()[0]
        db.execute(f"UPDATE chunks SET {change} WHERE rowid = ?", (row,))
    with pytest.raises(RuntimeError, match=f"row {row} .*{words}"):
        ternwick.sweep(name, parameters, points, **python)
    done = tool(*args, "--quiet", check=False)
    assert done.returncode == 1 and f"row {row} " in done.stderr and words in done.stderr
    assert done.stderr.count("\n") == 1 and done.stdout == ""


def test_write_errors_fail_the_sweep(tool, tmp_path):
    # A file size limit (its signal ignored, so a write answers EFBIG) stops the store early.
    store = tmp_path / "s.db"
    script = (f"trap '' XFSZ; ulimit -f 64; exec {tool.path} sweep qamdem --set M=16 --esn0 "
              f"0:20:1 --min-errors 100000 --chunk 100 --store {store} --quiet")
    done = subprocess.run(["bash", "-c", script], capture_output=True, text=True)
    assert done.returncode == 1, done.stderr
    assert "cannot write the store" in done.stderr and done.stdout == ""
    python = ("import ternwick, sys; ternwick.sweep('qamdem', {'M': 16}, '0:20:1', "
              f"min_errors=100000, chunk=100, store={str(store)!r} + '2')")
    done = subprocess.run(["bash", "-c", f"trap '' XFSZ; ulimit -f 64; exec /usr/bin/python3 "
                           f"-c \"{python}\""], capture_output=True, text=True)
    assert done.returncode == 1 and "cannot write the store" in done.stderr


@pytest.mark.parametrize("paths", [("--store", "--output"), ("--plot", "--store"),
                                   ("--plot", "--output")])
def test_colliding_paths_are_refused_before_anything_is_written(tool, tmp_path, paths):
    target = tmp_path / "kept.txt"
    target.write_text("mine\n")
    args = ["pskdem", "--esn0", "0:4:2", "--chunk", 1000, "--quiet"]
    for option in paths:
        args += [option, target]
    done = tool(*args, check=False)
    assert done.returncode == 2 and "name the same file" in done.stderr
    assert target.read_text() == "mine\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.txt"]


@pytest.mark.parametrize("kind", ["fifo", "folder"])
def test_a_store_that_is_not_a_regular_file(tool, tmp_path, kind):
    path = tmp_path / "s.db"
    os.mkfifo(path) if kind == "fifo" else path.mkdir()
    done = tool("pskdem", "--esn0", "0", "--store", path, check=False)
    assert done.returncode == 2 and "must be a regular file" in done.stderr
    with pytest.raises(ternwick.SweepError, match="must be a regular file"):
        ternwick.sweep("pskdem", {}, [0], store=path)
    done = tool("--store", path, "--list", check=False)
    assert done.returncode == 2 and "must be a regular file" in done.stderr


def test_a_file_that_is_not_a_store(tool, tmp_path):
    path = tmp_path / "notes.txt"
    path.write_text("ternwick sweep log 1: model=pskdem\n" * 100)
    done = tool("pskdem", "--esn0", "0", "--store", path, check=False)
    assert done.returncode == 2 and "is not a sweep store" in done.stderr
    assert path.read_text() == "ternwick sweep log 1: model=pskdem\n" * 100
