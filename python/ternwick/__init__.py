"""Drive the ternwick system models from Python.

    import numpy as np, ternwick
    lib = ternwick.Library()                    # the built or installed libternwick.so
    labels = lib.pskdem(symbols, M=8)           # one call per model on ordinary data
    bits = lib.qamdem(symbols, M=16)            # uint8, shaped (symbols, 4)
    m = lib.model("pskdem", M=8)                # or a model object, parameters by name
    decisions = m.run(i, q)                     # one array per input port, one per output
    help(m); m.parameters                       # what each parameter means, its range, unit

ternwick.symbols holds the other end: the detectors' ideal points and labels, Gray codes and
error counting.

The per-sample loop runs in the bridge (libternwick_bridge.so), not in Python: a model is
driven as the simulator drives it, with reset and the time-step and carrier passes before its
first sample, then one processing step per input sample.
"""

from . import symbols
from ._core import (
    AngleWarning,
    ClosedError,
    Library,
    LibraryError,
    Model,
    ModelInfo,
    OutputWarning,
    Parameter,
    ParameterError,
    RangeWarning,
    SettingWarning,
    TernwickError,
    UnknownModelError,
)
from ._version import __version__

__all__ = [
    "Library",
    "Model",
    "ModelInfo",
    "Parameter",
    "TernwickError",
    "LibraryError",
    "UnknownModelError",
    "ParameterError",
    "ClosedError",
    "RangeWarning",
    "AngleWarning",
    "SettingWarning",
    "OutputWarning",
    "symbols",
    "__version__",
]

# Error-rate sweeps: ternwick.sweep(...) is the function; its module is ternwick.sweep too.
from .sweep import SweepError, SweepTable, sweep  # noqa: E402

__all__ += ["sweep", "SweepTable", "SweepError"]
