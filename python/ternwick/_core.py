"""Library and Model: the model library loaded through the bridge, and one model object of it."""

from __future__ import annotations

import ctypes
import json
import math
import os
import sys
import threading
import warnings
import weakref
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple, TypeVar, Union

import numpy as np

from . import _loader

KINDS = {0: "real", 1: "complex", 2: "fixed"}

# A model that declares more output values per input than this is refused rather than given
# a buffer it could not fill sensibly (qamdem writes at most 31).
MAX_SAMPLES_PER_INPUT = 1 << 20

# Model.run hands the bridge at most this many input samples (and about this many output
# values) per call, so Ctrl-C and a close from another thread are seen between calls.
CHUNK_SAMPLES = 1 << 16


_TEXT_SIZE = 256


class TernwickError(Exception):
    """Base of the errors raised by this package."""


class LibraryError(TernwickError, OSError):
    """The model library or the bridge cannot be loaded, or the library is not usable."""


class UnknownModelError(TernwickError, LookupError):
    """The library has no model of that name."""


class ParameterError(TernwickError, LookupError):
    """The model does not know the parameter (answer 1)."""

    def __init__(self, model: str, name: str, range_text: str, message: str):
        super().__init__(message)
        self.model = model
        self.name = name
        self.range_text = range_text


class ClosedError(TernwickError):
    """The model, or the library it was made from, is closed."""


class RangeWarning(UserWarning):
    """A parameter value lies outside its range (answer 2); the model uses it all the same."""


class AngleWarning(UserWarning):
    """An angle parameter got a value that looks like degrees; it is used as radians."""


class SettingWarning(UserWarning):
    """The settings of a run make its output useless; the text says how to fix them."""


class OutputWarning(RuntimeWarning):
    """A processing step wrote another number of values than the model declares per input."""


class ModelInfo(NamedTuple):
    """A model's name and the kinds of its input and output ports."""

    name: str
    inputs: Tuple[str, ...]
    outputs: Tuple[str, ...]


class Parameter(NamedTuple):
    """One parameter of a model, as its library describes it.

    value: what the model holds now, as far as this front end knows: the construction value or
    the last value set. None for running state that the model sets itself at reset (edgedem's
    M_DELTA, qamdem's MI and MQ, ...) and that has not been set since. use: "setting" (takes
    effect at once), "read at reset" (takes effect at the next run), "running state", "stored
    only" or "resistance".
    """

    name: str
    value: Optional[float]
    construction: float
    range: str
    meaning: str
    unit: str
    use: str = "setting"


_PACKAGE = os.path.dirname(os.path.abspath(__file__))


def _warn(warning: Warning) -> None:
    """Warns at the first caller outside this package."""
    level, frame = 2, sys._getframe(1)
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE:
        level, frame = level + 1, frame.f_back
    warnings.warn(warning, stacklevel=level)


def _html_table(caption: str, header: Sequence[str], rows: Sequence[Sequence[Any]]) -> str:
    """An HTML table for a notebook, every text escaped."""
    from html import escape

    head = "".join(f"<th>{escape(str(h))}</th>" for h in header)
    body = "".join("<tr>" + "".join(f"<td>{escape(str(c))}</td>" for c in row) + "</tr>"
                   for row in rows)
    return (f"<table><caption>{escape(caption)}</caption><thead><tr>{head}</tr></thead>"
            f"<tbody>{body}</tbody></table>")


def _text(raw: Optional[bytes]) -> str:
    return raw.decode("utf-8", "replace") if raw is not None else ""


def _fetch_text(fetch) -> Optional[str]:
    """A text the bridge copies out: fetch(buffer, size) answers the full length, or -1 when
    there is none; a longer text is fetched again into a buffer that fits."""
    size = _TEXT_SIZE
    while True:
        buffer = ctypes.create_string_buffer(size)
        n = fetch(buffer, size)
        if n < size:
            return _text(buffer.value) if n >= 0 else None
        size = n + 1


def _name_bytes(name: Any, what: str) -> bytes:
    if not isinstance(name, str):
        raise TypeError(f"{what} must be a str, not {type(name).__name__}")
    if "\0" in name:
        raise ValueError(f"{what} {name!r} contains a NUL character")
    return name.encode("utf-8")


