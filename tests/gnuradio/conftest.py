"""What the GNU Radio block tests share: the built module, flowgraphs from vector sources to
vector sinks, and ternwick-host run on the same samples.

The same samples on both sides: GNU Radio streams carry float32 (complex64); the tool reads
them widened to float64, which is exact. The tool's float64 outputs are rounded to float32
(numpy's astype, round to nearest even, as the block's cast), and its labels and bits become
bytes as the block makes them: the value truncated toward zero where that is a label 0..254
or a bit 0 or 1, else 0xff.
"""

import json
import os
import subprocess
import tempfile

import numpy as np
import pytest

# GNU Radio keeps preferences and GRC a cache in the home folder: these tests, and the programs
# they start, have one of their own for the session.
_home = tempfile.TemporaryDirectory(prefix="ternwick-gnuradio-home-")
os.environ["HOME"] = _home.name

from gnuradio import blocks, gr, ternwick  # noqa: E402

TOOL = os.environ["TERNWICK_TOOL"]
NO_DECISION = 0xFF

SOURCES = {"complex": blocks.vector_source_c, "float": blocks.vector_source_f,
           "byte": blocks.vector_source_b}
SINKS = {"complex": blocks.vector_sink_c, "float": blocks.vector_sink_f,
         "byte": blocks.vector_sink_b}
DTYPES = {"complex": np.complex64, "float": np.float32, "byte": np.uint8}


def described(library, model):
    """The model's description with its streams, as the blocks were generated from it."""
    for m in json.loads(ternwick.describe_blocks(library))["models"]:
        if m["name"] == model:
            return m
    raise KeyError(model)


def item_types(signature):
    sizes = {8: "complex", 4: "float", 1: "byte"}
    return [sizes[s] for s in signature.sizeof_stream_items()] if signature.max_streams() else []


def run_block(block, inputs):
    """Runs sources -> block -> sinks with GNU Radio's scheduler; one array per output stream."""
    tb = gr.top_block()
    kinds_in = item_types(block.input_signature())
    kinds_out = item_types(block.output_signature())
    sources = [SOURCES[k](np.asarray(x, DTYPES[k]).tolist(), False)
               for k, x in zip(kinds_in, inputs)]
    sinks = [SINKS[k]() for k in kinds_out]
    for i, s in enumerate(sources):
        tb.connect(s, (block, i))
    for j, s in enumerate(sinks):
        tb.connect((block, j), s)
    tb.run()
    return [np.array(s.data(), DTYPES[k]) for k, s in zip(kinds_out, sinks)]


def tool_columns(model, inputs):
    """The tool's input columns for the streams' samples, as the block feeds the model's ports:
    a symbol pair's I and Q to the real parts of the two ports, a complex stream to both parts
    of its port, a float stream to the real part (the imaginary part of a complex port is 0)."""
    kinds = [p["kind"] for p in model["inputs"]]
    if model["symbol_inputs"] and len(kinds) == 2:
        z = np.asarray(inputs[0], np.complex64)
        parts = [(z.real, None), (z.imag, None)]
    else:
        parts = [(x.real, x.imag) if np.iscomplexobj(x) else (x, None)
                 for x in map(np.asarray, inputs)]
    columns = []
    for kind, (re, im) in zip(kinds, parts):
        columns.append(re.astype(np.float64))
        if kind == "complex":
            columns.append(np.zeros(len(re)) if im is None else im.astype(np.float64))
    return columns


def as_items(values, item):
    """The tool's float64 values of one output stream, row after row, as the block's items
    (beyond the float range a value rounds to an infinity)."""
    with np.errstate(over="ignore"):
        return _as_items(values, item)


def _as_items(values, item):
    if item == "complex":
        z = np.empty(values[:, 0::2].shape, np.complex64)
        z.real, z.imag = values[:, 0::2], values[:, 1::2]  # no arithmetic on NaN and infinities
        return z.reshape(-1)
    if item == "float":
        return values.astype(np.float32).reshape(-1)
    out = np.full(values.shape, NO_DECISION, np.uint8)
    whole = np.trunc(values)
    fits = np.isfinite(whole) & (whole >= 0) & (whole < NO_DECISION)
    out[fits] = whole[fits].astype(np.uint8)
    return out.reshape(-1)


def run_tool(library, model_name, parameters, inputs, items, per, samp_rate=1.0, carriers=(),
             layout=None):
    """ternwick-host run over the same samples: its outputs as the block's items, one array
    per output stream of the item types given, per values a step. layout: the description
    that lays out the input columns (the model's own by default)."""
    model = layout or described(library, model_name)
    rows = np.column_stack(tool_columns(model, inputs))
    command = [TOOL, "run", model_name, "--lib", library, "--format", "binary",
               "--time-step", repr(1.0 / samp_rate)]
    command += [f"--set={name}={float(value)!r}" for name, value in sorted(parameters.items())]
    if carriers:
        command += ["--carrier", ",".join(repr(float(c)) for c in carriers)]
    with tempfile.TemporaryDirectory() as work:
        source, result = os.path.join(work, "in.f64"), os.path.join(work, "out.f64")
        rows.astype("<f8").tofile(source)
        subprocess.run(command + ["--input", source, "--output", result], check=True,
                       capture_output=True)
        values = np.fromfile(result, "<f8")
    widths = [per * (2 if item == "complex" else 1) for item in items]
    values = values.reshape(-1, sum(widths))
    edges = np.cumsum([0] + widths)
    return [as_items(values[:, a:b], item) for a, b, item in zip(edges, edges[1:], items)]


def same_bits(a, b):
    """Equal item for item, bit for bit (NaN included)."""
    a, b = np.asarray(a), np.asarray(b)
    if a.dtype != b.dtype or a.shape != b.shape:
        return False
    view = {np.dtype(np.complex64): np.uint32, np.dtype(np.float32): np.uint32,
            np.dtype(np.uint8): np.uint8}[a.dtype]
    return np.array_equal(a.view(view), b.view(view))


@pytest.fixture(scope="session")
def main_library():
    return os.environ["TERNWICK_LIBRARY_FILE"]


def as_labels(items, per):
    """A detector's output items as one label per symbol: a label itself, or bits packed with
    bit i of the symbol's values worth 2^i."""
    items = np.asarray(items, np.int64)
    return items if per == 1 else items.reshape(-1, per) @ (1 << np.arange(per))


def label_map(block, points):
    """What the ternwick block decides for each of a constellation's ideal points (scaled onto
    its grid): index k of GNU Radio's points has the ternwick label map[k]."""
    (items,) = run_block(block, [np.asarray(points, np.complex64)])
    labels = as_labels(items, block.interpolation())
    assert sorted(labels) == list(range(len(points))), f"not one label per point: {labels}"
    return labels
