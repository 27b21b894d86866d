"""The blocks as a flowgraph runs them: every model's block against ternwick-host run on the
same samples, bit for bit; setters, restarts and refusals; libraries without a description;
what the block's logger tells."""

import ctypes
import inspect
import os

import numpy as np
import pytest
from conftest import item_types, run_block, run_tool, same_bits, described
from gnuradio import ternwick

SEED = 20270101
SAMPLES = 20011  # several work calls, not a multiple of any buffer size
BLOCK_ARGUMENTS = ("samp_rate", "carriers", "library")

# Settings beyond the blocks' defaults, so that each model's parameters and the stream settings
# (time step, carriers) reach the model; a model without a row runs with its defaults.
SETTINGS = {
    "amdem": [dict(PHAS=0.3, SEN=-2.0, TYPE=2.0)],
    "cmult": [dict(TYPE=2.0, samp_rate=4e6, carriers=(1e6, 9e5))],
    "edgedem": [dict(DECISION=0.0), dict(DECISION=1.0)],
    "envelope": [dict(TYPE=2.0, SEN=3.0)],
    "fmdem": [dict(SEN=1.0, samp_rate=48e3)],
    "iqdem": [dict(P=0.2, PHIQ=0.1, S=2.0)],
    "logdet": [dict(PL=1.0, SEN=2.0, E=0.5)],
    "pmdem": [dict(PHAS=0.1, SEN=0.5)],
    "pskdem": [dict(M=8.0), dict(M=300.0)],  # labels above 254 are no byte
    "qamdem": [dict(M=16.0), dict(M=64.0)],
}
# Samples first that decisions and conversions must agree on too: zeros of both signs, NaN,
# infinities, a float denormal and a value beyond most ranges.
SPECIAL = [0.0, -0.0, np.nan, np.inf, -np.inf, 1e-40, 3e38]


def samples(rng, item, n):
    special = np.array(SPECIAL, np.float32)
    if item == "complex":
        z = np.empty(n, np.complex64)
        z.real, z.imag = rng.normal(0, 2, n), rng.normal(0, 2, n)
        z.real[:len(special)], z.imag[:len(special)] = special, special[::-1]
        return z
    x = rng.normal(0, 2, n).astype(np.float32)
    x[:len(special)] = special
    return x


def model_arguments(block_class, settings):
    """Every model parameter the block sets (its defaults, then the row's)."""
    defaults = {name: p.default for name, p in inspect.signature(block_class).parameters.items()
                if name not in BLOCK_ARGUMENTS}
    return {**defaults, **{k: v for k, v in settings.items() if k not in BLOCK_ARGUMENTS}}


def assert_same(block, inputs, library, model, parameters, **stream):
    got = run_block(block, inputs)
    want = run_tool(library, model, parameters, inputs, item_types(block.output_signature()),
                    block.interpolation(), **stream)
    for j, (g, w) in enumerate(zip(got, want)):
        if not same_bits(g, w):
            bad = np.flatnonzero(g != w) if g.shape == w.shape else []
            pytest.fail(f"{model} output {j}: {g.shape} items against the tool's {w.shape}; "
                        f"first differences at {bad[:5]}: {g[bad[:5]]} against {w[bad[:5]]}")
    assert len(got) == len(want)


def logged(capfd):
    """What the blocks' loggers wrote (GNU Radio's console log goes to standard output)."""
    out, err = capfd.readouterr()
    return out + err


def every_model():
    for name in ternwick.model_names:
        for settings in SETTINGS.get(name, [{}]):
            yield pytest.param(name, settings, id=f"{name}-{settings}" if settings else name)


@pytest.mark.parametrize("name,settings", every_model())
def test_block_gives_what_the_tool_gives(name, settings):
    print(f"seed {SEED}")
    rng = np.random.default_rng(SEED)
    block = getattr(ternwick, name)(**settings)
    inputs = [samples(rng, item, SAMPLES) for item in item_types(block.input_signature())]
    stream = {k: settings[k] for k in ("samp_rate", "carriers") if k in settings}
    assert_same(block, inputs, block.library_path(), block.model(),
                model_arguments(type(block), settings), **stream)


def test_every_model_of_the_library_has_a_block(main_library):
    lib = ctypes.CDLL(main_library)
    lib.model_name.restype = ctypes.c_char_p
    listed = {lib.model_name(i).decode() for i in range(lib.num_models_supported())}
    assert listed and listed <= set(ternwick.model_names)


def test_setters_reach_the_model_and_each_start_begins_afresh():
    rng = np.random.default_rng(SEED)
    x = samples(rng, "complex", 5000)
    fm = ternwick.fmdem(SEN=1.0, samp_rate=48e3)
    library = fm.library_path()
    assert_same(fm, [x], library, "fmdem", {"SEN": 1.0, "PHAS": 0.0}, samp_rate=48e3)
    fm.set_SEN(-2.5)
    assert fm.parameter("SEN") == -2.5
    # The phase of the last sample is not carried into the next run: it starts from reset.
    assert_same(fm, [x[::-1]], library, "fmdem", {"SEN": -2.5, "PHAS": 0.0}, samp_rate=48e3)


