"""The other end of the detectors: their ideal points and labels, exactly as the models decide
them, the theory of their error rates, natural <-> Gray conversion, and bit and symbol error
counting.

    from ternwick import symbols
    points, labels = symbols.psk_constellation(8)      # point 0 at pi/8, natural labels
    tx = symbols.qam_modulate(bits, 16)                 # bits shaped (n, 4), as qamdem writes
    errors = symbols.bit_errors(bits, lib.qamdem(tx + noise, M=16))
    ser, ber = symbols.theory("qamdem", {"M": 16}, 12.0)  # closed forms at Es/N0 = 12 dB

The points, labels and theory are the sweep engine's (the ones `ternwick-host sweep` uses),
reached through the bridge; a test round-trips every label of every order through the
library (points -> model -> labels), so these conventions are the models' own:

- pskdem: point i at angle ((i + 0.5) * 2 pi) / M, counter-clockwise (M = 2: +1, -1); the label
  is the natural index.
- qamdem: odd-integer grid, column u and row v at (2u - L + 1) + j(2v - L + 1) with L levels per
  axis; the bits are the low bits of u, then of v, least significant first.
- edgedem: point l at l * pi/4 carries the symbol number EDGE_NUMBERS[l] (bits written bit 0
  first); symbol k is rotated by theta_k, theta_0 = 0, theta_{k+1} = theta_k + 3pi/8.
- dqpskdem: label 0, 1, 2, 3 is a phase step of +pi/4, +3pi/4, -pi/4, -3pi/4; the phase before
  the first symbol is pi/4.
"""

from __future__ import annotations

import ctypes
import functools
import math
from typing import Any, Tuple

import numpy as np

from . import _loader
from .sweep import SweepError, _raise, _sets

__all__ = [
    "psk_constellation",
    "psk_modulate",
    "qam_sizes",
    "qam_constellation",
    "qam_modulate",
    "EDGE_NUMBERS",
    "EDGE_DELTA",
    "edge_constellation",
    "edge_rotation",
    "edge_modulate",
    "DQPSK_STEPS",
    "dqpsk_modulate",
    "theory",
    "gray_encode",
    "gray_decode",
    "bits_to_labels",
    "labels_to_bits",
    "bit_errors",
    "symbol_errors",
]


def _options(model, parameters, bits=None):
    texts = [f"model={model}".encode()] + [f"set={t}".encode() for t in _sets(parameters)]
    if bits is not None:
        texts.append(f"bits={bits}".encode())
    return (ctypes.c_char_p * len(texts))(*texts), len(texts)


def _bridge():
    try:
        return _loader.bridge(_loader.model_library_path(None))
    except _loader.LoadError as e:
        raise SweepError(str(e)) from None


@functools.lru_cache(maxsize=None)
def _constellation(model: str, m: Any = None) -> Tuple[np.ndarray, np.ndarray, int, float]:
    """(points, labels, bits per label, phase) of the engine's listing for the model."""
    b = _bridge()
    options, count = _options(model, None if m is None else {"M": m})
    error = _loader.BridgeError()
    bits, phase = ctypes.c_int(), ctypes.c_double()
    n = b.sweep_constellation(options, count, None, None, None, 0, ctypes.byref(bits),
                              ctypes.byref(phase), ctypes.byref(error))
    if n < 0:
        try:
            _raise(error)
        except SweepError as e:
            raise ValueError(str(e)) from None
    re, im = np.empty(n), np.empty(n)
    labels = np.empty(n, dtype=np.uint32)
    b.sweep_constellation(options, count, re.ctypes.data_as(ctypes.POINTER(ctypes.c_double)),
                          im.ctypes.data_as(ctypes.POINTER(ctypes.c_double)),
                          labels.ctypes.data_as(ctypes.POINTER(ctypes.c_uint32)), n,
                          ctypes.byref(bits), ctypes.byref(phase), ctypes.byref(error))
    points = re + 1j * im
    points.flags.writeable = labels.flags.writeable = False
    return points, labels.astype(np.int64), bits.value, phase.value


