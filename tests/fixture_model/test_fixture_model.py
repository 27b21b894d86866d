"""A model added in its own files shows in every front end; a library without a description
still works in each with what its hooks tell."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import ternwick

FIXTURE = os.environ["TERNWICK_FIXTURE_LIBRARY"]
UNDESCRIBED = os.environ["TERNWICK_UNDESCRIBED_LIBRARY"]
TOOL = os.environ["TERNWICK_TOOL"]
ROOT = Path(__file__).resolve().parents[2]


def tool(*args, stdin=""):
    done = subprocess.run([TOOL, *args], input=stdin, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


def test_the_tool_lists_describes_and_runs_it():
    assert "fixgain" in tool("list", "--lib", FIXTURE).stdout
    info = tool("info", "--lib", FIXTURE, "fixgain").stdout
    assert "test gain: K times the input, and a sample count" in info
    assert "  0    real     resistance 1.7976931348623157e+308  x" in info
    assert "  1    real     resistance 0  count" in info
    assert "K               2                        [-10,10]" in info
    assert "gain on the input" in info
    run = tool("run", "--lib", FIXTURE, "fixgain", "--set", "K=3", stdin="1\n2\n")
    assert run.stdout.splitlines() == ["y,count", "3,1", "6,2"]


def test_its_warning_comes_from_its_description():
    done = tool("run", "--lib", FIXTURE, "fixgain", "--set", "K=0", stdin="1\n")
    assert "warning: fixgain: K is 0, so every output is 0; set K" in done.stderr


def test_python_makes_it_with_its_parameters_and_help():
    lib = ternwick.Library(FIXTURE)
    m = lib.model("fixgain", K=4)
    assert [p.name for p in m.parameters] == ["K", "M_COUNT", "RIN", "ROUT1", "ROUT2"]
    k = m.parameters[0]
    assert (k.value, k.construction, k.range, k.unit, k.meaning, k.use) == (
        4.0, 2.0, "[-10,10]", "1", "gain on the input", "setting")
    assert m.parameters[1].use == "running state"
    assert "test gain: K times the input" in type(m).__doc__
    y, count = lib.fixgain(np.array([1.0, -2.0]), K=0.5)
    assert y.tolist() == [0.5, -1.0] and count.tolist() == [1.0, 2.0]
    with pytest.warns(ternwick.SettingWarning, match="K is 0"):
        lib.model("fixgain", K=0).run(np.array([1.0]))


def test_the_docs_table_is_generated_from_it(monkeypatch):
    monkeypatch.setenv("TERNWICK_LIBRARY", FIXTURE)
    sys.path.insert(0, str(ROOT / "docs"))
    import generate

    page = "<!-- generated: parameters fixgain -->\n<!-- end generated -->\n"
    table = generate.fill_page(page, TOOL, None)
    assert "| `K` | gain on the input | 1 | `2` | `[-10,10]` | stored and used, answer 2 |" in table
    assert "| `M_COUNT` | samples since reset | samples | `0` | none |" in table


def test_an_undescribed_library_works_with_what_its_hooks_tell():
    info = tool("info", "--lib", UNDESCRIBED, "fixgain").stdout
    assert info.startswith("fixgain\n")
    assert "the library does not describe this model" in info
    assert tool("run", "--lib", UNDESCRIBED, "fixgain", "--set", "K=3",
                stdin="1\n").stdout.splitlines() == ["out0,out1", "3,1"]
    lib = ternwick.Library(UNDESCRIBED)
    m = lib.model("fixgain", K=3)
    assert m.parameters == ()
    assert m.range("K") == "[-10,10]"
    y, count = lib.fixgain(np.array([2.0]))
    assert (y.tolist(), count.tolist()) == ([4.0], [1.0])
