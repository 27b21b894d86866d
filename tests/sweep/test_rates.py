"""What the table says: measured rates against theory, the stop reasons, the plot."""
import math
import os
import re
import sys

import pytest

import ternwick
from conftest import without_wall_time


@pytest.mark.parametrize("model,parameters,points,bits", [
    ("pskdem", {"M": 8}, [4, 8, 12], "natural"),
    ("qamdem", {"M": 16}, [6, 10, 14], "natural"),
    ("pskdem", {"M": 8}, [4, 8, 12], "gray"),
    ("qamdem", {"M": 16}, [6, 10, 14], "gray"),
    ("qamdem", {"M": 64}, [12, 16, 19], "gray"),
])
def test_rates_within_interval_of_theory(model, parameters, points, bits):
    # 99.9 % intervals: with the seed fixed the check is repeatable, and a fault in the
    # mapping, the noise scale or the theory moves the rate far outside.
    table = ternwick.sweep(model, parameters, points, bits=bits, min_errors=2000,
                           max_symbols=2_000_000, chunk=50000, confidence=0.999, seed=11)
    assert len(table) == 3
    for row in table.rows:
        assert row["bit_mapping"] == bits
        assert row["ser_low"] <= row["theory_ser"] <= row["ser_high"], row
        assert row["ber_low"] <= row["theory_ber"] <= row["ber_high"], row


def test_gray_counts_fewer_bits_on_the_same_symbols():
    # The same draws and decisions: symbol counts equal, bit errors fewer (a neighbour's Gray
    # label differs in one bit), and the natural table is the one without the option.
    args = dict(min_errors=500, chunk=5000, seed=3)
    natural = ternwick.sweep("qamdem", {"M": 16}, [10, 14], **args)
    gray = ternwick.sweep("qamdem", {"M": 16}, [10, 14], bits="gray", **args)
    assert natural.csv() .splitlines()[1:] != gray.csv().splitlines()[1:]
    for n, g in zip(natural.rows, gray.rows):
        assert (n["symbols"], n["symbol_errors"]) == (g["symbols"], g["symbol_errors"])
        assert g["bit_errors"] < n["bit_errors"] and g["theory_ber"] < n["theory_ber"]
        assert g["bit_errors"] >= g["symbol_errors"]
    # dqpskdem and edgedem write Gray labels already: both mappings count alike.
    for model in ("dqpskdem", "edgedem"):
        a = ternwick.sweep(model, {}, [6], **args).rows[0]
        b = ternwick.sweep(model, {}, [6], bits="gray", **args).rows[0]
        assert a["bit_errors"] == b["bit_errors"] and a["theory_ber"] == b["theory_ber"]


