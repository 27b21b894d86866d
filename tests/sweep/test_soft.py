"""Sweeps of the soft demappers: the GMI against the BICM capacity, max-log against exact, the
signs of max-log values against the hard twins on the same draws, and the same table from the
tool and from Python."""
import concurrent.futures as cf
import math
import sqlite3

import numpy as np
import pytest

import ternwick
from conftest import without_wall_time


def gray(n):
    return n ^ (n >> 1)


def capacity_by_legendre(points, labels, bits, n0):
    """The BICM capacity of equally likely points (complex, or real for one axis with noise
    N0/2) by Gauss-Legendre panels over 9 noise deviations each way: another rule than the
    engine's Gauss-Hermite one, in another language."""
    t, w = np.polynomial.legendre.leggauss(16)
    edges = np.linspace(-9.0, 9.0, 13)
    u = np.concatenate([(a + b) / 2 + (b - a) / 2 * t for a, b in zip(edges, edges[1:])])
    wu = np.concatenate([(b - a) / 2 * w for a, b in zip(edges, edges[1:])])
    wu = wu * np.exp(-u * u / 2) / np.sqrt(2 * np.pi)  # against the normal density
    sigma = np.sqrt(n0 / 2)
    planar = np.iscomplexobj(points)
    noise = sigma * ((u[:, None] + 1j * u[None, :]).ravel() if planar else u)
    weight = np.outer(wu, wu).ravel() if planar else wu
    loss = 0.0
    for x, label in zip(points, labels):
        e = -np.abs(x + noise[:, None] - points[None, :]) ** 2 / n0
        top = e.max(axis=1, keepdims=True)
        total = np.log(np.exp(e - top).sum(axis=1))
        for b in range(bits):
            same = ((labels >> b) & 1) == ((label >> b) & 1)
            side = np.log(np.exp(e[:, same] - top).sum(axis=1))
            loss += weight @ (total - side)
    return bits - loss / (len(points) * math.log(2))


def independent_capacity(model, parameters, esn0_db):
    """pskllr's points at ((i + 0.5) 2 pi) / M, labelled i or its Gray code; qamllr's square
    grid, twice one axis of levels 2k - L + 1, labelled k or its Gray code per axis."""
    m, mapped = parameters["M"], parameters.get("MAPPING", 0) == 1
    esn0 = 10 ** (esn0_db / 10)
    if model == "pskllr":
        i = np.arange(m)
        points = np.exp(1j * (i + 0.5) * 2 * np.pi / m)
        return capacity_by_legendre(points, gray(i) if mapped else i, int(math.log2(m)), 1 / esn0)
    side = math.isqrt(m)
    k = np.arange(side)
    levels = (2.0 * k - side + 1)
    n0 = 2 * (m - 1) / 3 / esn0
    return 2 * capacity_by_legendre(levels, gray(k) if mapped else k, int(math.log2(side)), n0)


# Three points each, from where the GMI is far below the bits per symbol to near them.
GMI_CASES = [
    ("pskllr", {"M": 8}, [2, 8, 14]),
    ("pskllr", {"M": 8, "MAPPING": 1}, [2, 8, 14]),
    ("qamllr", {"M": 16}, [4, 10, 16]),
    ("qamllr", {"M": 16, "MAPPING": 1}, [4, 10, 16]),
    ("qamllr", {"M": 64}, [10, 16, 22]),
    ("qamllr", {"M": 64, "MAPPING": 1}, [10, 16, 22]),
]
FIXED = dict(min_errors=10**12, max_symbols=200_000, chunk=50_000, seed=5)


@pytest.mark.parametrize("model,parameters,points", GMI_CASES)
def test_gmi_within_interval_of_capacity(model, parameters, points):
    # Exact values of a matched demapper reach the capacity: a fault in the points, the noise,
    # the labels, the sign or the loss moves the GMI far outside its 99.9 % interval, and the
    # capacity is the quadrature's to 1e-6.
    table = ternwick.sweep(model, parameters, points, confidence=0.999, **FIXED)
    for row, esn0 in zip(table.rows, points):
        assert row["bit_mapping"] == ("gray" if parameters.get("MAPPING") else "natural")
        assert row["gmi_low"] <= row["theory_gmi"] <= row["gmi_high"], row
        assert row["theory_gmi"] == pytest.approx(independent_capacity(model, parameters, esn0),
                                                  abs=1e-6)


