"""One call per model on ordinary data: lib.pskdem(symbols, M=8), lib.fmdem(signal), ...

Each call makes a fresh model (so a stateful model starts from its reset: dqpskdem's
reference, edgedem's rotation, fmdem's previous phase), lays the data out on the model's ports
as the library's description of the model says, runs it and answers natural types:

- a model whose two inputs carry one symbol (I and Q: pskdem, qamdem, dqpskdem, edgedem)
  takes one complex array of symbols I + jQ; any other model one array per input port;
- a label output gives int64, one per symbol; a bit output uint8 shaped (symbols, bits), or
  float64 soft values with soft=True where the model has them (edgedem); a complex output
  complex128; any other output float64, shaped (samples, values) when a step writes several.

A model its library does not describe takes one array per input port and gives float64 or
complex128 per output port, by port kind. Library.model and Model.run stay the raw form.

The call runs through the bridge's block host (python/bridge/ternwick_bridge.h), which reads the
caller's arrays where they lie (a complex128 array is read as I and Q in place; other dtypes
are converted once) and writes each value straight into the result in its final dtype. It
gives what Model.run gives, converted: the same values bit for bit, the same warnings and
errors; like Model.run it runs in chunks, so Ctrl-C and a close from another thread take
effect between chunks.
"""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Optional, Tuple

import numpy as np

from . import _loader
from ._core import (
    TernwickError,
    _arity_error,
    _common_length,
    _fetch_text,
    _raise_bridge_error,
)

if TYPE_CHECKING:
    from ._core import Library, Model


from ._loader import ArrayInput, ArrayOutput  # noqa: E402

# Element types of an output array, and the numpy dtype of each.
REAL, COMPLEX, LABEL, BIT = 0, 1, 2, 3
DTYPES = {REAL: np.float64, COMPLEX: np.complex128, LABEL: np.int64, BIT: np.uint8}


# ---------------------------------------------------------------------------------------------
# Inputs: a view per port of the caller's arrays.


def _one_dimensional(values: Any, model: str, what: str) -> np.ndarray:
    a = np.asarray(values)
    if a.ndim != 1:
        raise ValueError(f"{model}: needs a one-dimensional array of {what}")
    if a.dtype.kind not in "fiubc":
        raise TypeError(f"{model}: needs numbers ({what}), got dtype {a.dtype}")
    return a


def _in_place(a: np.ndarray, dtype) -> np.ndarray:
    """a itself where the bridge can read it as it lies (the dtype, native and aligned, a
    stride of whole doubles), else one converted copy."""
    if a.dtype == dtype and a.dtype.isnative and a.flags.aligned and a.strides[0] % 8 == 0:
        return a
    return a.astype(dtype)


def _halves(a: np.ndarray) -> Tuple[int, Optional[int], int]:
    """Where the real parts of a complex128 or float64 array lie, where its imaginary parts lie
    (None for a real array), and its stride in doubles."""
    base = a.ctypes.data
    return base, (base + 8 if a.dtype.kind == "c" else None), a.strides[0] // 8


def _port_inputs(m: "Model", described, arrays) -> Tuple[int, List[ArrayInput], list]:
    """The number of samples, a view per input port, and the arrays the views point into."""
    name = m.name
    if described and described.get("symbol_inputs"):
        if len(arrays) != 1:
            raise TypeError(f"{name} takes one array of symbols I + jQ, got {len(arrays)}")
        z = _one_dimensional(arrays[0], name, "symbols I + jQ")
        z = _in_place(z, np.complex128 if z.dtype.kind == "c" else np.float64)
        re, im, stride = _halves(z)  # I on the first port, Q on the second
        views = [ArrayInput(re, stride, None, 0), ArrayInput(im, stride, None, 0)][:len(m.inputs)]
        if len(views) != len(m.inputs):
            raise _arity_error(name, m.inputs, len(views))
        return len(z), views, [z]
    if len(arrays) != len(m.inputs):
        raise _arity_error(name, m.inputs, len(arrays))
    given, views = [], []
    for a, kind in zip(arrays, m.inputs):
        a = _one_dimensional(a, name, "samples")
        if kind == "complex" and a.dtype.kind == "c":
            a = _in_place(a, np.complex128)
        else:  # a real array on a complex port has imaginary parts 0
            a = _in_place(a if kind == "complex" else a.astype(np.float64, copy=False),
                          np.float64)
        re, im, stride = _halves(a)
        views.append(ArrayInput(re, stride, im, stride))
        given.append(a)
    return _common_length(name, given), views, given


# ---------------------------------------------------------------------------------------------
# Outputs: each allocated once, in its final dtype and shape.


def _output_plan(m: "Model", described, soft: bool, n: int, per: int) -> List[Tuple[int, tuple]]:
    """(element type, shape) of each output port's result."""
    plan = []
    symbols = bool(described and described.get("symbol_inputs"))
    for port, kind in enumerate(m.outputs):
        out = described["outputs"][port] if described else None
        complex_values = kind == "complex" and not (out and out.get("real_only"))
        if out is None:
            plan.append((COMPLEX if complex_values else REAL, (n * per,)))
        elif out["values"] == "label":
            plan.append((LABEL, (n * per,)))
        elif out["values"] == "bit" and not soft:
            plan.append((BIT, (n, per)))
        else:
            plan.append((COMPLEX if complex_values else REAL,
                         (n, per) if symbols or per > 1 else (n * per,)))
    return plan


