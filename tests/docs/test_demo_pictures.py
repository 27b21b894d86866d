"""ternwick-host demo's pictures say what the detectors decided: one colour and one label per
decision, each label at its cluster; error rates with their symbol counts and intervals; the
waveforms as output and error."""

import os
import subprocess
import tempfile
from pathlib import Path

import numpy as np
import pytest

from conftest import DOCS

# Where each decision's symbols sit without noise, as the demo sends them.
EDGE_ANGLE_OF = [3, 4, 2, 1, 6, 5, 7, 0]  # symbol number -> point l at l·π/4
IDEAL = {
    "pskdem": lambda d: np.exp(1j * (d + 0.5) * 2 * np.pi / 8),
    "qamdem": lambda d: complex(2 * (d % 4) - 3, 2 * (d // 4) - 3),
    "dqpskdem": lambda d: np.exp(1j * np.pi * [0.25, 0.75, -0.25, -0.75][d]),
    "edgedem": lambda d: np.exp(1j * EDGE_ANGLE_OF[d] * np.pi / 4),
}
SIZES = {"pskdem": 8, "qamdem": 16, "dqpskdem": 4, "edgedem": 8}


@pytest.fixture(scope="module")
def plots():
    tool = os.environ.get("TERNWICK_TOOL", str(DOCS.parent / "build" / "bin" / "ternwick-host"))
    with tempfile.TemporaryDirectory() as d:
        done = subprocess.run([tool, "demo", "--plot", d], capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        yield Path(d)


def table(path):
    return np.loadtxt(path, comments="#", ndmin=2)


@pytest.mark.parametrize("model", sorted(IDEAL))
def test_each_decision_has_one_label_at_its_cluster(plots, model):
    labels = table(plots / f"{model}_labels.dat")
    assert sorted(labels[:, 2].astype(int)) == list(range(SIZES[model]))
    ideal = np.array([IDEAL[model](d) for d in range(SIZES[model])])
    for x, y, d in labels:
        nearest = int(np.argmin(np.abs(ideal - complex(x, y))))
        assert nearest == int(d), f"{model}: label {int(d)} stands at ({x:.2f}, {y:.2f})"


@pytest.mark.parametrize("model", sorted(IDEAL))
def test_error_rates_carry_counts_and_an_interval_around_them(plots, model):
    rows = table(plots / f"{model}_ser.dat")
    esn0, ser, low, high, errors, symbols = rows.T
    assert (errors > 0).all() and (symbols == 50000).all()
    assert np.array_equal(ser, errors / symbols)
    assert ((low < ser) & (ser < high) & (low >= 0) & (high <= 1)).all()
    assert (np.diff(esn0) > 0).all()


def test_script_draws_discrete_colours_labels_intervals_and_error_traces(plots):
    script = (plots / "demo.gp").read_text()
    for model in IDEAL:
        assert f"'{model}_constellation.dat' using 1:2:(int($3)+1) with points" in script
        assert f"'{model}_labels.dat' using 1:2:(" in script
    assert script.count("with yerrorbars") == 4
    assert "sprintf('%d/%d', int($5), int($6))" in script
    assert script.count("axes x1y2") >= 7
    assert "palette" not in script
