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
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Callable, Dict, Optional

import numpy as np

if TYPE_CHECKING:
    from ._core import Library


def _one_dimensional(values: Any, model: str, what: str) -> np.ndarray:
    a = np.asarray(values)
    if a.ndim != 1:
        raise ValueError(f"{model}: needs a one-dimensional array of {what}")
    if a.dtype.kind not in "fiubc":
        raise TypeError(f"{model}: needs numbers ({what}), got dtype {a.dtype}")
    return a


def _port_inputs(model, described, arrays):
    """The arrays the model's ports take, from what the caller gave."""
    name = model.name
    if described and described.get("symbol_inputs"):
        if len(arrays) != 1:
            raise TypeError(f"{name} takes one array of symbols I + jQ, got {len(arrays)}")
        z = _one_dimensional(arrays[0], name, "symbols I + jQ").astype(np.complex128,
                                                                      copy=False)
        parts = (z.real, z.imag)
        # A complex port of which only the real part is read gets I (or Q) + 0j.
        return [p if kind != "complex" else p + 0j for p, kind in zip(parts, model.inputs)]
    if len(arrays) != len(model.inputs):
        raise TypeError(f"{name} takes {len(model.inputs)} input arrays "
                        f"({', '.join(model.inputs)}), got {len(arrays)}")
    given = []
    for a, kind in zip(arrays, model.inputs):
        a = _one_dimensional(a, name, "samples")
        given.append(a.astype(np.complex128 if kind == "complex" else np.float64, copy=False))
    return given


def _shaped(model, described, port, values, n, per, soft):
    from ._core import TernwickError

    out = described["outputs"][port] if described else None
    kind = model.outputs[port]
    if out is None:
        return values
    if kind == "complex" and out.get("real_only"):
        values = np.ascontiguousarray(values.real)  # written as real values on a complex port
    symbols = bool(described.get("symbol_inputs"))
    if out["values"] == "label":
        if not np.all(np.isfinite(values)):
            raise TernwickError(f"{model.name}: some symbols got no decision (see the "
                                "OutputWarning)")
        return values.astype(np.int64)
    if out["values"] == "bit" and not soft:
        if not np.all(np.isfinite(values)):
            raise TernwickError(f"{model.name}: some symbols got no decision (see the "
                                "OutputWarning)")
        return values.astype(np.uint8).reshape(n, per)
    if symbols or per > 1:
        return values.reshape(n, per)
    return values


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
    with lib.model(name, time_step=time_step, carrier=carrier, **parameters) as m:
        inputs = _port_inputs(m, described, arrays)
        n = len(inputs[0]) if inputs else 0
        outputs = m.run(*inputs)
        per = m.output_samples_per_input
    soft_now = bool(switch) and int(float(parameters.get(switch, 0.0))) == 1
    outputs = outputs if isinstance(outputs, tuple) else (outputs,)
    shaped = tuple(_shaped(m, described, p, o, n, per, soft_now) for p, o in enumerate(outputs))
    return shaped[0] if len(shaped) == 1 else shaped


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