@pytest.mark.parametrize("model,parameters,points", [GMI_CASES[1], GMI_CASES[4]])
def test_max_log_gmi_at_or_below_exact(model, parameters, points):
    # The values of max-log lose more than the exact ones (their posteriors are not the true
    # ones): on the same draws its GMI lies below the exact GMI, by more than 1e-3 where it
    # loses most, within 1e-6 where both near the bits per symbol; there its whole interval
    # lies below the capacity.
    exact = ternwick.sweep(model, parameters, points, **FIXED).rows
    max_log = ternwick.sweep(model, {**parameters, "METHOD": 1}, points, **FIXED).rows
    for e, m in zip(exact, max_log):
        assert m["gmi"] <= e["gmi"] + 1e-6, (m, e)
    assert max_log[0]["gmi"] < exact[0]["gmi"] - 1e-3
    assert max_log[0]["gmi_high"] < max_log[0]["theory_gmi"]


@pytest.mark.parametrize("soft,hard,bits", [
    (("pskllr", {"M": 8, "METHOD": 1}), ("pskdem", {"M": 8}), "natural"),
    (("pskllr", {"M": 5, "METHOD": 1, "SIGN": -1}), ("pskdem", {"M": 5}), "natural"),
    (("pskllr", {"M": 16, "METHOD": 1, "MAPPING": 1}), ("pskdem", {"M": 16}), "gray"),
    (("qamllr", {"M": 64, "METHOD": 1}), ("qamdem", {"M": 64}), "natural"),
    (("qamllr", {"M": 16, "METHOD": 1, "MAPPING": 1, "SIGN": -1}), ("qamdem", {"M": 16}), "gray"),
    (("edgellr", {"METHOD": 1}), ("edgedem", {}), "natural"),
])
def test_max_log_signs_are_the_twins_bits(tmp_path, soft, hard, bits):
    # The same seed draws the same labels and noise for both: the signs of max-log values are
    # the twin's bits, so every chunk counts the same symbol and bit errors, the points stop
    # alike and the twin's theory is the soft table's.
    args = dict(esn0_db=[4, 9, 14], min_errors=400, max_symbols=400_000, chunk=4000, seed=8)
    rows = {}
    for name, (model, parameters), mapping in (("soft", soft, "natural"), ("hard", hard, bits)):
        store = tmp_path / f"{name}.db"
        rows[name] = ternwick.sweep(model, parameters, bits=mapping, store=store, **args).rows
        with sqlite3.connect(store) as db:
            rows[name + " chunks"] = {(p, k): counts for p, k, *counts in db.execute(
                "SELECT point, chunk_index, symbol_errors, bit_errors FROM chunks")}
    # Chunks run ahead of a point's stop may be stored by one and not the other.
    common = rows["soft chunks"].keys() & rows["hard chunks"].keys()
    assert len(common) >= sum(r["chunks"] for r in rows["soft"])
    assert all(rows["soft chunks"][k] == rows["hard chunks"][k] for k in common)
    same = ["esn0_db", "symbols", "symbol_errors", "bits", "bit_errors", "ser", "ber", "chunks",
            "stop_reason", "theory_ser", "theory_ber", "bit_mapping"]
    for s, h in zip(rows["soft"], rows["hard"]):
        assert [s[c] for c in same] == [h[c] for c in same]
        assert s["symbol_errors"] > 0


def test_tool_and_python_give_one_table(tool, tmp_path):
    # Through the tool, Python's threads and a process pool (the counts as texts), with a
    # demapper told another N0 than the channel's: the same table; the store lists the sweep.
    sets = [{"M": 16, "MAPPING": 1, "UNIT": 1}, {"M": 16, "N0": 20.0}]
    args = dict(ebn0_db=[2, 6], min_errors=300, chunk=2000, seed=4)
    store = tmp_path / "s.db"
    python = ternwick.sweep("qamllr", sets, **args).csv()
    with cf.ProcessPoolExecutor(2) as pool:
        pooled = ternwick.sweep("qamllr", sets, **args, executor=pool, store=store).csv()
    done = tool("qamllr", "--set", "M=16,MAPPING=1,UNIT=1", "--set", "M=16,N0=20", "--ebn0", "2,6",
                "--min-errors", 300, "--chunk", 2000, "--seed", 4, "--quiet", "--store", store,
                "--plot", tmp_path / "t.png")
    assert without_wall_time(done.stdout) == without_wall_time(python) == \
        without_wall_time(pooled)
    rows = ternwick.sweep("qamllr", sets, **args).rows
    # The mismatched demapper says so, and loses to the matched one.
    assert [r["demapper_n0"] == r["n0"] for r in rows] == [True, True, False, False]
    assert all(r["gmi_high"] < r["theory_gmi"] for r in rows[2:])
    listed = tool("--store", store, "--list").stdout.splitlines()
    assert [line.split(",")[:2] for line in listed[1:]] == [["qamllr", "M=16;MAPPING=1;UNIT=1"],
                                                            ["qamllr", "M=16;N0=20"]]
    assert (tmp_path / "t.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    figure = ternwick.SweepTable(python, "ebn0_db").plot(tmp_path / "p.png")
    assert [a.get_ylabel() for a in figure.axes] == ["error rate", "GMI (bits per symbol)"]
