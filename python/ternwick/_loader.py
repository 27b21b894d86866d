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
        if place in _bridges:
            return _bridges[place]
        try:
            lib = ctypes.CDLL(place)
        except OSError as e:
            errors.append(str(e))
            continue
        try:
            _declare(lib)
        except AttributeError as e:
            errors.append(f"{place}: not a ternwick bridge ({e})")
            continue
        _bridges[place] = lib
        return lib
    raise LoadError(
        "cannot load the ternwick bridge: " + "; ".join(errors)
        + f" (build it with: cmake --build build --target ternwick_bridge, or tools/run-demo;"
        f" or name it in ${BRIDGE_ENV[0]})"
    )


class BridgeError(ctypes.Structure):
    """What a failed bridge call leaves: kind 0 none, 1 failed, 2 out of memory."""

    _fields_ = [("kind", ctypes.c_int), ("text", ctypes.c_char * 1024)]


FAILED, OUT_OF_MEMORY = 1, 2


def _declare(b):
    c = ctypes
    err = c.POINTER(BridgeError)
    sigs = {
        "open": (c.c_void_p, [c.c_char_p, err]),
        "close": (None, [c.c_void_p]),
        "model_count": (c.c_int, [c.c_void_p]),
        "model_name": (c.c_char_p, [c.c_void_p, c.c_int]),
        "create": (c.c_void_p, [c.c_void_p, c.c_char_p, err]),
        "destroy": (None, [c.c_void_p]),
        "port_count": (c.c_int, [c.c_void_p, c.c_int]),
        "port_kind": (c.c_int, [c.c_void_p, c.c_int, c.c_int]),
        "set_parameter": (c.c_int, [c.c_void_p, c.c_char_p, c.c_double]),
        "describe_range": (c.c_int, [c.c_void_p, c.c_char_p, c.c_char_p, c.c_int]),
        "samples_per_input": (c.c_int, [c.c_void_p]),
        "start": (c.c_int, [c.c_void_p, c.c_double, c.POINTER(c.c_double), c.c_int, err]),
        "run": (
            c.c_int64,
            [
                c.c_void_p,
                c.c_int64,
                c.POINTER(c.c_void_p),
                c.POINTER(c.c_void_p),
                c.c_int64,
                c.POINTER(c.c_int64),
                err,
            ],
        ),
        "warning_count": (c.c_int, [c.c_void_p]),
        "warning": (c.c_int, [c.c_void_p, c.c_int, c.c_char_p, c.c_int]),
        "description": (c.c_int, [c.c_void_p, c.c_char_p, c.c_int]),
    }
    for name, (restype, argtypes) in sigs.items():
        f = getattr(b, "ternwick_bridge_" + name)
        f.restype = restype
        f.argtypes = argtypes
        setattr(b, name, f)
