"""Parameters a user can discover and change at any time, and warnings for settings that make
a run's output useless (each once per run, with its fix)."""

import math
import warnings

import numpy as np
import pytest

import ternwick

ALL_MODELS = ["amdem", "cmult", "dqpskdem", "edgedem", "envelope", "fmdem", "iqdem", "logdet",
              "pmdem", "pskdem", "qamdem"]


@pytest.mark.parametrize("name", ALL_MODELS)
def test_every_model_lists_its_parameters_and_documents_them(lib, name):
    m = lib.model(name)
    params = m.parameters
    assert params, name
    for p in params:
        assert p.range == m.range(p.name)
        assert p.value == p.construction  # nothing set, nothing run yet
        assert p.meaning and p.unit
        # Every listed name is one the model knows: setting its construction value is accepted
        # (or out of range and kept, for the state values that start at the largest double).
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            m.set(**{p.name: p.construction})
    doc = type(m).__doc__
    assert doc.startswith(f"{name}: ") and all(p.name in doc for p in params)
    assert isinstance(m, ternwick.Model) and type(m).__name__ == name


def test_values_follow_what_is_set_and_state_is_unknown_after_reset(lib):
    m = lib.model("edgedem", DECISION=1)
    value = {p.name: p.value for p in m.parameters}
    assert value["DECISION"] == 1 and value["M_DELTA"] == np.finfo(float).max
    m.reset()
    value = {p.name: p.value for p in m.parameters}
    assert value["DECISION"] == 1 and value["M_DELTA"] is None and value["M_PHASE_OFFSET"] is None
    m.set(M_DELTA=0)
    assert {p.name: p.value for p in m.parameters}["M_DELTA"] == 0


def test_output_samples_per_input_is_right_from_creation(lib):
    assert lib.model("qamdem", M=16).output_samples_per_input == 4
    assert lib.model("qamdem", M=1).output_samples_per_input == 0
    assert lib.model("edgedem").output_samples_per_input == 3
    assert lib.model("amdem").output_samples_per_input == 1


def test_a_parameter_read_at_reset_takes_effect_at_the_next_run(lib):
    m = lib.model("qamdem", M=16)
    assert m.run(np.array([3.0]), np.array([-1.0])).tolist() == [1, 1, 1, 0]
    m.set(M=64)
    assert m.output_samples_per_input == 6
    assert m.run(np.array([7.0]), np.array([-7.0])).tolist() == [1, 1, 1, 0, 0, 0]
    # A parameter read at every sample leaves the stream running: edgedem keeps its rotation.
    e = lib.model("edgedem")
    first = np.exp(1j * np.array([0.0, 3 * math.pi / 8]))
    assert e.run(first.real + 0j, first.imag + 0j).tolist() == [1, 1, 1] * 2
    e.set(DECISION=0)  # read per symbol: no new start, the third symbol is rotated by 6pi/8
    third = np.exp(1j * np.array([6 * math.pi / 8]))
    assert e.run(third.real + 0j, third.imag + 0j).tolist() == [1, 1, 1]


def run_with(lib, name, model_args, inputs):
    m = lib.model(name, **model_args)
    m.run(*inputs)