def _arity_error(model: str, inputs: Sequence[str], got: int) -> TypeError:
    return TypeError(f"{model} takes {len(inputs)} input arrays ({', '.join(inputs)}), got {got}")


def _common_length(model: str, arrays: Sequence[np.ndarray]) -> int:
    """The length the input arrays share (0 for none); ValueError when they differ."""
    lengths = {len(a) for a in arrays}
    if len(lengths) > 1:
        raise ValueError(f"{model}: input arrays differ in length: {[len(a) for a in arrays]}")
    return lengths.pop() if lengths else 0


def _raise_bridge_error(error: _loader.BridgeError, kind=TernwickError, prefix: str = ""):
    text = prefix + _text(error.text)
    if error.kind == _loader.OUT_OF_MEMORY:
        raise MemoryError(text)
    raise kind(text)


# Every live library and model, so that a forked child can mend their locks.
_libraries: "weakref.WeakSet[Library]" = weakref.WeakSet()
_models: "weakref.WeakSet[Model]" = weakref.WeakSet()


def _after_fork_in_child() -> None:
    # A lock another thread held at the fork stays held for ever in the child. A model caught
    # in the middle of a call may be half-way through a step: the child never touches it again.
    for library in list(_libraries):
        library._lock = threading.Lock()
    for model in list(_models):
        if model._lock.locked():
            model._handle = None  # abandoned, not destroyed: its state may be torn
            model._closed_why = (
                "was in use by another thread when the process forked; make a new model in "
                "this process"
            )
        model._lock = threading.Lock()


os.register_at_fork(after_in_child=_after_fork_in_child)


# ---------------------------------------------------------------------------------------------
# Descriptions: what a library says of its models beyond what the hooks answer (summaries,
# each parameter's construction value, use, unit and meaning, port names, array-call forms).
# The library's build writes them into the library file; a library without one works with
# what its hooks tell.


def _description(bridge, handle) -> Dict[str, Dict[str, Any]]:
    """The library's models by lower-case name, as its description gives them; {} when the
    library has none or it cannot be read."""
    text = _fetch_text(lambda buffer, size: bridge.description(handle, buffer, size))
    if not text:
        return {}
    try:
        models = json.loads(text)["models"]
        return {str(m["name"]).lower(): m for m in models}
    except (ValueError, KeyError, TypeError):
        return {}


_model_classes: Dict[Tuple[str, str], type] = {}


def _model_class(model: str, described: Optional[Dict[str, Any]],
                 ranges: Callable[[], Dict[str, str]]) -> type:
    """A subclass of Model per described model, so that help() on a model shows its own text
    (with the range texts, asked for only when the class is made)."""
    summary = described["summary"] if described else ""
    key = (model, json.dumps(described, sort_keys=True) if described else "")
    cls = _model_classes.get(key)
    if cls is None:
        lines = [f"{model}: {summary}." if summary else
                 f"{model} (its library does not describe it).", ""]
        notes = described["parameters"] if described else []
        if notes:
            lines.append("Parameters (name, construction value, range, unit: meaning):")
            ranges_now = ranges()
            for n in notes:
                lines.append(
                    f"    {n['name']:15} {float(n['construction']):<24.17g} "
                    f"{ranges_now.get(n['name']) or '-':12} {n['unit']}: {n['meaning']}"
                )
            lines.append("")
        lines.append(Model.__doc__ or "")
        cls = type(model, (Model,), {"__doc__": "\n".join(lines), "__module__": "ternwick"})
        _model_classes[key] = cls
    return cls


# ---------------------------------------------------------------------------------------------


_Self = TypeVar("_Self", bound="_Closable")


class _Closable:
    """A with-block closes the object at its end."""

    def close(self) -> None:
        raise NotImplementedError

    def __enter__(self: _Self) -> _Self:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


