"""Drive the ternwick system models from Python.

    import numpy as np, ternwick
    lib = ternwick.Library()                 # the built or installed libternwick.so
    m = lib.model("pskdem", M=8)             # parameters by name
    decisions = m.run(i, q)                  # one array per input port, one per output port

The per-sample loop runs in the host bridge (libternwick_host.so), not in Python: a model is
driven as the simulator drives it, with reset and the time-step and carrier passes before its
first sample, then one processing step per input sample.
"""

import ctypes
import threading
import warnings
import weakref
from collections import namedtuple

import numpy as np

from . import _loader

__all__ = [
    "Library",
    "Model",
    "ModelInfo",
    "TernwickError",
    "LibraryError",
    "UnknownModelError",
    "ParameterError",
    "RangeWarning",
    "OutputWarning",
]

__version__ = "4.0.0"

KINDS = {0: "real", 1: "complex", 2: "fixed"}

# A model that declares more output values per input than this is refused rather than given
# a buffer it could not fill sensibly (qamdem writes at most 31).
MAX_SAMPLES_PER_INPUT = 1 << 20

_ERROR_SIZE = 1024


class TernwickError(Exception):
    """Base of the errors raised by this package."""


class LibraryError(TernwickError, OSError):
    """The model library or the host bridge cannot be loaded."""


class UnknownModelError(TernwickError, LookupError):
    """The library has no model of that name."""


class ParameterError(TernwickError, LookupError):
    """The model does not know the parameter (answer 1)."""

    def __init__(self, model, name, range_text, message):
        super().__init__(message)
        self.model = model
        self.name = name
        self.range_text = range_text


class RangeWarning(UserWarning):
    """A parameter value lies outside its range (answer 2); the model uses it all the same."""


class OutputWarning(RuntimeWarning):
    """A processing step wrote another number of values than the model declares per input."""


ModelInfo = namedtuple("ModelInfo", "name inputs outputs")
ModelInfo.__doc__ = "A model's name and the kinds of its input and output ports."


def _text(raw):
    return raw.decode("utf-8", "replace") if raw is not None else ""


def _name_bytes(name, what):
    if not isinstance(name, str):
        raise TypeError(f"{what} must be a str, not {type(name).__name__}")
    if "\0" in name:
        raise ValueError(f"{what} {name!r} contains a NUL character")
    return name.encode("utf-8")


class Library:
    """A loaded model library.

    path: the libternwick.so to load; by default the first of $TERNWICK_LIBRARY, one beside
    this package (PREFIX/lib when installed), the build tree's build/lib, then the system's
    library search path. The host bridge is looked for beside the model library first, then in
    the same places ($TERNWICK_HOST_LIBRARY first).
    """

    def __init__(self, path=None):
        self.path = _loader.model_library_path(path)
        try:
            self._bridge = _loader.host_bridge(self.path)
        except _loader.LoadError as e:
            raise LibraryError(str(e)) from None
        error = ctypes.create_string_buffer(_ERROR_SIZE)
        self._handle = self._bridge.ternwick_host_open(self.path.encode(), error, _ERROR_SIZE)
        if not self._handle:
            raise LibraryError(_text(error.value))
        self._models = weakref.WeakSet()

    def __repr__(self):
        return f"ternwick.Library({self.path!r})"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Closes every model made from this library, then the library."""
        for m in list(getattr(self, "_models", ())):
            m.close()
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._bridge.ternwick_host_close(handle)

    def __del__(self):
        self.close()

    def _live(self):
        if not self._handle:
            raise TernwickError(f"library {self.path} is closed")
        return self._handle

    def model_names(self):
        """The registered model names, in the library's order."""
        h = self._live()
        names = []
        for i in range(self._bridge.ternwick_host_model_count(h)):
            name = self._bridge.ternwick_host_model_name(h, i)
            if name is not None:
                names.append(_text(name))
        return names

    def models(self):
        """Every model with its port kinds, as ModelInfo(name, inputs, outputs)."""
        infos = []
        for name in self.model_names():
            with self.model(name) as m:
                infos.append(ModelInfo(name, m.inputs, m.outputs))
        return infos

    def model(self, name, *, time_step=1.0, carrier=0.0, **parameters):
        """A new model object; parameters are set by name, in the order given.

        time_step and carrier are those of the input ports (carrier may be a sequence, one per
        input port, the last serving the rest). Raises UnknownModelError, ParameterError;
        warns RangeWarning.
        """
        return Model(self, name, time_step, carrier, parameters)