@pytest.mark.parametrize("make,call,text,kept", [
    (lambda: ternwick.qamdem(M=16), lambda b: b.set_parameter("M", 64), "only at reset", "M"),
    (lambda: ternwick.edgedem(), lambda b: b.set_parameter("DECISION", 1), "output item type",
     "DECISION"),
    (lambda: ternwick.pskdem(M=8), lambda b: b.set_parameter("X", 1),
     "has no parameter 'X'; its parameters: M", "M"),
    (lambda: ternwick.pskdem(M=8), lambda b: b.parameter("X"), "no parameter 'X'", "M"),
])
def test_refused_settings_leave_the_model_as_it_was(make, call, text, kept):
    block = make()
    before = block.parameter(kept)
    with pytest.raises(ValueError, match=text):
        call(block)
    assert block.parameter(kept) == before


@pytest.mark.parametrize("make,error,text", [
    (lambda: ternwick.model_block("nosuch"), RuntimeError, "has no model 'nosuch'; its models: "),
    (lambda: ternwick.model_block("pskdem", {"X": 1.0}), ValueError, "has no parameter 'X'"),
    (lambda: ternwick.pskdem(library="/nonexistent/libternwick.so"), RuntimeError,
     "/nonexistent/libternwick.so: cannot load"),
    (lambda: ternwick.cmult(carriers=(1.0, 2.0, 3.0)), ValueError,
     "2 input port.*one carrier for all or one per port, not 3"),
    (lambda: ternwick.fmdem(samp_rate=0.0), ValueError, "samp_rate must be a positive rate in Hz"),
    (lambda: ternwick.fmdem(samp_rate=float("nan")), ValueError, "samp_rate"),
])
def test_blocks_that_cannot_be_made_say_why(make, error, text):
    with pytest.raises(error, match=text):
        make()


def test_a_model_name_ignores_case_and_the_library_lists_its_own():
    block = ternwick.model_block("PSKDEM", {"M": 4.0})
    assert block.model() == "pskdem"
    assert block.parameter("M") == 4.0


def test_a_library_without_a_description_runs_from_its_hooks():
    undescribed = os.environ["TERNWICK_UNDESCRIBED_LIBRARY"]
    layout = described(os.environ["TERNWICK_FIXTURE_LIBRARY"], "fixgain")
    block = ternwick.model_block("fixgain", {"K": -3.0}, undescribed)
    assert item_types(block.input_signature()) == ["float"]
    assert item_types(block.output_signature()) == ["float", "float"]
    x = samples(np.random.default_rng(SEED), "float", 3000)
    assert_same(block, [x], undescribed, "fixgain", {"K": -3.0}, layout=layout)
    assert ternwick.describe_blocks(undescribed).count('"models": []') == 1


def test_a_step_writing_another_count_leaves_gaps_and_says_so(capfd):
    flood = os.environ["TERNWICK_FLOOD_LIBRARY"]
    x = np.arange(5, dtype=np.float32)
    (more,) = run_block(ternwick.model_block("flood", {"N": 3.0}, flood), [x])
    (none,) = run_block(ternwick.model_block("flood", {"N": 0.0}, flood), [x])
    assert more.tolist() == [1.0] * 5  # the first value of each step, the others dropped
    assert np.isnan(none).all()
    assert logged(capfd).count("another number of values than the 1 announced") == 2


@pytest.mark.parametrize("make,text", [
    (lambda: ternwick.fmdem(SEN=0.0), "SEN is 0, so every output is 0"),
    (lambda: ternwick.pskdem(M=300.0), "pskdem M = 300 is outside its range [2,128]"),
    (lambda: ternwick.pskdem(M=300.0), "byte items of 0xff hold no decision"),
    (lambda: ternwick.model_block("fmdem", {"M_OLD_PHASE": 1.0}),
     "fmdem M_OLD_PHASE is running state: the reset at each start sets it anew"),
])
def test_the_logger_tells_of_settings_and_decisions(make, text, capfd):
    block = make()
    run_block(block, [samples(np.random.default_rng(SEED), item, 100)
                      for item in item_types(block.input_signature())])
    assert text in logged(capfd)


def test_a_setting_that_would_change_the_values_per_input_is_refused():
    library = os.environ["TERNWICK_REPEAT_LIBRARY"]
    block = ternwick.model_block("repeat", {"N": 2.0}, library)
    assert block.interpolation() == 2
    block.set_parameter("N", 2.5)  # still two values per input
    with pytest.raises(ValueError, match="N = 3 would change the values per input from 2 to 3"):
        block.set_parameter("N", 3.0)
    assert block.parameter("N") == 2.5
    x = samples(np.random.default_rng(SEED), "float", 1000)
    assert_same(block, [x], library, "repeat", {"N": 2.5})