def _run(m: "Model", described, arrays, soft: bool):
    """The model's outputs over the arrays, as Model.run would give them, converted."""
    b = m._bridge
    error = _loader.BridgeError()
    with m._lock:
        h = m._live()
        n, views, _keep = _port_inputs(m, described, arrays)
        m._stop = False
        block = None
        try:
            block = b.array_open(h, ctypes.byref(error))
            if not block:
                _raise_bridge_error(error, TernwickError, f"{m.name}: ")
            carriers = (ctypes.c_double * len(m.carriers))(*m.carriers)
            if b.array_start(block, m.time_step, carriers, len(m.carriers),
                             ctypes.byref(error)) != 0:
                _raise_bridge_error(error, TernwickError, f"{m.name}: reset failed: ")
            # Running state set before the stream starts holds after its reset, as in Model.run.
            for name, value in m._pending.items():
                b.set_parameter(h, name.encode(), value)
            per = m._declared_per_input(h)
            plan = _output_plan(m, described, soft, n, per)
            results = [np.empty(shape, DTYPES[kind]) for kind, shape in plan]
            mismatched, undecided = _run_chunks(m, b, block, n, views, plan, results, per)
            warnings = [_fetch_text(lambda text, size: b.array_warning(block, i, text, size))
                        for i in range(b.array_warning_count(block))]
        finally:
            if block:
                b.array_close(block)
    m._warn_after_run([text for text in warnings if text is not None], mismatched, n, per)
    if undecided:
        raise TernwickError(f"{m.name}: some symbols got no decision (see the OutputWarning)")
    return results


def _run_chunks(m, b, block, n, views, plan, results, per) -> Tuple[int, int]:
    ins = (ArrayInput * max(len(views), 1))(*views)
    outs = (ArrayOutput * max(len(results), 1))(
        *(ArrayOutput(r.ctypes.data, kind) for r, (kind, _) in zip(results, plan)))
    mismatched, undecided = ctypes.c_int64(0), ctypes.c_int64(0)
    error = _loader.BridgeError()
    totals = [0, 0]
    for first, count in m._chunks(n, per):
        done = b.array_run(block, first, count, ins, len(views), outs,
                           len(results), per, ctypes.byref(mismatched), ctypes.byref(undecided),
                           ctypes.byref(error))
        if done < 0:
            _raise_bridge_error(error, TernwickError, f"{m.name}: run failed: ")
        totals[0] += mismatched.value
        totals[1] += undecided.value
    return totals[0], totals[1]


def _call(lib: "Library", name: str, *arrays: Any, soft: Optional[bool] = None,
          time_step: float = 1.0, carrier: Any = 0.0, **parameters: float):
    described = lib.described(name)
    switch = described.get("soft_switch") if described else ""
    if soft is not None:
        if not switch:
            raise TypeError(f"{name} has no soft values (soft=)")
        parameters = {switch: 1.0 if soft else 0.0, **parameters}
    for default, value in (described.get("call_defaults", {}) if described else {}).items():
        parameters.setdefault(default, value)
    soft_now = bool(switch) and int(float(parameters.get(switch, 0.0))) == 1
    with lib.model(name, time_step=time_step, carrier=carrier, **parameters) as m:
        results = _run(m, described, arrays, soft_now)
    return results[0] if len(results) == 1 else tuple(results)


def _doc(name: str, described: Optional[Dict[str, Any]]) -> str:
    if not described:
        return (f"{name}(*arrays, time_step=1.0, carrier=0.0, **parameters): one array per "
                "input port; its library does not describe it.")
    takes = ("symbols: a complex array I + jQ" if described.get("symbol_inputs")
             else "one array per input port: " + ", ".join(
                 f"{p['name']} ({p['kind']})" for p in described["inputs"]))
    gives = ", ".join(f"{p['name']} ({p['values']})" for p in described["outputs"])
    lines = [f"{name}: {described['summary']}.", "", f"Takes {takes}; gives {gives}."]
    if described.get("soft_switch"):
        lines.append(f"soft=True sets {described['soft_switch']} 1: float64 soft values.")
    for default, value in described.get("call_defaults", {}).items():
        lines.append(f"{default} defaults to {value:g} here (the model's own construction "
                     "value differs).")
    if described["parameters"]:
        lines += ["", "Parameters (name, construction value, unit: meaning):"]
        lines += [f"    {p['name']:15} {float(p['construction']):<24.17g} {p['unit']}: "
                  f"{p['meaning']}" for p in described["parameters"]]
    lines += ["", "Also time_step and carrier (of the input ports)."]
    return "\n".join(lines)


def array_call(lib: "Library", name: str) -> Optional[Callable[..., Any]]:
    """lib.NAME for a model the library has, or None."""
    described = lib.described(name)
    if described is None and name.lower() not in (n.lower() for n in lib.model_names()):
        return None

    def call(*arrays: Any, **options: Any):
        return _call(lib, name, *arrays, **options)

    call.__name__ = call.__qualname__ = name
    call.__doc__ = _doc(name, described)
    return call