def theory(model: str, parameters: Any, esn0_db: float, bits: str = "natural") -> Tuple[float, float]:
    """(SER, BER) in white Gaussian noise without offsets at Es/N0 in dB, as the sweep's
    theory_ser and theory_ber columns give them, the BER for the bit mapping given ("natural"
    or "gray"); NaN where there is no closed form."""
    b = _bridge()
    options, count = _options(model, parameters, bits)
    ser, ber = ctypes.c_double(), ctypes.c_double()
    error = _loader.BridgeError()
    if b.sweep_theory(options, count, float(esn0_db), ctypes.byref(ser), ctypes.byref(ber),
                      ctypes.byref(error)) != 0:
        _raise(error)
    return ser.value, ber.value


def _int32(value: float) -> int:
    # The models truncate toward zero to a 32-bit integer.
    v = math.trunc(float(value))
    if not -(2**31) <= v < 2**31:
        raise ValueError(f"{value!r} is outside the 32-bit integer range")
    return v


# -- pskdem -----------------------------------------------------------------------------------


def psk_constellation(M: float) -> Tuple[np.ndarray, np.ndarray]:
    """pskdem's points (complex128) and their labels (int64, the natural index) for size M."""
    points, labels, _, _ = _constellation("pskdem", _int32(M))
    return points.copy(), labels.copy()


def psk_modulate(labels: Any, M: float) -> np.ndarray:
    """The pskdem points of the given labels."""
    points, _ = psk_constellation(M)
    return points[np.asarray(labels, dtype=np.int64)]


# -- qamdem -----------------------------------------------------------------------------------


def qam_sizes(M: float) -> Tuple[int, int]:
    """(bits per symbol, levels per axis) that qamdem derives from M at reset."""
    points, _, bits, _ = _constellation("qamdem", max(_int32(M), 0))
    return bits, math.isqrt(points.size)


def qam_constellation(M: float) -> Tuple[np.ndarray, np.ndarray]:
    """Every point of qamdem's grid for size M (complex128, column by column) and the bits the
    model writes for it (uint8, shaped (points, bits per symbol)). Where the grid holds more
    points than M (M = 8: 16 points, 3 bits), several points share a label."""
    points, labels, bits, _ = _constellation("qamdem", max(_int32(M), 0))
    return points.copy(), labels_to_bits(labels, bits)


def qam_modulate(bits: Any, M: float) -> np.ndarray:
    """The qamdem grid point that carries each row of bits (shaped (n, bits per symbol), in
    the order the model writes them); where several carry it, the first column by column."""
    points, labels, n_bits, _ = _constellation("qamdem", max(_int32(M), 0))
    b = np.asarray(bits, dtype=np.int64)
    if b.ndim != 2 or b.shape[1] != n_bits:
        raise ValueError(f"qam_modulate: M = {M} needs bits shaped (n, {n_bits})")
    first = np.full(1 << n_bits, -1, dtype=np.int64)
    order = np.arange(labels.size)[::-1]
    first[labels[order]] = order  # the last write of each label is its first point
    return points[first[bits_to_labels(b)]].astype(np.complex128)


# -- edgedem ----------------------------------------------------------------------------------


def __getattr__(name):
    # The models' constants, from the engine on first use.
    if name == "EDGE_NUMBERS":
        return _constellation("edgedem")[1].copy()
    if name == "EDGE_DELTA":
        return _constellation("edgedem")[3]
    if name == "DQPSK_STEPS":
        return np.angle(_constellation("dqpskdem")[0])
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def edge_constellation() -> Tuple[np.ndarray, np.ndarray]:
    """edgedem's eight points before rotation (complex128, point l at l * pi/4) and the bits
    it writes for each (uint8, shaped (8, 3), bit 0 first)."""
    points, labels, bits, _ = _constellation("edgedem")
    return points.copy(), labels_to_bits(labels, bits)


