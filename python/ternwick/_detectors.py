"""One call per model on ordinary data: Library.pskdem(symbols, M=8) and so on.

Each call makes a fresh model (so a stateful model starts from its reset: dqpskdem's reference,
edgedem's rotation, fmdem's previous phase), lays the data out on the model's ports, runs it
and answers natural types. Library.model and Model.run stay the raw form.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Sequence, Tuple, Union

import numpy as np

if TYPE_CHECKING:
    from ._core import Library

Carrier = Union[float, Sequence[float]]


def _symbols(symbols: Any, model: str) -> np.ndarray:
    z = np.asarray(symbols)
    if z.ndim != 1:
        raise ValueError(f"{model}: needs a one-dimensional array of symbols I + jQ")
    if z.dtype.kind not in "fiubc":
        raise TypeError(f"{model}: needs numbers (I + jQ), got dtype {z.dtype}")
    return z.astype(np.complex128, copy=False)


def _run(lib: "Library", model: str, inputs, parameters, time_step=1.0, carrier=0.0):
    with lib.model(model, time_step=time_step, carrier=carrier, **parameters) as m:
        return m.run(*inputs), m.output_samples_per_input


def _integers(values: np.ndarray, model: str, dtype) -> np.ndarray:
    from ._core import TernwickError

    if not np.all(np.isfinite(values)):
        raise TernwickError(f"{model}: some symbols got no decision (see the OutputWarning)")
    return values.astype(dtype)


def _by_symbol(values: np.ndarray, n: int, per_symbol: int) -> np.ndarray:
    return values.reshape(n, per_symbol)


def pskdem(self: "Library", symbols: Any, M: float = 2, **parameters: float) -> np.ndarray:
    """Hard M-PSK decisions: the label (0 .. M-1, int64) of the point nearest each symbol.

    symbols: complex array I + jQ. Point i lies at angle ((i + 0.5) * 2 pi) / M, so point 0 is
    at pi/M (M = 2: +1 and -1); labels are natural indices, not Gray (see ternwick.symbols).
    """
    z = _symbols(symbols, "pskdem")
    out, _ = _run(self, "pskdem", (z.real, z.imag), dict(M=M, **parameters))
    return _integers(out, "pskdem", np.int64)


def dqpskdem(self: "Library", symbols: Any, **parameters: float) -> np.ndarray:
    """Differential QPSK decisions: the phase step label (int64) of each symbol against the
    previous one: 0 for +pi/4, 1 for +3pi/4, 2 for -pi/4, 3 for -3pi/4. The first symbol is
    compared with a previous symbol at phase pi/4 (ternwick.symbols.dqpsk_modulate starts
    there)."""
    z = _symbols(symbols, "dqpskdem")
    out, _ = _run(self, "dqpskdem", (z.real, z.imag), parameters)
    return _integers(out, "dqpskdem", np.int64)


def qamdem(self: "Library", symbols: Any, M: float = 4, **parameters: float) -> np.ndarray:
    """Hard square-QAM decisions as bits: uint8, shaped (symbols, bits per symbol).

    The grid is unnormalised odd integers (16-QAM: -3, -1, 1, 3 on each axis, Es = 10); per
    symbol the low bits of the column number come first, then the row number, least
    significant first, natural binary (see ternwick.symbols.qam_constellation).
    """
    z = _symbols(symbols, "qamdem")
    out, per = _run(self, "qamdem", (z.real, z.imag), dict(M=M, **parameters))
    return _by_symbol(_integers(out, "qamdem", np.uint8), z.size, per)


def edgedem(self: "Library", symbols: Any, *, soft: bool = False, **parameters: float) -> np.ndarray:
    """8-PSK decisions after removing the rotation of 3pi/8 per symbol (0 for the first).

    Answers, shaped (symbols, 3), bit 0 first: hard bits as uint8, or with soft=True (DECISION
    1) float64 soft values, positive where the bit is more likely 1. The model reads I and Q
    from the real parts of its two complex ports; this call lays them out so.
    """
    z = _symbols(symbols, "edgedem")
    parameters = {"DECISION": 1.0 if soft else 0.0, **parameters}
    soft = int(float(parameters["DECISION"])) == 1
    out, per = _run(self, "edgedem", (z.real + 0j, z.imag + 0j), parameters)
    values = np.ascontiguousarray(out.real)  # written as real values on a complex port
    if soft:
        return _by_symbol(values, z.size, per)
    return _by_symbol(_integers(values, "edgedem", np.uint8), z.size, per)


def _analog(self, model, signal, parameters, time_step, carrier) -> np.ndarray:
    z = _symbols(signal, model)
    out, _ = _run(self, model, (z,), parameters, time_step, carrier)
    return np.ascontiguousarray(out.real)  # written as (value, 0)


def amdem(self: "Library", signal: Any, *, time_step: float = 1.0, carrier: Carrier = 0.0,
          **parameters: float) -> np.ndarray:
    """AM detection: SEN times the in-phase (TYPE 2: quadrature) part of the signal turned
    back by PHAS (radians), as float64."""
    return _analog(self, "amdem", signal, parameters, time_step, carrier)


def envelope(self: "Library", signal: Any, *, time_step: float = 1.0, carrier: Carrier = 0.0,
             **parameters: float) -> np.ndarray:
    """Envelope: SEN times the magnitude of the signal turned back by PHAS (TYPE 2, 3: of its
    in-phase or quadrature part), as float64."""
    return _analog(self, "envelope", signal, parameters, time_step, carrier)


def fmdem(self: "Library", signal: Any, *, time_step: float = 1.0, carrier: Carrier = 0.0,
          SEN: float = 1.0, **parameters: float) -> np.ndarray:
    """FM detection: SEN times the instantaneous frequency (phase step over time_step), as
    float64. SEN defaults to 1 here (cycles per unit of time); the model's own default is 0."""
    return _analog(self, "fmdem", signal, dict(SEN=SEN, **parameters), time_step, carrier)