def test_gray_theory_against_its_integral():
    # Lee's sum for Gray 8-PSK and Cho and Yoon's for Gray 16-QAM against the integrals done
    # apart, to 1e-6: each neighbour's probability by mpmath's quadrature of the phase density.
    mpmath = pytest.importorskip("mpmath")
    mpmath.mp.dps = 30

    def psk_ber(m, esn0_db):
        g = mpmath.mpf(10) ** (mpmath.mpf(esn0_db) / 10)

        def beyond(psi):  # the phase turned past psi one way (Craig, Pawula)
            return mpmath.quad(lambda t: mpmath.exp(-g * mpmath.sin(psi) ** 2 /
                                                    mpmath.sin(t) ** 2), [0, mpmath.pi - psi]) \
                / (2 * mpmath.pi)
        step, bits = 2 * mpmath.pi / m, int(math.log2(m))
        wrong = 0
        for k in range(1, m):
            d = min(k, m - k)
            p = beyond((d - 0.5) * step) - (beyond((d + 0.5) * step) if 2 * d < m else 0)
            if 2 * d == m:
                p = 2 * beyond((d - 0.5) * step)
            wrong += p * sum(bin((i ^ (i >> 1)) ^ (((i + k) % m) ^ (((i + k) % m) >> 1))).count("1")
                             for i in range(m))
        return wrong / (m * bits)

    def qam_ber(m, esn0_db):
        g = mpmath.mpf(10) ** (mpmath.mpf(esn0_db) / 10)
        side = int(math.isqrt(m))
        sigma = mpmath.sqrt(2 * (m - 1) / mpmath.mpf(3) / g / 2)
        q = lambda x: mpmath.erfc(x / mpmath.sqrt(2)) / 2  # noqa: E731
        wrong = 0
        for i in range(side):
            for j in range(side):
                if i != j:
                    lo = -mpmath.inf if j == 0 else (2 * (j - i) - 1) / sigma
                    hi = mpmath.inf if j == side - 1 else (2 * (j - i) + 1) / sigma
                    wrong += (q(lo) - q(hi)) * bin((i ^ (i >> 1)) ^ (j ^ (j >> 1))).count("1")
        return wrong / side / int(math.log2(side))

    for esn0 in (0.0, 8.0, 16.0):
        ours = ternwick.symbols.theory("pskdem", {"M": 8}, esn0, bits="gray")[1]
        assert ours == pytest.approx(float(psk_ber(8, esn0)), rel=1e-6)
        ours = ternwick.symbols.theory("qamdem", {"M": 16}, esn0, bits="gray")[1]
        assert ours == pytest.approx(float(qam_ber(16, esn0)), rel=1e-9)
    # QPSK's Gray BER is Q(sqrt(Es/N0)).
    assert ternwick.symbols.theory("pskdem", {"M": 4}, 6.0, bits="gray")[1] == \
        pytest.approx(0.5 * math.erfc(math.sqrt(10 ** 0.6 / 2)), rel=1e-12)


def test_ebn0_axis_and_lists_of_points(tool):
    # Eb/N0 points are written as given; Es/N0 adds 10 log10(bits per symbol) per set.
    table = ternwick.sweep("qamdem", [{"M": 16}, {"M": 64}], ebn0_db="4,7.5", min_errors=100,
                           chunk=2000)
    assert [r["ebn0_db"] for r in table.rows] == [4, 7.5, 4, 7.5]
    assert [r["esn0_db"] for r in table.rows] == pytest.approx(
        [4 + 10 * math.log10(4), 7.5 + 10 * math.log10(4), 4 + 10 * math.log10(6),
         7.5 + 10 * math.log10(6)], rel=1e-9)
    done = tool("qamdem", "--set", "M=16", "--set", "M=64", "--ebn0", "4,7.5", "--min-errors",
                100, "--chunk", 2000, "--quiet")
    assert without_wall_time(done.stdout) == without_wall_time(table.csv())
    # A list of Es/N0 points is the range with the same points.
    listed = ternwick.sweep("pskdem", {"M": 8}, [2, 4, 6], min_errors=100, chunk=2000)
    ranged = ternwick.sweep("pskdem", {"M": 8}, "2:6:2", min_errors=100, chunk=2000)
    assert without_wall_time(listed.csv()) == without_wall_time(ranged.csv())
    assert without_wall_time(tool("pskdem", "--set", "M=8", "--esn0", "2,4,6", "--min-errors",
                                  100, "--chunk", 2000, "--quiet").stdout) == \
        without_wall_time(ranged.csv())


def test_theory_known_values():
    # BPSK: Q(sqrt(2 Es/N0)), to the integration's accuracy; the table shows the same theory.
    rows = ternwick.sweep("pskdem", {"M": 2}, [0.0, 6.0], min_errors=1, chunk=100,
                          max_symbols=200, executor=1).rows
    q = [0.5 * math.erfc(math.sqrt(10 ** (e / 10))) for e in (0.0, 6.0)]
    exact = [ternwick.symbols.theory("pskdem", {"M": 2}, e)[0] for e in (0.0, 6.0)]
    assert exact == pytest.approx(q, rel=1e-9)
    assert [r["theory_ser"] for r in rows] == pytest.approx(q, rel=1e-5)
    assert rows[0]["ebn0_db"] == 0.0


