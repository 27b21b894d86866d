"""Finding and loading the two shared libraries: the model library and the host bridge."""

import ctypes
import os
from pathlib import Path

MODEL_LIBRARY = "libternwick.so"
HOST_LIBRARY = "libternwick_host.so"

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


def candidates(file_name, env_var, first_dirs=()):
    """Where to look, in order: the environment variable (alone, when it is set), the given
    folders, beside the package, the build tree, then the system's library search path (the
    bare file name, for dlopen to search)."""
    named = os.environ.get(env_var)
    if named:
        return [named]
    dirs = list(first_dirs) + _beside_package() + _build_tree()
    found = [str(d / file_name) for d in dirs if (d / file_name).is_file()]
    return found + [file_name]


def model_library_path(path=None):
    """The model library to open: the given path, or the first one found."""
    if path is not None:
        return os.fspath(path)
    return candidates(MODEL_LIBRARY, "TERNWICK_LIBRARY")[0]


_bridges = {}


def host_bridge(model_path):
    """The host bridge, loaded once per file; looked for first beside the model library."""
    first = []
    if os.sep in model_path:
        first.append(Path(model_path).resolve().parent)
    errors = []
    for place in candidates(HOST_LIBRARY, "TERNWICK_HOST_LIBRARY", first):
        if place in _bridges:
            return _bridges[place]
        try:
            bridge = ctypes.CDLL(place)
        except OSError as e:
            errors.append(str(e))
            continue
        try:
            _declare(bridge)
        except AttributeError as e:
            errors.append(f"{place}: not a ternwick host bridge ({e})")
            continue
        _bridges[place] = bridge
        return bridge
    raise LoadError("cannot load the ternwick host bridge: " + "; ".join(errors))


def _declare(b):
    c = ctypes
    sigs = {
        "ternwick_host_open": (c.c_void_p, [c.c_char_p, c.c_char_p, c.c_int]),
        "ternwick_host_close": (None, [c.c_void_p]),
        "ternwick_host_model_count": (c.c_int, [c.c_void_p]),
        "ternwick_host_model_name": (c.c_char_p, [c.c_void_p, c.c_int]),
        "ternwick_host_create": (c.c_void_p, [c.c_void_p, c.c_char_p, c.c_char_p, c.c_int]),
        "ternwick_host_destroy": (None, [c.c_void_p]),
        "ternwick_host_port_count": (c.c_int, [c.c_void_p, c.c_int]),
        "ternwick_host_port_kind": (c.c_int, [c.c_void_p, c.c_int, c.c_int]),
        "ternwick_host_set_parameter": (c.c_int, [c.c_void_p, c.c_char_p, c.c_double]),
        "ternwick_host_describe_range": (c.c_int, [c.c_void_p, c.c_char_p, c.c_char_p, c.c_int]),
        "ternwick_host_samples_per_input": (c.c_int, [c.c_void_p]),
        "ternwick_host_start": (
            c.c_int,
            [c.c_void_p, c.c_double, c.POINTER(c.c_double), c.c_int, c.c_char_p, c.c_int],
        ),
        "ternwick_host_run": (
            c.c_int64,
            [
                c.c_void_p,
                c.c_int64,
                c.POINTER(c.c_void_p),
                c.POINTER(c.c_void_p),
                c.c_int64,
                c.POINTER(c.c_int64),
                c.c_char_p,
                c.c_int,
            ],
        ),
    }
    for name, (restype, argtypes) in sigs.items():
        f = getattr(b, name)
        f.restype = restype
        f.argtypes = argtypes