class Library(_Closable):
    """A loaded model library.

    path: the libternwick.so to load; by default the first of $TERNWICK_LIBRARY, one beside
    this package (PREFIX/lib when installed), the build tree's build/lib, then the system's
    library search path. The bridge (libternwick_bridge.so) is looked for beside the model
    library first, then in the same places ($TERNWICK_BRIDGE_LIBRARY first).

    Models keep their library loaded: closing a Library (or losing it) refuses new models and
    closes the models made from it, which then raise ClosedError; nothing is unloaded while a
    model of it still exists.

    Library() with no path also opens the libraries that ship beside the main one (the soft
    demappers, libternwick_soft.so, beside $TERNWICK_LIBRARY's file when it names one): a model
    is then found by name in whichever has it (lib.model("qamllr"), lib.qamllr(...)), the main
    library first. Library(path) opens that file alone.
    """

    def __init__(self, path: Union[str, "os.PathLike[str]", None] = None):
        self._default = path is None
        self._lock = threading.Lock()
        self._handle: Optional[int] = None
        self._made: "weakref.WeakSet[Model]" = weakref.WeakSet()
        self.path = _loader.model_library_path(path)
        try:
            self._bridge = _loader.bridge(self.path)
        except _loader.LoadError as e:
            raise LibraryError(str(e)) from None
        error = _loader.BridgeError()
        handle = self._bridge.open(self.path.encode(), ctypes.byref(error))
        if not handle:
            _raise_bridge_error(error, LibraryError)
        self._handle = handle
        self._described = _description(self._bridge, handle)
        self._classes: Dict[str, type] = {}  # Model subclass by model name, once made
        self._names: Optional[List[str]] = None
        self._companions: List["Library"] = []
        self._owners: Optional[Dict[str, "Library"]] = None  # by lower-case model name
        if self._default:
            shipped = _fetch_text(lambda buffer, size: self._bridge.shipped_libraries(
                self.path.encode(), buffer, size)) or ""
            for companion in shipped.splitlines()[1:]:
                try:
                    self._companions.append(Library(companion))
                except LibraryError:
                    pass  # a companion that cannot be used offers no model
        _libraries.add(self)

    def _owner(self, name: str) -> "Library":
        """The library of this one and its companions that has the model, else this one (a
        closed one too: it then says so)."""
        if not self._companions or self.closed:
            return self
        if self._owners is None:  # the names never change: mapped once, the main library first
            owners: Dict[str, Library] = {}
            for library in (self, *self._companions):
                for n in library._own_names():
                    owners.setdefault(n.lower(), library)
            self._owners = owners
        return self._owners.get(str(name).lower(), self)

    def __repr__(self) -> str:
        return f"ternwick.Library({self.path!r})"

    def _repr_html_(self) -> str:
        """A notebook's view: the library's file and its models with their summaries."""
        rows = []
        for name in self.model_names():
            d = self.described(name)
            rows.append((name, d["summary"] if d else "(not described by the library)"))
        return _html_table(f"ternwick.Library {self.path}", ("model", "what it does"), rows)

    def __reduce__(self):
        # A library pickles as its path and is loaded again on the other side, once per
        # process however many of its models arrive there.
        if self._default:
            return (_reopened_library, (None,))
        path = os.path.abspath(self.path) if os.sep in self.path else self.path
        return (_reopened_library, (path,))

    def described(self, name: str) -> Optional[Dict[str, Any]]:
        """What the library's description says of a model (a dict as the description text
        holds it), or None when it does not describe it."""
        return self._owner(name)._described.get(str(name).lower())

    def close(self) -> None:
        """Refuses new models and closes every model made from this library (a run in progress
        on another thread stops at its next chunk), then gives up the library."""
        with self._lock:
            handle, self._handle = self._handle, None
            made = list(self._made)
        for m in made:
            m._close(f"library {self.path} is closed")
        if handle:
            self._bridge.close(handle)
        for companion in self._companions:
            companion.close()

    def __del__(self) -> None:
        # Unreachable, so no model of it is alive (each holds its library) or they die
        # together as a cycle: the bridge keeps the library loaded for whichever goes last.
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._bridge.close(handle)

    @property
    def closed(self) -> bool:
        return not self._handle

    def _live(self) -> int:
        if not self._handle:
            raise ClosedError(f"library {self.path} is closed")
        return self._handle

    def model_names(self) -> List[str]:
        """The registered model names, in the library's order (asked of the library once),
        then those of the companions it opened."""
        names = self._own_names()
        for companion in self._companions:
            names += companion._own_names()
        return names

    def _own_names(self) -> List[str]:
        with self._lock:
            h = self._live()
            if self._names is None:
                names = []
                for i in range(self._bridge.model_count(h)):
                    name = self._bridge.model_name(h, i)
                    if name is not None:
                        names.append(_text(name))
                self._names = names
            return list(self._names)

    def models(self) -> List[ModelInfo]:
        """Every model with its port kinds, as ModelInfo(name, inputs, outputs)."""
        infos = []
        for name in self.model_names():
            with self.model(name) as m:
                infos.append(ModelInfo(name, m.inputs, m.outputs))
        return infos

    def model(
        self,
        name: str,
        *,
        time_step: float = 1.0,
        carrier: Union[float, Sequence[float]] = 0.0,
        **parameters: float,
    ) -> "Model":
        """A new model object; parameters are set by name, in the order given.

        time_step and carrier are those of the input ports (carrier may be a sequence, one per
        input port, the last serving the rest). Raises UnknownModelError, ParameterError,
        ClosedError; warns RangeWarning, AngleWarning. help() on the model shows its
        parameters.
        """
        return Model._make(self._owner(name), name, time_step, carrier, parameters)

    def _create(self, raw_name: bytes, build) -> "Model":
        """build(handle): the Model for the bridge's new model object. Both happen under the
        lock and the model is registered there, so a close on another thread either refuses
        it or closes it."""
        error = _loader.BridgeError()
        with self._lock:
            if not self._handle:
                raise ClosedError(f"library {self.path} is closed: it makes no more models")
            handle = self._bridge.create(self._handle, raw_name, ctypes.byref(error))
            if handle:
                model = build(handle)
                self._made.add(model)
                return model
        known = self.model_names()
        name = raw_name.decode("utf-8", "replace")
        if error.kind != _loader.OUT_OF_MEMORY and name.lower() not in (n.lower() for n in known):
            raise UnknownModelError(f"{_text(error.text)} (models: {', '.join(known)})")
        _raise_bridge_error(error, TernwickError, f"{name}: ")
        raise AssertionError  # not reached

    # One call per model on ordinary data, lib.pskdem(symbols, M=8): see _array_calls.
    def __getattr__(self, name: str):
        if name.startswith("_"):
            raise AttributeError(name)
        from ._array_calls import array_call

        call = array_call(self, name)
        if call is None:
            raise AttributeError(f"{type(self).__name__} has no attribute or model {name!r}")
        return call

    def __dir__(self):
        described = set(self._described)
        for companion in self._companions:
            described |= set(companion._described)
        return sorted(set(super().__dir__()) | described)


