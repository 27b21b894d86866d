"""Finding and loading the two shared libraries: the model library and the bridge."""

import ctypes
import os
from pathlib import Path

MODEL_LIBRARY = "libternwick.so"
BRIDGE_LIBRARY = "libternwick_bridge.so"
# Names of the environment variables, the first one set wins.
MODEL_ENV = ("TERNWICK_LIBRARY",)
BRIDGE_ENV = ("TERNWICK_BRIDGE_LIBRARY", "TERNWICK_HOST_LIBRARY")  # the second: earlier name

_PACKAGE_DIR = Path(__file__).resolve().parent


class LoadError(Exception):
    """Raised with a text naming what was tried."""


def _beside_package():
    # The package installed under PREFIX/lib/python3/dist-packages (or site-packages) has its
    # libraries in PREFIX/lib; a copy dropped into the package folder comes first.
    places = [_PACKAGE_DIR]
    for parent in _PACKAGE_DIR.parents:
        if parent.name == "lib":
            places.append(parent)
            break
    return places


def _build_tree():
    # python/ternwick in a source checkout, built into build/.
    return [_PACKAGE_DIR.parent.parent / "build" / "lib"]


def candidates(file_name, env_vars, first_dirs=()):
    """Where to look, in order: the environment variable (alone, when one is set), the given
    folders, beside the package, the build tree, then the system's library search path (the
    bare file name, for dlopen to search)."""
    for var in env_vars:
        named = os.environ.get(var)
        if named:
            return [named]
    dirs = list(first_dirs) + _beside_package() + _build_tree()
    found = [str(d / file_name) for d in dirs if (d / file_name).is_file()]
    return found + [file_name]


def model_library_path(path=None):
    """The model library to open: the given path, or the first one found."""
    if path is not None:
        return os.fspath(path)
    return candidates(MODEL_LIBRARY, MODEL_ENV)[0]


_bridges = {}


def bridge(model_path):
    """The bridge, loaded once per file; looked for first beside the model library."""
    first = []
    if os.sep in model_path:
        first.append(Path(model_path).resolve().parent)
    errors = []
    for place in candidates(BRIDGE_LIBRARY, BRIDGE_ENV, first):
        try:
            return bridge_at(place)
        except OSError as e:
            errors.append(str(e))
        except AttributeError as e:
            errors.append(f"{place}: not a ternwick bridge ({e})")
    raise LoadError(
        "cannot load the ternwick bridge: " + "; ".join(errors)
        + f" (build it with: cmake --build build --target ternwick_bridge, or tools/run-demo;"
        f" or name it in ${BRIDGE_ENV[0]})"
    )


class BridgeError(ctypes.Structure):
    """What a failed bridge call leaves: kind 0 none, 1 failed, 2 out of memory, 3 refused."""

    _fields_ = [("kind", ctypes.c_int), ("text", ctypes.c_char * 1024)]


FAILED, OUT_OF_MEMORY, REFUSED = 1, 2, 3


class ArrayInput(ctypes.Structure):
    """ternwick_bridge_array_input: sample k is re[k * re_stride] + j im[k * im_stride]
    (strides in doubles); a null pointer reads 0."""

    _fields_ = [("re", ctypes.c_void_p), ("re_stride", ctypes.c_int64),
                ("im", ctypes.c_void_p), ("im_stride", ctypes.c_int64)]


class ArrayOutput(ctypes.Structure):
    """ternwick_bridge_array_output: per_input elements per sample, of the element type."""

    _fields_ = [("data", ctypes.c_void_p), ("format", ctypes.c_int32)]