def edge_rotation(n: int, offset: float = 0.0, delta: float = None) -> np.ndarray:
    """The rotation edgedem removes from symbols 0 .. n-1: theta_0 = offset (M_PHASE_OFFSET,
    0 after reset), then theta_{k+1} = theta_k + delta (M_DELTA, 3pi/8 by default), added up
    one by one as the model does."""
    steps = np.full(int(n), float(_constellation("edgedem")[3] if delta is None else delta))
    steps[:1] = float(offset)
    return np.add.accumulate(steps) if n else steps


def edge_modulate(bits: Any, offset: float = 0.0, delta: float = None) -> np.ndarray:
    """The edgedem symbols (I + jQ) that carry each row of bits (shaped (n, 3), bit 0 first),
    rotated per symbol as the model expects."""
    b = np.asarray(bits, dtype=np.int64)
    if b.ndim != 2 or b.shape[1] != 3:
        raise ValueError("edge_modulate: needs bits shaped (n, 3)")
    points, labels, _, _ = _constellation("edgedem")
    where = np.argsort(labels)[bits_to_labels(b)]  # the point carrying each number
    return points[where] * np.exp(1j * edge_rotation(b.shape[0], offset, delta))


# -- dqpskdem ---------------------------------------------------------------------------------


def dqpsk_modulate(labels: Any, start_phase: float = None) -> np.ndarray:
    """Unit symbols whose phase steps carry the labels; the phase before the first symbol is
    start_phase (by default pi/4, dqpskdem's reference after reset)."""
    points, _, _, reference = _constellation("dqpskdem")
    steps = np.angle(points)[np.asarray(labels, dtype=np.int64)]
    start = reference if start_phase is None else start_phase
    return np.exp(1j * (start + np.cumsum(steps)))


# -- labels, bits and errors ------------------------------------------------------------------


def gray_encode(labels: Any) -> np.ndarray:
    """Natural binary -> Gray code: n XOR (n >> 1)."""
    n = np.asarray(labels, dtype=np.int64)
    return n ^ (n >> 1)


def gray_decode(codes: Any) -> np.ndarray:
    """Gray code -> natural binary (the inverse of gray_encode)."""
    g = np.asarray(codes, dtype=np.int64)
    n = g.copy()
    shift = 1
    while np.any(g >> shift):
        n ^= g >> shift
        shift += 1
    return n


def bits_to_labels(bits: Any) -> np.ndarray:
    """Rows of bits (least significant first, as the models write them) -> integers."""
    b = np.asarray(bits, dtype=np.int64)
    return (b << np.arange(b.shape[-1], dtype=np.int64)).sum(axis=-1)


def labels_to_bits(labels: Any, bits_per_symbol: int) -> np.ndarray:
    """Integers -> rows of bits (uint8, least significant first)."""
    n = np.asarray(labels, dtype=np.int64)
    return ((n[..., None] >> np.arange(bits_per_symbol)) & 1).astype(np.uint8)


def _pair(sent: Any, received: Any) -> Tuple[np.ndarray, np.ndarray]:
    a, b = np.asarray(sent), np.asarray(received)
    if a.shape != b.shape:
        raise ValueError(f"sent and received differ in shape: {a.shape} and {b.shape}")
    return a, b


def bit_errors(sent: Any, received: Any) -> int:
    """Bits that differ. Two-dimensional arrays are bits shaped (symbols, bits per symbol);
    one-dimensional ones are integer labels, compared bit by bit."""
    a, b = _pair(sent, received)
    if a.ndim == 2:
        return int(np.count_nonzero(a != b))
    x = np.bitwise_xor(a.astype(np.int64), b.astype(np.int64)).astype(np.uint64)
    count = 0
    while np.any(x):
        count += int(np.count_nonzero(x & 1))
        x = x >> 1
    return count


def symbol_errors(sent: Any, received: Any) -> int:
    """Symbols that differ: labels, or rows of bits."""
    a, b = _pair(sent, received)
    if a.ndim == 2:
        return int(np.count_nonzero(np.any(a != b, axis=1)))
    return int(np.count_nonzero(a != b))