@pytest.mark.parametrize("arguments,reasons", [
    (dict(esn0_db=[0, 2], min_errors=50), ["min_errors", "min_errors"]),
    (dict(esn0_db=[10], min_errors=10**6, max_symbols=5000), ["max_symbols"]),
    (dict(esn0_db=[0, 40, 50], max_symbols=20000), ["min_errors", "no_errors"]),
    (dict(esn0_db=[0, 10, 20], target_ser=0.1), ["min_errors", "target_ser"]),
])
def test_stop_reasons(arguments, reasons):
    table = ternwick.sweep("pskdem", {"M": 8}, chunk=1000, executor=1, **arguments)
    assert [r["stop_reason"] for r in table.rows] == reasons
    for r in table.rows:
        if r["stop_reason"] == "min_errors":
            assert r["symbol_errors"] >= arguments.get("min_errors", 100)
            # decided on whole chunks in order: one chunk fewer would not have been enough
            assert r["chunks"] == math.ceil(r["symbols"] / 1000)


def test_phase_offset_and_frequency_offset():
    # A quarter turn on QPSK moves every symbol to the neighbouring label; a small frequency
    # offset spins the points through every label, which no closed form covers.
    turned = ternwick.sweep("pskdem", {"M": 4, "phase_offset": math.pi / 2}, [40],
                            max_symbols=2000, chunk=1000, executor=1).rows[0]
    assert turned["ser"] == 1.0 and math.isnan(turned["theory_ser"])
    assert turned["parameters"] == "M=4;phase_offset=1.570796327"
    spun = ternwick.sweep("pskdem", {"M": 4, "frequency_offset": 1e-3}, [40],
                          max_symbols=4000, chunk=1000, executor=1).rows[0]
    assert 0.6 < spun["ser"] < 0.9


def test_frame_csv_and_plot(tmp_path):
    pandas = pytest.importorskip("pandas")
    table = ternwick.sweep("edgedem", [{"DECISION": 0}, {"DECISION": 1}], "0:8:4",
                           min_errors=200, chunk=2000, executor=1)
    frame = table.frame
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == table.columns
    assert table.columns[:4] == ["model", "parameters", "bit_mapping", "esn0_db"]
    assert len(frame) == 6
    csv = tmp_path / "table.csv"
    # A file of the user's beside the output, named as a temporary of this process might be,
    # is neither overwritten nor removed.
    mine = tmp_path / f"table.csv.tmp{os.getpid()}.csv"
    mine.write_text("mine")
    table.to_csv(csv)
    assert pandas.read_csv(csv)["symbol_errors"].tolist() == frame["symbol_errors"].tolist()
    png = tmp_path / "curves.png"
    table.plot(png)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert mine.read_text() == "mine"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["curves.png", "table.csv", mine.name]


@pytest.mark.parametrize("model,signal,points", [
    # Broadcast FM through a 15 kHz audio filter: the knee between 4 and 10 dB of CNR.
    ("fmdem", {"sample_rate": 1e6, "tone": 1000, "modulation": 75000, "bandwidth": 15000},
     [0, 2, 4, 6, 8, 10, 12, 16, 20]),
    ("fmdem", {"sample_rate": 1e6, "tone": 1000, "modulation": 75000, "bandwidth": 15000,
               "deemphasis": 75e-6}, [0, 6, 12, 20]),
    ("envelope", {"sample_rate": 48000, "tone": 1000, "bandwidth": 4000}, [-10, -5, 0, 5, 10]),
    ("amdem", {"sample_rate": 48000, "tone": 1000, "bandwidth": 4000}, [-10, 0, 10]),
])
def test_output_snr_within_interval_of_threshold_theory(model, signal, points):
    # At CNR 10 to 12 dB a point of 10^6 samples holds a click or none, and without one it
    # sits 0.2 dB above threshold theory: its interval must allow for the clicks it did not
    # see (seed 3 of generator 1 is such a draw).
    table = ternwick.sweep(model, signal, points, max_symbols=1_000_000, chunk=50000,
                           confidence=0.999, seed=3, generator=1)
    for r in table.rows:
        assert r["snr_low_db"] <= r["threshold_theory_snr_db"] <= r["snr_high_db"], r
    if model == "fmdem":
        # Above the knee the textbook line holds; below it the clicks take tens of dB.
        knee = {r["cnr_db"]: r["theory_snr_db"] - r["snr_db"] for r in table.rows}
        assert knee[0] > 20 and abs(knee[20]) < 0.2