class Model:
    """One model object of a Library, driven through the host bridge."""

    def __init__(self, library, name, time_step, carrier, parameters):
        self.library = library
        self.name = name
        self._bridge = library._bridge
        self._lock = threading.Lock()
        self._handle = None
        self._started = False
        self.time_step = float(time_step)
        self.carriers = tuple(float(c) for c in np.atleast_1d(carrier))
        error = ctypes.create_string_buffer(_ERROR_SIZE)
        handle = self._bridge.ternwick_host_create(
            library._live(), _name_bytes(name, "model name"), error, _ERROR_SIZE
        )
        if not handle:
            known = ", ".join(library.model_names())
            raise UnknownModelError(f"{_text(error.value)} (models: {known})")
        self._handle = handle
        library._models.add(self)
        b = self._bridge
        self.inputs = tuple(
            KINDS.get(b.ternwick_host_port_kind(handle, 0, p), "fixed")
            for p in range(b.ternwick_host_port_count(handle, 0))
        )
        self.outputs = tuple(
            KINDS.get(b.ternwick_host_port_kind(handle, 1, p), "fixed")
            for p in range(b.ternwick_host_port_count(handle, 1))
        )
        self._set_all(parameters, stacklevel=5)  # the caller of Library.model

    def __repr__(self):
        return f"<ternwick.Model {self.name} inputs={self.inputs} outputs={self.outputs}>"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        with self._lock:
            handle, self._handle = self._handle, None
            if handle:
                self._bridge.ternwick_host_destroy(handle)

    def __del__(self):
        if getattr(self, "_handle", None):
            self._bridge.ternwick_host_destroy(self._handle)
            self._handle = None

    def _live(self):
        if not self._handle:
            raise TernwickError(f"model {self.name} is closed")
        return self._handle

    def range(self, name):
        """The parameter's range text, such as "[2,128]"; "" for a name without bounds."""
        raw = _name_bytes(name, "parameter name")
        with self._lock:
            return self._range(raw)

    def _range(self, raw):
        h = self._live()
        size = 256
        while True:
            text = ctypes.create_string_buffer(size)
            n = self._bridge.ternwick_host_describe_range(h, raw, text, size)
            if n < size:
                return _text(text.value) if n >= 0 else ""
            size = n + 1

    def set(self, **parameters):
        """Sets parameters by name (names are case-sensitive), in the order given.

        Raises ParameterError for a name the model does not know; warns RangeWarning for a
        value outside its range, which the model stores and uses all the same.
        """
        self._set_all(parameters, stacklevel=4)

    def _set_all(self, parameters, stacklevel):
        for name, value in parameters.items():
            self._set(name, value, stacklevel)

    def _set(self, name, value, stacklevel):
        raw = _name_bytes(name, "parameter name")
        if isinstance(value, (complex, np.complexfloating)) or isinstance(value, (str, bytes)):
            raise TypeError(f"{self.name}: {name} takes a real number, not {value!r}")
        number = float(value)
        with self._lock:
            answer = self._bridge.ternwick_host_set_parameter(self._live(), raw, number)
            range_text = self._range(raw)
            hint = ""
            if answer == 1 and name.upper() != name and self._range(name.upper().encode()):
                hint = f"; did you mean {name.upper()!r}?"
        if answer == 0:
            return
        if answer == 1:
            raise ParameterError(
                self.name, name, range_text,
                f"{self.name} has no parameter {name!r} (names are case-sensitive){hint}",
            )
        if answer == 2:
            warnings.warn(
                RangeWarning(
                    f"{self.name}: {name} = {number!r} lies outside {range_text}; "
                    "the model uses it all the same"
                ),
                stacklevel=stacklevel,
            )
            return
        raise TernwickError(f"{self.name}: setting {name} failed (answer {answer})")

    @property
    def output_samples_per_input(self):
        """Values each processing step writes per output port, as the model declares now."""
        with self._lock:
            return self._bridge.ternwick_host_samples_per_input(self._live())

    def reset(self):
        """Brings the running state to its start values and runs the time-step and carrier
        passes; the next sample is sample 0. run() does this itself before its first sample."""
        with self._lock:
            self._start()

    def _start(self):
        carriers = (ctypes.c_double * len(self.carriers))(*self.carriers)
        error = ctypes.create_string_buffer(_ERROR_SIZE)
        if self._bridge.ternwick_host_start(
            self._live(), self.time_step, carriers, len(self.carriers), error, _ERROR_SIZE
        ) != 0:
            raise TernwickError(f"{self.name}: reset failed: {_text(error.value)}")
        self._started = True

    def _input(self, port, signal):
        kind = self.inputs[port]
        a = np.asarray(signal)
        where = f"{self.name} input {port} ({kind})"
        if a.ndim != 1:
            raise ValueError(f"{where}: needs a one-dimensional array, got {a.ndim} dimensions")
        if kind == "complex":
            if a.dtype.kind != "c":
                raise TypeError(f"{where}: needs a complex array, got dtype {a.dtype}")
            return np.ascontiguousarray(a, dtype=np.complex128)
        if a.dtype.kind not in "fiub":
            raise TypeError(f"{where}: needs a real array, got dtype {a.dtype}")
        return np.ascontiguousarray(a, dtype=np.float64)

    def run(self, *signals):
        """Runs one processing step per input sample and answers what the model wrote.

        signals: one one-dimensional array per input port, all of one length n: complex for a
        complex port, real (float, int or bool) for a real or fixed-point port. Answers one
        array per output port (a tuple when there are several): complex128 for a complex port,
        float64 otherwise, of n * output_samples_per_input values, those of input sample k at
        k * output_samples_per_input. Calls continue the stream; reset() starts it again.
        """
        if len(signals) != len(self.inputs):
            raise TypeError(
                f"{self.name} takes {len(self.inputs)} input arrays "
                f"({', '.join(self.inputs)}), got {len(signals)}"
            )
        arrays = [self._input(p, s) for p, s in enumerate(signals)]
        lengths = {len(a) for a in arrays}
        if len(lengths) > 1:
            raise ValueError(f"{self.name}: input arrays differ in length: {[len(a) for a in arrays]}")
        n = lengths.pop() if lengths else 0
        with self._lock:
            h = self._live()
            if not self._started:
                self._start()
            per_input = max(self._bridge.ternwick_host_samples_per_input(h), 0)
            if per_input > MAX_SAMPLES_PER_INPUT:
                raise ValueError(
                    f"{self.name} declares {per_input} output values per input sample "
                    f"(more than {MAX_SAMPLES_PER_INPUT}); check its parameters"
                )
            outputs = [
                np.empty(n * per_input, np.complex128 if kind == "complex" else np.float64)
                for kind in self.outputs
            ]
            ins = (ctypes.c_void_p * max(len(arrays), 1))(*[a.ctypes.data for a in arrays])
            outs = (ctypes.c_void_p * max(len(outputs), 1))(*[o.ctypes.data for o in outputs])
            mismatched = ctypes.c_int64(0)
            error = ctypes.create_string_buffer(_ERROR_SIZE)
            done = self._bridge.ternwick_host_run(
                h, n, ins, outs, per_input, ctypes.byref(mismatched), error, _ERROR_SIZE
            )
        if done < 0:
            raise TernwickError(f"{self.name}: run failed: {_text(error.value)}")
        if mismatched.value:
            warnings.warn(
                OutputWarning(
                    f"{self.name}: {mismatched.value} of {n} steps wrote another number of "
                    f"values than the {per_input} declared per input; missing values are NaN"
                ),
                stacklevel=2,
            )
        return outputs[0] if len(outputs) == 1 else tuple(outputs)

# Error-rate sweeps: ternwick.sweep(...) is the function; its module is ternwick.sweep too.
from .sweep import SweepError, SweepTable, sweep  # noqa: E402

__all__ += ["sweep", "SweepTable", "SweepError"]