ONES = np.ones(4, complex)
WARNING_CASES = [
    # what the user does, what is warned (None: nothing), text
    ("angle in degrees", lambda lib: lib.model("amdem", PHAS=90), ternwick.AngleWarning,
     r"PHAS = 90.0 is used as radians \(5156.62 degrees\); .*math.radians\(90.0\)"),
    ("negative angle in degrees", lambda lib: lib.model("iqdem", PHIQ=-30), ternwick.AngleWarning,
     "PHIQ = -30.0 is used as radians"),
    ("angle in radians", lambda lib: lib.model("pmdem", PHAS=math.pi), None, ""),
    ("rotation state is no setting", lambda lib: lib.model("edgedem", M_PHASE_OFFSET=100), None, ""),
    ("out of range", lambda lib: lib.model("pskdem", M=200), ternwick.RangeWarning,
     r"M = 200.0 lies outside \[2,128\]"),
    ("fmdem SEN 0", lambda lib: lib.model("fmdem").run(ONES), ternwick.SettingWarning,
     r"fmdem: SEN is 0, so every output is 0; set SEN \(SEN = 1 gives"),
    ("fmdem SEN 1", lambda lib: lib.model("fmdem", SEN=1).run(ONES), None, ""),
    ("logdet PL 0", lambda lib: lib.model("logdet", SEN=1).run(ONES), ternwick.SettingWarning,
     "logdet: PL is 0, so there is no reference level.*set PL to the reference power"),
    ("logdet PL 1", lambda lib: lib.model("logdet", SEN=1, PL=1).run(ONES), None, ""),
    ("cmult without carriers", lambda lib: lib.model("cmult").run(ONES, ONES),
     ternwick.SettingWarning, "cmult: both input carriers are 0, so the product drops both "
     "imaginary parts; give the input ports their carriers"),
    ("cmult with carriers",
     lambda lib: lib.model("cmult", carrier=(1, 2), time_step=0.01).run(ONES, ONES), None, ""),
    ("edgedem given I+jQ on one port", lambda lib: lib.model("edgedem").run(ONES * 1j, ONES),
     ternwick.SettingWarning, r"edgedem: input port 0 \(I\) has a non-zero imaginary part at "
     r"sample 0, which edgedem never reads; give I on the real part of port 0, Q on the real "
     r"part of port 1, imaginary parts 0 \(Library.edgedem\(symbols\) lays I \+ jQ out so\)"),
    ("edgedem through its symbol call", lambda lib: lib.edgedem(ONES * (1 + 1j)), None, ""),
]


@pytest.mark.parametrize("what, action, category, text", WARNING_CASES,
                         ids=[c[0] for c in WARNING_CASES])
def test_settings_that_mislead_warn_with_the_fix(lib, what, action, category, text):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        action(lib)
    got = [w for w in caught if issubclass(w.category, (ternwick.AngleWarning,
           ternwick.RangeWarning, ternwick.SettingWarning))]
    if category is None:
        assert got == [], [str(w.message) for w in got]
        return
    assert len(got) == 1 and got[0].category is category, [str(w.message) for w in got]
    assert __file__ == got[0].filename  # shown at the user's line, not inside the package
    import re

    assert re.search(text, str(got[0].message)), str(got[0].message)


def test_a_useless_setting_warns_once_per_stream(lib):
    m = lib.model("fmdem")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        m.run(np.ones(1000, complex))
        m.run(np.ones(1000, complex))  # the same stream: said already
        m.reset()
        m.run(np.ones(1000, complex))  # a new stream
    assert [w.category for w in caught] == [ternwick.SettingWarning] * 2


def test_running_state_set_before_the_start_survives_the_reset(lib):
    # Symbols at 0 and pi/2 + 0.1: unrotated they are numbers 7 and 2; the rotation of 3pi/8
    # after reset moves the second to pi/8 + 0.1, number 3.
    z = np.exp(1j * np.array([0.0, math.pi / 2 + 0.1]))
    m = lib.model("edgedem", M_DELTA=0)
    assert m.run(z.real + 0j, z.imag + 0j).tolist() == [1, 1, 1, 0, 1, 0]
    assert {p.name: p.value for p in m.parameters}["M_DELTA"] == 0
    m.reset()  # a reset after the start brings the state back to its start values
    assert m.run(z.real + 0j, z.imag + 0j).tolist() == [1, 1, 1, 1, 1, 0]


def test_a_notebook_shows_a_model_and_a_library_as_tables(lib):
    m = lib.model("pskdem", M=8)
    html = m._repr_html_()
    assert html.startswith("<table><caption>pskdem: M-PSK hard-decision detector")
    assert "<td>M</td><td>8</td><td>2</td><td>[2,128]</td><td>points</td><td>setting</td>" in html
    assert "<td>qamdem</td><td>square-QAM hard-decision detector" in lib._repr_html_()
    # Texts are escaped, not markup.
    assert "<td>resistance of input port 0</td>" in html and "<script" not in html
