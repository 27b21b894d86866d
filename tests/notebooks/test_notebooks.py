"""The tutorial notebooks run as a reader's Jupyter runs them (nbclient, Debian's ipykernel),
cell by cell without an error, and what they show suits a notebook: tables as HTML, figures as
PNG, progress as one display updated in place, never a carriage return in a cell's output."""
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "docs"))
import render_notebooks  # noqa: E402

NOTEBOOKS = sorted((ROOT / "examples" / "notebooks").glob("*.ipynb"))


def outputs(notebook):
    return [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]


def texts(output):
    if output.output_type == "stream":
        return [output.text]
    return [v for k, v in output.get("data", {}).items() if k.startswith("text/")]


@pytest.mark.parametrize("path", NOTEBOOKS, ids=[p.stem for p in NOTEBOOKS])
def test_a_tutorial_runs_and_shows_what_a_notebook_can_show(path, tmp_path):
    notebook = render_notebooks.execute(path, tmp_path)
    shown = outputs(notebook)
    assert not [o for o in shown if o.output_type == "error"]
    assert any("image/png" in o.get("data", {}) for o in shown), "no figure shown"
    assert any("<table>" in o.get("data", {}).get("text/html", "") for o in shown), "no table"
    for o in shown:
        for text in texts(o):
            assert "\r" not in text, text
    # Progress is a display of its own, not lines on standard error.
    assert not [o for o in shown if o.output_type == "stream" and o.name == "stderr"]


def test_there_are_the_two_tutorials():
    assert [p.name for p in NOTEBOOKS] == ["first_ber_curve.ipynb", "fm_threshold.ipynb"]