def test_output_snr_of_the_analog_demodulators(tool):
    # Above threshold the measured output SNR sits on the theory; fmdem falls below it under
    # about 10 dB of CNR (the FM threshold), the coherent amdem never does.
    arguments = dict(esn0_db="0:30:10", max_symbols=100000, chunk=25000, executor=2)
    fm = ternwick.sweep("fmdem", {"modulation": 0.05}, **arguments)
    gap = [r["theory_snr_db"] - r["snr_db"] for r in fm.rows]
    assert gap[0] > 1.0 and abs(gap[3]) < 0.2
    am = ternwick.sweep("amdem", {}, **arguments)
    assert all(abs(r["theory_snr_db"] - r["snr_db"]) < 0.2 for r in am.rows)
    assert [r["stop_reason"] for r in am.rows] == ["max_symbols"] * 4
    assert list(am.frame.columns[:4]) == ["model", "parameters", "cnr_db", "samples"]
    table = tool("fmdem", "--set", "modulation=0.05", "--esn0", "0:30:10", "--max-symbols",
                 100000, "--chunk", 25000, "--quiet").stdout
    assert without_wall_time(table) == without_wall_time(fm.csv())


def test_progress_on_stderr(tool, capsys):
    # One line per finished point, in Python and in the tool alike (stderr is no terminal).
    ternwick.sweep("pskdem", {"M": 8}, [0, 30], chunk=1000, max_symbols=3000, executor=1,
                   progress=True)
    python_lines = capsys.readouterr().err.splitlines()
    done = tool("pskdem", "--set", "M=8", "--esn0", "0:30:30", "--chunk", 1000, "--max-symbols",
                3000)
    assert python_lines == done.stderr.splitlines()
    assert [line.split()[-1] for line in python_lines] == ["min_errors", "no_errors"]
    assert re.search(r" SER 0\.[0-9]+ ", python_lines[0])


PNG = b"\x89PNG\r\n\x1a\n"


def test_plot_of_several_tables(tmp_path):
    psk = ternwick.sweep("pskdem", {"M": 8}, [0, 4, 8], min_errors=100, chunk=1000, executor=1)
    qam = ternwick.sweep("qamdem", {"M": 16}, [0, 4, 8], min_errors=100, chunk=1000, executor=1)
    psk.plot(tmp_path / "both.png", qam)
    assert (tmp_path / "both.png").read_bytes()[:8] == PNG
    fm = ternwick.sweep("fmdem", {}, [10, 20], max_symbols=2000, chunk=1000, executor=1)
    fm.plot(tmp_path / "fm.png")
    assert (tmp_path / "fm.png").read_bytes()[:8] == PNG
    with pytest.raises(ternwick.SweepError, match="cannot share"):
        fm.plot(tmp_path / "mixed.png", psk)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["both.png", "fm.png"]


@pytest.mark.parametrize("args", [["pskdem", "--set", "M=8", "--esn0", "0:8:4"],
                                  ["amdem", "--esn0", "0:20:10", "--max-symbols", 2000]])
def test_tool_plot(tool, tmp_path, args):
    done = tool(*args, "--chunk", 1000, "--quiet", "--output", tmp_path / "t.csv", "--plot",
                tmp_path / "t.png")
    assert done.stdout == ""
    assert (tmp_path / "t.png").read_bytes()[:8] == PNG
    assert sorted(p.name for p in tmp_path.iterdir()) == ["t.csv", "t.png"]
