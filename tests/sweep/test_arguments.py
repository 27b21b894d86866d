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
    # Numbers out of range name the range.
    (("pskdem", {}, [0], {"seed": 2**64 + 7}), ["pskdem", "--esn0", "0", "--seed", str(2**64 + 7)],
     "seed must be a whole number from 0 to 18446744073709551615, not '18446744073709551623'"),
    (("pskdem", {}, [0], {"chunk": 2**63}), ["pskdem", "--esn0", "0", "--chunk", str(2**63)],
     "chunk must be a whole number from 1 to 1000000000000000"),
    (("pskdem", {}, [0], {"max_symbols": 1.5}), ["pskdem", "--esn0", "0", "--max-symbols", "1.5"],
     "must be a whole number, not '1.5'"),
    (("pskdem", {}, [0], {"seed": -1}), ["pskdem", "--esn0", "0", "--seed", "-1"],
     "seed must be a whole number from 0 to"),
    # Axes, mappings and the analog signal.
    (("pskdem", {}, [0], {"bits": "binary"}), ["pskdem", "--esn0", "0", "--bits", "binary"],
     "natural or gray, not 'binary'"),
    (("pskdem", {}, [0], {"ebn0_db": [0]}), ["pskdem", "--esn0", "0", "--ebn0", "0"],
     "give the points once"),
    (("fmdem", {}, None, {"ebn0_db": [0]}), ["fmdem", "--ebn0", "0"], "needs a symbol model"),
    (("amdem", {}, [0], {"bits": "gray"}), ["amdem", "--esn0", "0", "--bits", "gray"],
     "bit mapping counts the bits of symbol models"),
    (("amdem", {"deemphasis": 75e-6}, [0]), ["amdem", "--set", "deemphasis=75e-6", "--esn0", "0"],
     "deemphasis is fmdem's"),
    (("fmdem", {"sample_rate": 48000, "tone": 1000, "bandwidth": 500}, [0]),
     ["fmdem", "--set", "sample_rate=48000,tone=1000,bandwidth=500", "--esn0", "0"],
     "bandwidth must lie above the tone"),
    (("pskdem", {"bandwidth": 0.1}, [0]), ["pskdem", "--set", "bandwidth=0.1", "--esn0", "0"],
     "analog sweeps only"),
    (("pskdem", {}, "0,2:4"), ["pskdem", "--esn0", "0,2:4"], "START:STOP:STEP or A,B"),
    # The soft demappers: their labels are their MAPPING's, their sizes their twins'.
    (("qamllr", {"M": 16}, [0], {"bits": "gray"}), ["qamllr", "--esn0", "0", "--bits", "gray"],
     "MAPPING"),
    (("qamllr", {"M": 32}, [0]), ["qamllr", "--set", "M=32", "--esn0", "0"], "square M"),
    (("edgellr", {"M_DELTA": 1}, [0]), ["edgellr", "--set", "M_DELTA=1", "--esn0", "0"],
     "cannot set"),
    (("pskllr", {"N0": 0}, [0]), ["pskllr", "--set", "N0=0", "--esn0", "0"], "N0 above 0"),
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
