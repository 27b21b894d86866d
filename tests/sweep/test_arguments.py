"""Bad arguments give a clear error, in Python and in the tool."""
import re

import pytest

import ternwick

CASES = [
    # (python arguments, tool arguments, words the message holds)
    (("nosuch", {}, [0]), ["nosuch", "--esn0", "0:1:1"], "unknown model"),
    (("cmult", {}, [0]), ["cmult", "--esn0", "0:1:1"], "no symbol labels"),
    (("fmdem", {"SEN": 2}, [0]), ["fmdem", "--set", "SEN=2", "--esn0", "0:1:1"], "cannot set"),
    (("amdem", {"modulation": 2}, [0]), ["amdem", "--set", "modulation=2", "--esn0", "0:1:1"],
     "modulation index"),
    (("pskdem", {"tone": 0.1}, [0]), ["pskdem", "--set", "tone=0.1", "--esn0", "0:1:1"],
     "analog sweeps only"),
    (("pskdem", {"M": 8}, []), None, "no point"),
    (("pskdem", {"M": 8}, [4, 2]), ["pskdem", "--esn0", "4:2:1"], "increase|decreases"),
    (("pskdem", {"M": 8}, [0], {"min_errors": 0}),
     ["pskdem", "--esn0", "0:1:1", "--min-errors", "0"], "min.errors"),
    (("pskdem", {"M": 8}, [0], {"chunk": 0}), ["pskdem", "--esn0", "0:1:1", "--chunk", "0"],
     "chunk"),
    (("pskdem", {"M": 6.5}, [0]), ["pskdem", "--set", "M=6.5", "--esn0", "0:1:1"], "whole M"),
    (("qamdem", {"M": 8}, [0]), ["qamdem", "--set", "M=8", "--esn0", "0:1:1"], "square M"),
    (("edgedem", {"M_DELTA": 0}, [0]), ["edgedem", "--set", "M_DELTA=0", "--esn0", "0:1:1"],
     "cannot set"),
]


@pytest.mark.parametrize("python,_,words", CASES)
def test_python(python, _, words):
    args = python[:3]
    options = python[3] if len(python) > 3 else {}
    with pytest.raises(ternwick.SweepError, match=words):
        ternwick.sweep(*args, executor=1, **options)


@pytest.mark.parametrize("_,args,words", [c for c in CASES if c[1]])
def test_tool(tool, _, args, words):
    done = tool(*args, check=False)
    assert done.returncode == 2
    assert re.search(words, done.stderr) and done.stderr.count("\n") == 1, done.stderr
    assert done.stdout == ""


def test_log_of_another_sweep(tool, tmp_path):
    log = tmp_path / "chunks.log"
    tool("pskdem", "--esn0", "0:2:2", "--log", log, "--quiet", "--chunk", 1000)
    before = log.read_text()
    with pytest.raises(ternwick.SweepError, match="another sweep"):
        ternwick.sweep("pskdem", {}, [0, 2], chunk=999, store=log, executor=1)
    done = tool("pskdem", "--esn0", "0:4:2", "--log", log, "--quiet", "--chunk", 1000,
                check=False)
    assert done.returncode == 2 and "another sweep" in done.stderr
    assert log.read_text() == before
