"""The ctypes declarations of the bridge are those of its header, entry point by entry point,
and the built bridge exports exactly the header's entry points."""
import ctypes
import os
import re
import subprocess
from pathlib import Path

from ternwick import _loader

HEADER = Path(__file__).resolve().parents[2] / "python" / "bridge" / "ternwick_bridge.h"

# C types of the header, as ctypes spells them.
C_TYPES = {
    "void": None, "int": ctypes.c_int, "double": ctypes.c_double, "int64_t": ctypes.c_int64,
    "void*": ctypes.c_void_p, "const char*": ctypes.c_char_p, "char*": ctypes.c_char_p,
    "const char* const*": ctypes.POINTER(ctypes.c_char_p),
    "const double*": ctypes.POINTER(ctypes.c_double), "double*": ctypes.POINTER(ctypes.c_double),
    "int*": ctypes.POINTER(ctypes.c_int), "int64_t*": ctypes.POINTER(ctypes.c_int64),
    "uint32_t*": ctypes.POINTER(ctypes.c_uint32),
    "const double* const*": ctypes.POINTER(ctypes.c_void_p),
    "double* const*": ctypes.POINTER(ctypes.c_void_p),
    "ternwick_bridge_error*": ctypes.POINTER(_loader.BridgeError),
    "const ternwick_bridge_array_input*": ctypes.POINTER(_loader.ArrayInput),
    "const ternwick_bridge_array_output*": ctypes.POINTER(_loader.ArrayOutput),
}


def declared():
    text = re.sub(r"/\*.*?\*/", "", HEADER.read_text(), flags=re.S)
    found = {}
    for result, name, arguments in re.findall(
            r"TERNWICK_BRIDGE_API\s+([\w\s\*]+?)\s*\bternwick_bridge_(\w+)\s*\(([^)]*)\)\s*;",
            text):
        types = []
        for argument in arguments.split(","):
            words = " ".join(argument.split())
            if words in ("void", ""):
                continue
            # The name is the last word; the stars stay with the type.
            kind = re.sub(r"\s*\b\w+$", "", words).replace(" *", "*")
            types.append(C_TYPES[kind])
        found[name] = (C_TYPES[" ".join(result.split()).replace(" *", "*")], types)
    return found


def test_ctypes_declarations_are_the_header():
    header = declared()
    assert header, "no entry point read from the header"
    assert set(_loader.SIGNATURES) == set(header)
    for name, (result, arguments) in header.items():
        assert _loader.SIGNATURES[name] == (result, arguments), name


def test_exports_are_the_header():
    out = subprocess.run(["nm", "-D", "--defined-only", os.environ["TERNWICK_BRIDGE_LIBRARY"]],
                         capture_output=True, text=True, check=True).stdout
    exported = {line.split()[-1] for line in out.splitlines() if " T " in line}
    expected = {"ternwick_bridge_" + n for n in declared()}
    assert exported == expected