def logdet(self: "Library", signal: Any, *, time_step: float = 1.0, carrier: Carrier = 0.0,
           **parameters: float) -> np.ndarray:
    """Logarithmic detection: SEN times the level in dB above sqrt(PL*100), plus the ripple of
    E dB, as float64. Set PL (reference power) and SEN: their construction values are 0."""
    return _analog(self, "logdet", signal, parameters, time_step, carrier)


def pmdem(self: "Library", signal: Any, *, time_step: float = 1.0, carrier: Carrier = 0.0,
          **parameters: float) -> np.ndarray:
    """PM detection: SEN times the angle, in degrees, of the signal turned back by PHAS
    (radians), not unwrapped, as float64."""
    return _analog(self, "pmdem", signal, parameters, time_step, carrier)


def iqdem(self: "Library", signal: Any, *, time_step: float = 1.0, carrier: Carrier = 0.0,
          **parameters: float) -> Tuple[np.ndarray, np.ndarray]:
    """I/Q demodulation: the in-phase and quadrature outputs (float64 each) of the signal
    turned by P, with PHIQ added to the quadrature branch, times S."""
    z = _symbols(signal, "iqdem")
    (i, q), _ = _run(self, "iqdem", (z,), parameters, time_step, carrier)
    return i, q


def cmult(self: "Library", a: Any, b: Any, *, time_step: float = 1.0,
          carrier: Carrier = (0.0, 0.0), **parameters: float) -> np.ndarray:
    """The mixer's product of two complex signals (complex128), on the output carrier TYPE
    selects. With both input carriers 0 the inputs count as real (imaginary parts dropped)."""
    x, y = _symbols(a, "cmult"), _symbols(b, "cmult")
    out, _ = _run(self, "cmult", (x, y), parameters, time_step, carrier)
    return out
