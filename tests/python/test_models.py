"""Models end to end through the Python front end, with the values the C++ tests expect."""

import math
import threading

import numpy as np
import pytest

import ternwick

NAN = float("nan")


def same(got, expected):
    """Exact equality, NaN equal to NaN."""
    got, expected = np.asarray(got), np.asarray(expected)
    assert got.shape == expected.shape
    assert np.array_equal(got, expected, equal_nan=True), (got, expected)


AMDEM_CASES = [
    # SEN, PHAS, TYPE, input, expected
    (1, 0, 1, 1 + 0j, 1),
    (1, 0, 2, 1 + 0j, 0),
    (1, 0, 1, 1j, 0),
    (1, 0, 2, 1j, 1),
    (-2, 0, 1, 3 + 4j, -6),
    (1, 1.5707963267948966, 1, 1j, 1),
    (1, 0, 2.9, 5 + 7j, 7),
    (1, 0, NAN, 5 + 7j, 5),
]


@pytest.mark.filterwarnings("ignore::ternwick.RangeWarning")
@pytest.mark.parametrize("sen, phas, type_, z, expected", AMDEM_CASES)
def test_amdem_cases(lib, sen, phas, type_, z, expected):
    m = lib.model("amdem", SEN=sen, PHAS=phas, TYPE=type_)
    y = m.run(np.array([z, z]))
    assert y.dtype == np.complex128
    same(y, [expected + 0j] * 2)


def test_amdem_whole_array_matches_its_formula(lib):
    rng = np.random.default_rng(1)
    z = rng.normal(size=1000) + 1j * rng.normal(size=1000)
    y = lib.model("amdem", SEN=2.5, PHAS=0.3).run(z)
    s, c = math.sin(0.3), math.cos(0.3)
    same(y, [(c * v.real + s * v.imag) * 2.5 + 0j for v in z])


def test_iqdem_gives_a_tuple_of_real_outputs(lib):
    p, phiq = 0.4, -0.3
    i, q = lib.model("iqdem", S=2, P=p, PHIQ=phiq).run(np.array([1.5 - 0.5j, NAN + 1j]))
    assert i.dtype == q.dtype == np.float64
    same(i, [(math.cos(p) * 1.5 - math.sin(p + phiq) * -0.5) * 2, NAN])
    same(q, [(math.cos(p + phiq) * -0.5 + math.sin(p) * 1.5) * 2, NAN])


def test_fmdem_uses_the_time_step_and_continues_its_stream(lib, need):
    need("fmdem")
    m = lib.model("fmdem", SEN=1, time_step=0.5)
    # The first sample after reset is differenced against phase 0.
    same(m.run(np.array([1j])), [((1 / 6.28318530717959) * (math.pi / 2)) / 0.5 + 0j])
    rng = np.random.default_rng(2)
    z = np.exp(1j * np.cumsum(rng.uniform(-1, 1, 500)))
    m.reset()
    whole = m.run(z)
    m.reset()
    parts = np.concatenate([m.run(z[:123]), m.run(z[123:])])
    same(parts, whole)


PSK_CASES = [
    # M, (I, Q), decided index
    (2, (0.3, -5), 0),
    (2, (-0.1, 7), 1),
    (2, (0, 0), 0),
    (4, (-1, 1), 1),
    (4, (1, -1), 3),
    (8, (1, 0.1), 0),
    (8, (1, -0.1), 7),
    (8, (0.1, 1), 1),
    (8, (-0.1, 1), 2),
    (8, (NAN, 1), 0),
]


@pytest.mark.parametrize("M, symbol, expected", PSK_CASES)
def test_pskdem_cases(lib, need, M, symbol, expected):
    need("pskdem")
    y = lib.model("pskdem", M=M).run(np.array([symbol[0]]), np.array([symbol[1]]))
    assert y.dtype == np.float64
    same(y, [expected])


QAM_CASES = [
    # M, symbols, bits written, in order
    (4, [(0.9, -1.2), (-1, 1), (0, 0)], [1, 0, 0, 1, 0, 0]),
    (16, [(3, -1)], [1, 1, 1, 0]),
    (8, [(3, 3), (1, 3)], [1, 1, 1, 0, 1, 1]),
    (2, [(0.5, 0), (-0.5, 0), (0, 0)], [1, 0, 0]),
    (1, [(1, 1), (2, 2)], []),
]


@pytest.mark.parametrize("M, symbols, bits", QAM_CASES)
def test_qamdem_writes_its_bits_per_symbol(lib, need, M, symbols, bits):
    need("qamdem")
    m = lib.model("qamdem", M=M)
    i, q = np.array(symbols, dtype=float).T.reshape(2, -1)
    same(m.run(i, q), np.array(bits, dtype=float))
    assert m.output_samples_per_input == len(bits) // len(symbols)


def test_qamdem_noisy_16qam_matches_a_plain_decision(lib, need):
    need("qamdem")
    rng = np.random.default_rng(3)
    u, v = rng.integers(0, 4, 5000), rng.integers(0, 4, 5000)
    i = 2 * u - 3 + rng.normal(0, 0.4, u.size)
    q = 2 * v - 3 + rng.normal(0, 0.4, v.size)
    bits = lib.model("qamdem", M=16).run(i, q).reshape(-1, 4).astype(int)
    got_u, got_v = bits[:, 0] + 2 * bits[:, 1], bits[:, 2] + 2 * bits[:, 3]
    # Nearest odd level on each axis (no ties with continuous noise).
    same(got_u, np.clip(np.floor((i + 4) / 2), 0, 3).astype(int))
    same(got_v, np.clip(np.floor((q + 4) / 2), 0, 3).astype(int))
    errors = np.count_nonzero((got_u != u) | (got_v != v))
    assert 0 < errors < 0.05 * u.size


def test_models_lists_names_and_port_kinds(lib):
    infos = {info.name: info for info in lib.models()}
    assert list(infos) == lib.model_names()
    assert infos["amdem"] == ternwick.ModelInfo("amdem", ("complex",), ("complex",))
    assert infos["iqdem"].outputs == ("real", "real")
    if "pskdem" in infos:
        assert infos["pskdem"].inputs == ("real", "real")


def test_inputs_convert_from_lists_and_integers(lib):
    m = lib.model("iqdem")
    i, q = m.run([3 - 4j, 1j])
    same(i, [3.0, 0.0])
    same(q, [-4.0, 1.0])
    assert m.run(np.array([], dtype=complex))[0].shape == (0,)


def test_models_on_many_threads_give_the_single_thread_results(lib):
    z = np.exp(1j * np.linspace(0, 40, 20000))
    expected = lib.model("amdem", PHAS=0.7, TYPE=2).run(z)
    results = [None] * 8

    def work(k):
        results[k] = lib.model("amdem", PHAS=0.7, TYPE=2).run(z)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        same(r, expected)


def test_the_soft_demappers_are_found_by_name_beside_the_main_library(lib):
    # Library() opens the libraries shipped beside the main one ($TERNWICK_LIBRARY's here);
    # Library(path) opens that file alone.
    values = lib.qamllr(np.array([3 - 1j, 0.1 + 0.2j]), M=16, N0=0.1)
    assert values.dtype == np.float64 and values.shape == (2, 4)
    assert list(np.signbit(values[0])) == [False, False, False, True]  # qamdem's bits 1 1 1 0
    assert "qamllr" in lib.model_names() and lib.model("pskllr", M=8).name == "pskllr"
    with pytest.raises(ternwick.UnknownModelError, match="unknown model|no model"):
        ternwick.Library(lib.path).model("qamllr")