# Every entry point of the bridge with its ctypes result and argument types, as
# python/bridge/ternwick_bridge.h declares them (a test compares the two).
_c = ctypes
_ERROR = _c.POINTER(BridgeError)
SIGNATURES = {
    "open": (_c.c_void_p, [_c.c_char_p, _ERROR]),
    "close": (None, [_c.c_void_p]),
    "model_count": (_c.c_int, [_c.c_void_p]),
    "model_name": (_c.c_char_p, [_c.c_void_p, _c.c_int]),
    "create": (_c.c_void_p, [_c.c_void_p, _c.c_char_p, _ERROR]),
    "destroy": (None, [_c.c_void_p]),
    "port_count": (_c.c_int, [_c.c_void_p, _c.c_int]),
    "port_kind": (_c.c_int, [_c.c_void_p, _c.c_int, _c.c_int]),
    "set_parameter": (_c.c_int, [_c.c_void_p, _c.c_char_p, _c.c_double]),
    "describe_range": (_c.c_int, [_c.c_void_p, _c.c_char_p, _c.c_char_p, _c.c_int]),
    "samples_per_input": (_c.c_int, [_c.c_void_p]),
    "start": (_c.c_int, [_c.c_void_p, _c.c_double, _c.POINTER(_c.c_double), _c.c_int, _ERROR]),
    "run": (_c.c_int64, [_c.c_void_p, _c.c_int64, _c.POINTER(_c.c_void_p),
                         _c.POINTER(_c.c_void_p), _c.c_int64, _c.POINTER(_c.c_int64), _ERROR]),
    "warning_count": (_c.c_int, [_c.c_void_p]),
    "warning": (_c.c_int, [_c.c_void_p, _c.c_int, _c.c_char_p, _c.c_int]),
    "description": (_c.c_int, [_c.c_void_p, _c.c_char_p, _c.c_int]),
    "shipped_libraries": (_c.c_int, [_c.c_char_p, _c.c_char_p, _c.c_int]),
    "array_open": (_c.c_void_p, [_c.c_void_p, _ERROR]),
    "array_close": (None, [_c.c_void_p]),
    "array_start": (_c.c_int, [_c.c_void_p, _c.c_double, _c.POINTER(_c.c_double), _c.c_int,
                               _ERROR]),
    "array_run": (_c.c_int64, [_c.c_void_p, _c.c_int64, _c.c_int64, _c.POINTER(ArrayInput),
                               _c.c_int, _c.POINTER(ArrayOutput), _c.c_int, _c.c_int64,
                               _c.POINTER(_c.c_int64), _c.POINTER(_c.c_int64), _ERROR]),
    "array_warning_count": (_c.c_int, [_c.c_void_p]),
    "array_warning": (_c.c_int, [_c.c_void_p, _c.c_int, _c.c_char_p, _c.c_int]),
    "sweep_open": (_c.c_void_p, [_c.c_char_p, _c.POINTER(_c.c_char_p), _c.c_int, _ERROR]),
    "sweep_close": (None, [_c.c_void_p]),
    "sweep_next": (_c.c_int, [_c.c_void_p, _c.c_char_p, _c.c_int, _ERROR]),
    "sweep_give": (_c.c_int, [_c.c_void_p, _c.c_char_p, _c.c_char_p, _ERROR]),
    "sweep_give_back": (_c.c_int, [_c.c_void_p, _c.c_char_p, _ERROR]),
    "sweep_finished": (_c.c_int, [_c.c_void_p]),
    "sweep_table": (_c.c_int64, [_c.c_void_p, _c.c_char_p, _c.c_int64]),
    "sweep_progress": (_c.c_int, [_c.c_void_p, _c.c_char_p, _c.c_int, _c.POINTER(_c.c_int)]),
    "sweep_run_local": (_c.c_int, [_c.c_void_p, _c.c_int, _c.c_double, _ERROR]),
    "sweep_wait": (_c.c_int, [_c.c_void_p, _c.c_double, _ERROR]),
    "sweep_stop": (None, [_c.c_void_p]),
    "sweep_chunk": (_c.c_int, [_c.c_char_p, _c.c_char_p, _c.c_char_p, _c.c_int, _ERROR]),
    "sweep_theory": (_c.c_int, [_c.POINTER(_c.c_char_p), _c.c_int, _c.c_double,
                                _c.POINTER(_c.c_double), _c.POINTER(_c.c_double), _ERROR]),
    "sweep_constellation": (_c.c_int, [_c.POINTER(_c.c_char_p), _c.c_int, _c.POINTER(_c.c_double),
                                       _c.POINTER(_c.c_double), _c.POINTER(_c.c_uint32), _c.c_int,
                                       _c.POINTER(_c.c_int), _c.POINTER(_c.c_double), _ERROR]),
}
def _declare(b):
    for name, (restype, argtypes) in SIGNATURES.items():
        f = getattr(b, "ternwick_bridge_" + name)
        f.restype = restype
        f.argtypes = argtypes
        setattr(b, name, f)


def bridge_at(place):
    """The bridge at this path (a worker's way to the one its client found), loaded once;
    OSError when it cannot be loaded, AttributeError when it lacks an entry point."""
    if place not in _bridges:
        lib = ctypes.CDLL(place)
        _declare(lib)
        _bridges[place] = lib
    return _bridges[place]


def bridge_place(bridge):
    """The path a loaded bridge came from."""
    for place, loaded in _bridges.items():
        if loaded is bridge:
            return place
    raise LoadError("the bridge was not loaded through _loader")
