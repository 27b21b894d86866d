"""The other end of the detectors: their ideal points and labels, exactly as the models decide
them, natural <-> Gray conversion, and bit and symbol error counting.

    from ternwick import symbols
    points, labels = symbols.psk_constellation(8)      # point 0 at pi/8, natural labels
    tx = symbols.qam_modulate(bits, 16)                 # bits shaped (n, 4), as qamdem writes
    errors = symbols.bit_errors(bits, lib.qamdem(tx + noise, M=16))

A test round-trips every label of every order through the library (points -> model -> labels),
so these conventions are the models' own:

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

import math
from typing import Any, Tuple

import numpy as np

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
    "gray_encode",
    "gray_decode",
    "bits_to_labels",
    "labels_to_bits",
    "bit_errors",
    "symbol_errors",
]

PI = 3.141592653589793


def _int32(value: float) -> int:
    # The models truncate toward zero to a 32-bit integer.
    v = math.trunc(float(value))
    if not -(2**31) <= v < 2**31:
        raise ValueError(f"{value!r} is outside the 32-bit integer range")
    return v


# -- pskdem -----------------------------------------------------------------------------------


def psk_constellation(M: float) -> Tuple[np.ndarray, np.ndarray]:
    """pskdem's points (complex128) and their labels (int64, the natural index) for size M."""
    m = _int32(M)
    if m == 2:
        points = np.array([1 + 0j, -1 + 0j])
    else:
        angles = [((i + 0.5) * (PI * 2.0)) / m for i in range(max(m, 0))]
        points = np.array([complex(math.cos(a), math.sin(a)) for a in angles], dtype=complex)
    return points, np.arange(points.size, dtype=np.int64)


def psk_modulate(labels: Any, M: float) -> np.ndarray:
    """The pskdem points of the given labels."""
    points, _ = psk_constellation(M)
    return points[np.asarray(labels, dtype=np.int64)]


# -- qamdem -----------------------------------------------------------------------------------


def qam_sizes(M: float) -> Tuple[int, int]:
    """(bits per symbol, levels per axis) that qamdem derives from M at reset."""
    m = _int32(M)
    if m <= 1:
        return 0, 1
    bits, b = 0, 1
    while b < m:
        b, bits = 2 * b, bits + 1
    levels = 2
    while levels * levels < m:
        levels *= 2
    return bits, levels


def _qam_bit_sources(bits: int) -> list:
    # Per output bit k: (axis, bit of that axis's level number); axis 0 = column u, 1 = row v.
    # The model starts on u, switches to v at k = bits // 2 (except at k = 0) and shifts.
    sources, axis, shift = [], 0, 0
    for k in range(bits):
        if k == 0:
            axis, shift = 0, 0
        elif k == bits // 2:
            axis, shift = 1, 0
        sources.append((axis, shift))
        shift += 1
    return sources


def qam_constellation(M: float) -> Tuple[np.ndarray, np.ndarray]:
    """Every point of qamdem's grid for size M (complex128, column by column) and the bits the
    model writes for it (uint8, shaped (points, bits per symbol)). Where the grid holds more
    points than M (M = 8: 16 points, 3 bits), several points share a label."""
    bits, levels = qam_sizes(M)
    u, v = np.divmod(np.arange(levels * levels), levels)
    points = (2 * u - levels + 1) + 1j * (2 * v - levels + 1)
    out = np.empty((points.size, bits), dtype=np.uint8)
    for k, (axis, shift) in enumerate(_qam_bit_sources(bits)):
        out[:, k] = ((u if axis == 0 else v) >> shift) & 1
    return points.astype(np.complex128), out


def qam_modulate(bits: Any, M: float) -> np.ndarray:
    """The qamdem grid point that carries each row of bits (shaped (n, bits per symbol), in
    the order the model writes them)."""
    n_bits, levels = qam_sizes(M)
    b = np.asarray(bits, dtype=np.int64)
    if b.ndim != 2 or b.shape[1] != n_bits:
        raise ValueError(f"qam_modulate: M = {M} needs bits shaped (n, {n_bits})")
    u = np.zeros(b.shape[0], np.int64)
    v = np.zeros(b.shape[0], np.int64)
    for k, (axis, shift) in enumerate(_qam_bit_sources(n_bits)):
        if axis == 0:
            u |= b[:, k] << shift
        else:
            v |= b[:, k] << shift
    return ((2 * u - levels + 1) + 1j * (2 * v - levels + 1)).astype(np.complex128)


# -- edgedem ----------------------------------------------------------------------------------

# Symbol number of the point at l * pi/4; neighbours differ in one bit.
EDGE_NUMBERS = np.array([7, 3, 2, 0, 1, 5, 4, 6], dtype=np.int64)
# Rotation added per symbol after reset.
EDGE_DELTA = (PI * 3.0) * 0.125


def edge_constellation() -> Tuple[np.ndarray, np.ndarray]:
    """edgedem's eight points before rotation (complex128, point l at l * pi/4) and the bits
    it writes for each (uint8, shaped (8, 3), bit 0 first)."""
    points = np.array([complex(math.cos(l * PI / 4), math.sin(l * PI / 4)) for l in range(8)])
    return points, labels_to_bits(EDGE_NUMBERS, 3)


def edge_rotation(n: int, offset: float = 0.0, delta: float = EDGE_DELTA) -> np.ndarray:
    """The rotation edgedem removes from symbols 0 .. n-1: theta_0 = offset (M_PHASE_OFFSET,
    0 after reset), then theta_{k+1} = theta_k + delta (M_DELTA), added up one by one as the
    model does."""
    steps = np.full(int(n), float(delta))
    steps[:1] = float(offset)
    return np.add.accumulate(steps) if n else steps


def edge_modulate(bits: Any, offset: float = 0.0, delta: float = EDGE_DELTA) -> np.ndarray:
    """The edgedem symbols (I + jQ) that carry each row of bits (shaped (n, 3), bit 0 first),
    rotated per symbol as the model expects."""
    b = np.asarray(bits, dtype=np.int64)
    if b.ndim != 2 or b.shape[1] != 3:
        raise ValueError("edge_modulate: needs bits shaped (n, 3)")
    number = bits_to_labels(b)
    where = np.argsort(EDGE_NUMBERS)[number]  # the point l carrying each number
    theta = edge_rotation(b.shape[0], offset, delta)
    return np.exp(1j * (where * (PI / 4) + theta))


# -- dqpskdem ---------------------------------------------------------------------------------

# Phase step of each dqpskdem label.
DQPSK_STEPS = np.array([PI / 4, 3 * PI / 4, -PI / 4, -3 * PI / 4])


def dqpsk_modulate(labels: Any, start_phase: float = PI / 4) -> np.ndarray:
    """Unit symbols whose phase steps carry the labels; the phase before the first symbol is
    start_phase (pi/4 matches dqpskdem's reference after reset)."""
    steps = DQPSK_STEPS[np.asarray(labels, dtype=np.int64)]
    return np.exp(1j * (start_phase + np.cumsum(steps)))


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
