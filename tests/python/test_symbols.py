"""The symbol-level calls and ternwick.symbols against the library: every label of every order
goes points -> model -> labels, so the helpers can never disagree with the models."""

import numpy as np
import pytest

import ternwick
from ternwick import symbols as sy


@pytest.mark.parametrize("M", range(2, 129))
def test_every_psk_label_round_trips(lib, M):
    points, labels = sy.psk_constellation(M)
    got = lib.pskdem(points, M=M)
    assert got.dtype == np.int64
    assert got.tolist() == labels.tolist()
    assert lib.pskdem(sy.psk_modulate(labels[::-1], M), M=M).tolist() == labels[::-1].tolist()


QAM_ORDERS = list(range(1, 257)) + [2**k for k in range(9, 17)] + [2**k + 1 for k in range(9, 15)]


@pytest.mark.parametrize("M", QAM_ORDERS)
def test_every_qam_point_decides_its_own_bits(lib, M):
    points, bits = sy.qam_constellation(M)
    got = lib.qamdem(points, M=M)
    assert got.dtype == np.uint8 and got.shape == bits.shape == (points.size, sy.qam_sizes(M)[0])
    assert np.array_equal(got, bits)
    if bits.shape[1]:
        assert np.array_equal(lib.qamdem(sy.qam_modulate(bits, M), M=M), bits)


def test_every_edge_label_round_trips_at_every_rotation(lib):
    # Each of the eight labels at each of the sixteen rotations 3pi/8 * k takes 128 symbols.
    numbers = np.repeat(np.arange(8), 16)
    bits = sy.labels_to_bits(numbers, 3)
    z = sy.edge_modulate(bits)
    hard = lib.edgedem(z)
    assert hard.dtype == np.uint8 and hard.shape == (128, 3)
    assert np.array_equal(hard, bits)
    soft = lib.edgedem(z, soft=True)
    assert soft.dtype == np.float64 and soft.shape == (128, 3)
    assert np.array_equal((soft > 0).astype(np.uint8), bits)  # positive favours 1
    assert np.array_equal(lib.edgedem(z, DECISION=1), soft)  # the model's own switch
    points, point_bits = sy.edge_constellation()
    assert np.array_equal(lib.edgedem(points * np.exp(1j * sy.edge_rotation(8))), point_bits)


def test_every_dqpsk_step_round_trips_after_every_step(lib):
    labels = np.array([a for a in range(4) for b in range(4) for a in (a, b)])
    got = lib.dqpskdem(sy.dqpsk_modulate(labels))
    assert got.dtype == np.int64 and got.tolist() == labels.tolist()


def test_edge_rotation_is_added_up_as_the_model_does():
    theta = sy.edge_rotation(4, offset=0.5, delta=0.1)
    assert theta.tolist() == [0.5, 0.5 + 0.1, (0.5 + 0.1) + 0.1, ((0.5 + 0.1) + 0.1) + 0.1]
    assert sy.edge_rotation(0).size == 0


def test_analog_calls_answer_real_arrays(lib):
    z = np.array([1 + 2j, -3 + 0.5j])
    for name in ("amdem", "envelope", "pmdem"):
        y = getattr(lib, name)(z)
        assert y.dtype == np.float64 and y.flags.c_contiguous
        assert np.array_equal(y, lib.model(name).run(z).real)
    assert lib.amdem(z, TYPE=2).tolist() == [2.0, 0.5]
    i, q = lib.iqdem(z)
    assert (i.tolist(), q.tolist()) == ([1.0, -3.0], [2.0, 0.5])
    # fmdem's call defaults SEN to 1: cycles per unit of time.
    f = lib.fmdem(np.exp(2j * np.pi * 0.125 * np.arange(4)))
    assert np.allclose(f[1:], 0.125)
    product = lib.cmult(z, z, carrier=(1.0, 2.0), time_step=0.01)
    assert product.dtype == np.complex128


GRAY = [(0, 0), (1, 1), (2, 3), (3, 2), (4, 6), (5, 7), (6, 5), (7, 4), (255, 128), (2**40, 3 * 2**39)]


def test_gray_codes_and_error_counts():
    natural, gray = np.array(GRAY).T
    assert sy.gray_encode(natural).tolist() == gray.tolist()
    assert sy.gray_decode(gray).tolist() == natural.tolist()
    all16 = np.arange(1 << 16)
    assert np.array_equal(sy.gray_decode(sy.gray_encode(all16)), all16)
    # Neighbouring Gray codes differ in one bit.
    assert sy.bit_errors(sy.gray_encode(all16[:-1]), sy.gray_encode(all16[1:])) == all16.size - 1
    sent = np.array([[0, 1, 1], [1, 1, 1], [0, 0, 0]], dtype=np.uint8)
    got = np.array([[0, 1, 0], [1, 1, 1], [1, 1, 0]], dtype=np.uint8)
    assert (sy.bit_errors(sent, got), sy.symbol_errors(sent, got)) == (3, 2)
    assert (sy.bit_errors([7, 0, 5], [0, 0, 4]), sy.symbol_errors([7, 0, 5], [0, 0, 4])) == (4, 2)
    assert sy.bits_to_labels(sent).tolist() == [6, 7, 0]
    with pytest.raises(ValueError, match="differ in shape"):
        sy.bit_errors(sent, got[:2])


BAD_SYMBOLS = [
    ("two dimensions", lambda lib: lib.pskdem(np.ones((2, 2))), ValueError, "one-dimensional"),
    ("text", lambda lib: lib.qamdem(np.array(["a"])), TypeError, "needs numbers"),
    ("qam bits of another width", lambda lib: sy.qam_modulate(np.ones((2, 3)), 16), ValueError,
     r"needs bits shaped \(n, 4\)"),
    ("edge bits of another width", lambda lib: sy.edge_modulate(np.ones((2, 2))), ValueError,
     r"\(n, 3\)"),
    ("psk size beyond 32 bits", lambda lib: sy.psk_constellation(2**31), ValueError, "32-bit"),
]


@pytest.mark.parametrize("what, call, error, text", BAD_SYMBOLS, ids=[c[0] for c in BAD_SYMBOLS])
def test_bad_symbol_input_raises(lib, what, call, error, text):
    with pytest.raises(error, match=text):
        call(lib)


def test_an_error_rate_through_the_symbol_calls(lib):
    rng = np.random.default_rng(5)
    bits = rng.integers(0, 2, (4000, 4), dtype=np.uint8)
    tx = sy.qam_modulate(bits, 16)
    rx = tx + rng.normal(0, 0.5, tx.size) + 1j * rng.normal(0, 0.5, tx.size)
    got = lib.qamdem(rx, M=16)
    errors = sy.bit_errors(bits, got)
    assert 0 < errors < 0.05 * bits.size
    assert sy.symbol_errors(bits, got) <= errors
