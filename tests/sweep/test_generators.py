"""Each generator draws as it always did: tables of generator 1 are those of the sweeps before
generator 2 (made with the tool of that revision), tables of generator 2 those it first gave;
the ziggurat's tables come out of their script byte for byte."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

import ternwick
from conftest import without_wall_time

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]

# Every kind of chunk: whole labels, bits in natural and Gray mapping, soft values, the
# channel's offsets, a differential detector, an analog demodulator through its filter.
CASES = {
    "qam": ["qamdem", "--set", "M=16", "--set", "M=64", "--bits", "gray", "--esn0", "8,12",
            "--min-errors", "200", "--max-symbols", "20000", "--chunk", "2000", "--seed", "11"],
    "psk": ["pskdem", "--set", "M=8,phase_offset=0.05,frequency_offset=1e-4", "--set", "M=5",
            "--ebn0", "4:8:4", "--min-errors", "300", "--chunk", "1000", "--seed", "3"],
    "edge": ["edgedem", "--set", "DECISION=0", "--set", "DECISION=1", "--esn0", "6",
             "--min-errors", "200", "--chunk", "1500"],
    "dqpsk": ["dqpskdem", "--esn0", "4,8", "--min-errors", "200", "--chunk", "777", "--seed",
              "18446744073709551615"],
    "fm": ["fmdem", "--set", "sample_rate=1e6,tone=1000,modulation=75000,bandwidth=15000",
           "--esn0", "6", "--max-symbols", "20000", "--chunk", "5000"],
}


def recorded(case, generator):
    return (HERE / "tables" / f"{case}.generator{generator}.csv").read_text().splitlines()


@pytest.mark.parametrize("generator", [1, 2])
@pytest.mark.parametrize("case", sorted(CASES))
def test_tables_as_recorded(tool, case, generator):
    done = tool(*CASES[case], "--generator", generator, "--quiet")
    assert without_wall_time(done.stdout) == recorded(case, generator)


def test_newest_generator_is_the_default(tool):
    assert without_wall_time(tool(*CASES["qam"], "--quiet").stdout) == recorded("qam", 2)
    python = ternwick.sweep("qamdem", [{"M": 16}, {"M": 64}], [8, 12], bits="gray",
                            min_errors=200, max_symbols=20000, chunk=2000, seed=11)
    assert without_wall_time(python.csv()) == recorded("qam", 2)
    earlier = ternwick.sweep("qamdem", [{"M": 16}, {"M": 64}], [8, 12], bits="gray",
                             min_errors=200, max_symbols=20000, chunk=2000, seed=11, generator=1)
    assert without_wall_time(earlier.csv()) == recorded("qam", 1)


@pytest.mark.parametrize("value", ["0", "3", "two", "1.5"])
def test_generators_it_has(tool, value):
    done = tool(*CASES["qam"], "--generator", value, check=False)
    assert done.returncode == 2 and "--generator" in done.stderr
    assert done.stderr.count("\n") == 1
    with pytest.raises(ternwick.SweepError, match="generator"):
        ternwick.sweep("qamdem", {"M": 16}, [8], generator=value)


def test_ziggurat_tables_from_their_script():
    pytest.importorskip("mpmath")
    script = ROOT / "host" / "sweep" / "ziggurat_tables.py"
    made = subprocess.run([sys.executable, str(script)], check=True, capture_output=True,
                          text=True).stdout
    assert made == (ROOT / "host" / "sweep" / "ziggurat_tables.h").read_text()
