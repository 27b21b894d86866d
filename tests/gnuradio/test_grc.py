"""GNU Radio Companion: every model's block is in the "ternwick" category with the streams the
block makes, and its make and callback templates run; the example flowgraph compiles with
grcc, runs headless, and its two detectors agree on every symbol."""

import os
import subprocess
import sys

import numpy as np
import pytest
from conftest import item_types, label_map
from gnuradio import digital, gr, ternwick
from gnuradio.grc.core.platform import Platform


@pytest.fixture(scope="module")
def platform():
    p = Platform(version=gr.version(), prefs=gr.prefs(),
                 version_parts=(gr.major_version(), gr.api_version(), gr.minor_version()))
    p.build_library()
    return p


def grc_settings(platform, name):
    """Each GRC setting of the block: its defaults, and each option of an enum parameter (the
    soft switch, which chooses item types)."""
    block = platform.blocks[f"ternwick_{name}"]
    yield {}
    for p in block.parameters_data:
        if p["dtype"] == "enum":
            yield from ({p["id"]: option} for option in p["options"])


def placed(platform, name, values):
    """The block in a flowgraph with a samp_rate variable, its parameters set, validated."""
    fg = platform.make_flow_graph()
    rate = fg.new_block("variable")
    rate.params["id"].set_value("samp_rate")
    rate.params["value"].set_value("32e3")
    block = fg.new_block(f"ternwick_{name}")
    block.params["id"].set_value("b0")
    for key, value in values.items():
        block.params[key].set_value(value)
    fg.rewrite()
    fg.validate()
    return block


def test_every_model_is_a_grc_block_with_the_blocks_streams(platform):
    found = {key for key in platform.blocks if key.startswith("ternwick_")}
    assert found == {f"ternwick_{name}" for name in ternwick.model_names}
    for name in ternwick.model_names:
        for values in grc_settings(platform, name):
            block = placed(platform, name, values)
            assert block.category == ["ternwick"]
            errors = [e for e in block.get_error_messages() if "not connected" not in e]
            assert not errors, (name, values, errors)
            made = eval(block.templates.render("make"), {"ternwick": ternwick, "samp_rate": 32e3})
            assert [p.dtype for p in block.sinks] == item_types(made.input_signature()), name
            assert [p.dtype for p in block.sources] == item_types(made.output_signature()), name
            for callback in block.get_callbacks():
                eval(callback.replace("self.b0.", "made."))


def test_the_example_flowgraph_compiles_and_runs_headless(tmp_path):
    example = os.environ["TERNWICK_GRC_EXAMPLE"]
    subprocess.run(["grcc", "-o", str(tmp_path), example], check=True, capture_output=True)
    ours, theirs = tmp_path / "ours.u8", tmp_path / "theirs.u8"
    subprocess.run([sys.executable, str(tmp_path / "ternwick_ber.py"), "--ternwick-labels",
                    str(ours), "--gnuradio-labels", str(theirs)], check=True, cwd=tmp_path,
                   capture_output=True, timeout=60)
    ours, theirs = np.fromfile(ours, np.uint8), np.fromfile(theirs, np.uint8)
    constellation = digital.constellation_8psk()
    assert len(ours) == len(theirs) > 0.99 * 3000 * 8 / 3 - 40
    ternwick_label = label_map(ternwick.pskdem(M=8), constellation.points())
    assert np.array_equal(ternwick_label[theirs], ours)