class Model(_Closable):
    """One model object of a Library, driven through the bridge.

    run() resets the model and runs its time-step and carrier passes before its first sample,
    then continues the stream on every call; reset() starts it again. A parameter the model
    reads only at reset (qamdem M, logdet E, cmult TYPE) set after a run makes the next run
    start again, so that it takes effect; running state (edgedem M_DELTA, ...) set before the
    stream starts is set again right after its reset, so the reset does not undo it. A model
    is safe to share between threads (calls take turns); after os.fork() a model that another
    thread was using at the fork raises ClosedError in the child.
    """

    library: Library
    name: str
    inputs: Tuple[str, ...]
    outputs: Tuple[str, ...]
    time_step: float
    carriers: Tuple[float, ...]

    @classmethod
    def _make(cls, library, name, time_step, carrier, parameters) -> "Model":
        raw = _name_bytes(name, "model name")
        carriers = tuple(float(c) for c in np.atleast_1d(np.asarray(carrier, dtype=float)))
        if not carriers:
            raise ValueError("carrier: give one value, or one per input port")
        canonical = name.lower()  # the registry's spelling

        def build(handle):
            m = object.__new__(Model)
            m._init(library, canonical, handle, float(time_step), carriers)
            return m

        self = library._create(raw, build)
        described = library.described(canonical)
        notes = described["parameters"] if described else []
        cls = library._classes.get(canonical)
        if cls is None:  # once per library and model: the description does not change
            cls = _model_class(canonical, described,
                               lambda: {n["name"]: self.range(n["name"]) for n in notes})
            library._classes[canonical] = cls
        self.__class__ = cls
        self._notes = {n["name"]: n for n in notes}
        self._values = {n["name"]: float(n["construction"]) for n in notes}
        self._set_all(parameters)
        return self

    def _repr_html_(self) -> str:
        """A notebook's view: the model's ports and its parameters with their values."""
        described = self.library.described(self.name)
        title = f"{self.name}: {described['summary']}" if described else self.name
        ports = ", ".join(f"in {p} {k}" for p, k in enumerate(self.inputs)) + "; " + \
            ", ".join(f"out {p} {k}" for p, k in enumerate(self.outputs))
        rows = [(p.name, "–" if p.value is None else f"{p.value:.17g}",
                 f"{p.construction:.17g}", p.range or "none", p.unit, p.use, p.meaning)
                for p in self.parameters]
        return _html_table(f"{title} ({ports})",
                           ("name", "value", "construction", "range", "unit", "use", "meaning"),
                           rows)

    def __reduce__(self):
        # A model pickles (and copies) as its library, name, ports' time step and carriers
        # and the parameters set on it, and is made anew from them: its stream starts again.
        return (_remade_model, (self.library, self.name, self.time_step, self.carriers,
                                dict(self._given)))

    def __new__(cls, library: Library, name: str, time_step: float = 1.0,
                carrier: Union[float, Sequence[float]] = 0.0,
                parameters: Optional[Dict[str, float]] = None) -> "Model":
        """As Library.model(name, time_step=..., carrier=..., **parameters)."""
        return cls._make(library, name, time_step, carrier, dict(parameters or {}))

    def __init__(self, *args: Any, **kwargs: Any):
        pass  # made by _make

    def _init(self, library, name, handle, time_step, carriers):
        self.library = library  # keeps the library loaded while the model lives
        self.name = name
        self._bridge = library._bridge
        self._lock = threading.Lock()
        self._handle = handle
        self._closed_why: Optional[str] = None
        self._stop = False
        self._started = False
        # Running state set before the stream starts, applied again after its reset.
        self._pending: Dict[str, float] = {}
        self._warned = 0  # the runner's warnings shown since the start
        self.time_step = time_step
        self.carriers = carriers
        self._notes: Dict[str, Dict[str, Any]] = {}
        self._values: Dict[str, Optional[float]] = {}
        self._given: Dict[str, float] = {}  # every value set on it, in order, for pickling
        b = self._bridge
        self.inputs = tuple(
            KINDS.get(b.port_kind(handle, 0, p), "fixed") for p in range(b.port_count(handle, 0))
        )
        self.outputs = tuple(
            KINDS.get(b.port_kind(handle, 1, p), "fixed") for p in range(b.port_count(handle, 1))
        )
        _models.add(self)

    def __repr__(self) -> str:
        return f"<ternwick.Model {self.name} inputs={self.inputs} outputs={self.outputs}>"

    def close(self) -> None:
        """Destroys the model object; a run in progress on another thread stops at its next
        chunk. Later calls raise ClosedError."""
        self._close(f"model {self.name} is closed")

    def _close(self, why: str) -> None:
        if self._closed_why is None:
            self._closed_why = why  # first, so that a run stopped by it says why
        self._stop = True
        with self._lock:
            handle, self._handle = self._handle, None
            if handle:
                self._bridge.destroy(handle)

    def __del__(self) -> None:
        # Unreachable: no other call can hold the lock.
        handle = getattr(self, "_handle", None)
        if handle:
            self._handle = None
            self._bridge.destroy(handle)

    @property
    def closed(self) -> bool:
        return not self._handle

    def _live(self) -> int:
        if not self._handle:
            raise ClosedError(self._closed_why or f"model {self.name} is closed")
        return self._handle

    # -- parameters ---------------------------------------------------------------------------

    def range(self, name: str) -> str:
        """The parameter's range text, such as "[2,128]"; "" for a name without bounds."""
        raw = _name_bytes(name, "parameter name")
        with self._lock:
            return self._range(raw)

    def _range(self, raw: bytes) -> str:
        h = self._live()
        return _fetch_text(lambda text, size: self._bridge.describe_range(h, raw, text, size)) or ""

    @property
    def parameters(self) -> Tuple[Parameter, ...]:
        """Every parameter the library describes for this model: name, current value,
        construction value, range text, meaning, unit and use. Empty for a model its library
        does not describe."""
        with self._lock:
            return tuple(
                Parameter(n["name"], self._values.get(n["name"]), float(n["construction"]),
                          self._range(n["name"].encode()), n["meaning"], n["unit"], n["use"])
                for n in self._notes.values()
            )

    def _use(self, name: str) -> str:
        note = self._notes.get(name)
        return note["use"] if note else ""

    def set(self, **parameters: float) -> None:
        """Sets parameters by name (names are case-sensitive), in the order given.

        Raises ParameterError for a name the model does not know; warns RangeWarning for a
        value outside its range, which the model stores and uses all the same, and
        AngleWarning for an angle beyond 2 pi (angles are radians). A parameter read only at
        reset makes the next run start again.
        """
        self._set_all(parameters)

    def _set_all(self, parameters: Dict[str, float]) -> None:
        for name, value in parameters.items():
            self._set(name, value)

    def _set(self, name: str, value: Any) -> None:
        raw = _name_bytes(name, "parameter name")
        if isinstance(value, (complex, np.complexfloating, str, bytes)) or value is None:
            raise TypeError(f"{self.name}: {name} takes a real number, not {value!r}")
        number = float(value)
        with self._lock:
            answer = self._bridge.set_parameter(self._live(), raw, number)
            range_text = self._range(raw)
            hint = ""
            if answer == 1 and name.upper() != name and self._range(name.upper().encode()):
                hint = f"; did you mean {name.upper()!r}?"
            if answer in (0, 2):
                self._values[name] = number
                self._given.pop(name, None)
                self._given[name] = number
                if not self._started and self._use(name) == "running state":
                    self._pending[name] = number
                if self._started and self._use(name) == "read at reset":
                    self._started = False
        if answer == 1:
            raise ParameterError(
                self.name, name, range_text,
                f"{self.name} has no parameter {name!r} (names are case-sensitive){hint}",
            )
        if answer not in (0, 2):
            raise TernwickError(f"{self.name}: setting {name} failed (answer {answer})")
        if answer == 2:
            _warn(
                RangeWarning(
                    f"{self.name}: {name} = {number!r} lies outside {range_text}; "
                    "the model uses it all the same"
                )
            )
        note = self._notes.get(name)
        if (note and note["unit"] == "rad" and note["use"] != "running state"
                and abs(number) > 2 * math.pi):
            _warn(
                AngleWarning(
                    f"{self.name}: {name} = {number!r} is used as radians "
                    f"({math.degrees(number):.6g} degrees); for {number!r} degrees set "
                    f"{name}=math.radians({number!r})"
                )
            )

    # -- running ------------------------------------------------------------------------------

    @property
    def output_samples_per_input(self) -> int:
        """Values each processing step writes per output port. Asked after the model's reset,
        so it is right from creation; a parameter read at reset counts from the next run."""
        with self._lock:
            h = self._live()
            if not self._started:
                self._start()
            return self._bridge.samples_per_input(h)

    def reset(self) -> None:
        """Brings the running state to its start values and runs the time-step and carrier
        passes; the next sample is sample 0. run() does this itself before its first sample."""
        with self._lock:
            self._start()

    def _start(self) -> None:
        carriers = (ctypes.c_double * len(self.carriers))(*self.carriers)
        error = _loader.BridgeError()
        if self._bridge.start(
            self._live(), self.time_step, carriers, len(self.carriers), ctypes.byref(error)
        ) != 0:
            _raise_bridge_error(error, TernwickError, f"{self.name}: reset failed: ")
        self._started = True
        self._warned = 0
        for name in list(self._values):
            if self._use(name) == "running state":
                self._values[name] = None
        pending, self._pending = self._pending, {}
        for name, value in pending.items():
            self._bridge.set_parameter(self._live(), name.encode(), value)
            self._values[name] = value

    def _input(self, port: int, signal: Any) -> np.ndarray:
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

    def run(self, *signals: Any) -> Union[np.ndarray, Tuple[np.ndarray, ...]]:
        """Runs one processing step per input sample and answers what the model wrote.

        signals: one one-dimensional array per input port, all of one length n: complex for a
        complex port, real (float, int or bool) for a real or fixed-point port. Answers one
        array per output port (a tuple when there are several): complex128 for a complex port,
        float64 otherwise, of n * output_samples_per_input values, those of input sample k at
        k * output_samples_per_input. Calls continue the stream; reset() starts it again.

        The samples run in chunks: Ctrl-C (KeyboardInterrupt) and close() from another thread
        take effect between chunks; the model then stands after the last whole chunk.
        Warns SettingWarning for settings that make the output useless, each once per stream
        (from the reset that starts it), with its fix.
        """
        if len(signals) != len(self.inputs):
            raise _arity_error(self.name, self.inputs, len(signals))
        arrays = [self._input(p, s) for p, s in enumerate(signals)]
        n = _common_length(self.name, arrays)
        with self._lock:
            h = self._live()
            self._stop = False
            if not self._started:
                self._start()
            per_input = self._declared_per_input(h)
            outputs = [
                np.empty(n * per_input, np.complex128 if kind == "complex" else np.float64)
                for kind in self.outputs
            ]
            mismatched = self._run_chunks(h, n, arrays, outputs, per_input)
            settings = self._new_warnings(h)
        self._warn_after_run(settings, mismatched, n, per_input)
        return outputs[0] if len(outputs) == 1 else tuple(outputs)

    def _declared_per_input(self, h) -> int:
        """The output values per input sample the model declares now; ValueError above the
        bound."""
        per_input = max(self._bridge.samples_per_input(h), 0)
        if per_input > MAX_SAMPLES_PER_INPUT:
            raise ValueError(
                f"{self.name} declares {per_input} output values per input sample "
                f"(more than {MAX_SAMPLES_PER_INPUT}); check its parameters"
            )
        return per_input

    def _warn_after_run(self, settings: List[str], mismatched: int, n: int, per_input: int):
        """The setting warnings a run of n samples collected, and the steps that wrote another
        number of values than declared."""
        for text in settings:
            _warn(SettingWarning(text + self._layout_hint(text)))
        if mismatched:
            _warn(
                OutputWarning(
                    f"{self.name}: {mismatched} of {n} steps wrote another number of "
                    f"values than the {per_input} declared per input; missing values are NaN"
                )
            )

    def _layout_hint(self, warning: str) -> str:
        """For a model whose two inputs carry one symbol: which call lays I + jQ out on them."""
        described = self.library.described(self.name)
        if described and described.get("symbol_inputs") and \
                warning.startswith(f"{self.name}: input port "):
            return f" (Library.{self.name}(symbols) lays I + jQ out so)"
        return ""

    def _new_warnings(self, h) -> List[str]:
        """What the runner has warned of since the last call: each once per stream."""
        texts = []
        for i in range(self._warned, self._bridge.warning_count(h)):
            text = _fetch_text(lambda buffer, size: self._bridge.warning(h, i, buffer, size))
            if text is not None:
                texts.append(text)
        self._warned += len(texts)
        return texts

    def _chunks(self, n: int, per_input: int):
        """(first sample, count) of each bridge call of a run over n samples; ClosedError
        before the next one once close() has asked the run to stop."""
        chunk = max(1, min(CHUNK_SAMPLES, CHUNK_SAMPLES * 16 // max(per_input, 1)))
        for first in range(0, n, chunk):
            if self._stop:
                raise ClosedError(self._closed_why or f"model {self.name} was closed during run")
            yield first, min(chunk, n - first)

    def _run_chunks(self, h, n, arrays, outputs, per_input) -> int:
        ins = (ctypes.c_void_p * max(len(arrays), 1))()
        outs = (ctypes.c_void_p * max(len(outputs), 1))()
        mismatched = ctypes.c_int64(0)
        error = _loader.BridgeError()
        total = 0
        for first, count in self._chunks(n, per_input):
            for p, a in enumerate(arrays):
                ins[p] = a.ctypes.data + first * a.itemsize
            for p, o in enumerate(outputs):
                outs[p] = o.ctypes.data + first * per_input * o.itemsize
            done = self._bridge.run(
                h, count, ins, outs, per_input, ctypes.byref(mismatched), ctypes.byref(error)
            )
            total += mismatched.value
            if done < 0:
                _raise_bridge_error(error, TernwickError, f"{self.name}: run failed: ")
        return total


_reopened: "weakref.WeakValueDictionary[str, Library]" = weakref.WeakValueDictionary()
_reopened_lock = threading.Lock()


def _reopened_library(path: str) -> Library:
    """The other side of a library's pickle: the library file loaded once per process."""
    with _reopened_lock:
        library = _reopened.get(path)
        if library is None or library.closed:
            library = Library(path)
            _reopened[path] = library
        return library


def _remade_model(library: Library, name: str, time_step: float, carriers: Tuple[float, ...],
                  parameters: Dict[str, float]) -> Model:
    """The other side of a model's pickle (or copy): a new model of the same library, name,
    time step, carriers and parameters, which starts its stream afresh."""
    if library.closed:
        library = _reopened_library(library.path)
    return library.model(name, time_step=time_step, carrier=carriers, **parameters)
