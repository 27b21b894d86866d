"""The conventions table of the index page, checked against the library: label order and start
point, bit order, what edgedem's soft values equal, and what the soft demappers' values are."""

import warnings

import numpy as np
import pytest

from ternwick import symbols as sy

EDGE_NUMBERS = [7, 3, 2, 0, 1, 5, 4, 6]  # symbol number of the point at l·π/4
SEED = 20261223


def test_pskdem_point_i_sits_at_i_plus_half_a_step_counter_clockwise(lib):
    for m in [2] + list(range(3, 33)) + [64, 128]:
        i = np.arange(m)
        a = np.where(m == 2, np.pi * i, (i + 0.5) * 2 * np.pi / m)
        with lib.model("pskdem", M=m) as model:
            got = model.run(np.cos(a), np.sin(a))
        assert got.tolist() == i.tolist(), f"M = {m}"


@pytest.mark.parametrize("m", [2, 4, 8, 16, 32, 64, 256])
def test_qamdem_writes_column_bits_then_row_bits_least_significant_first(lib, m):
    n = int(np.ceil(np.log2(m)))
    levels = 1 << int(np.ceil(np.log2(m) / 2)) if m > 2 else 2
    u, v = np.meshgrid(np.arange(levels), np.arange(levels), indexing="ij")
    u, v = u.ravel(), v.ravel()
    with lib.model("qamdem", M=m) as model:
        bits = model.run(2.0 * u - levels + 1, 2.0 * v - levels + 1).reshape(len(u), n)
    low, high = n // 2 if n > 1 else 1, n - n // 2 if n > 1 else 0
    expected = np.hstack([(u[:, None] >> np.arange(low)) & 1, (v[:, None] >> np.arange(high)) & 1])
    assert (bits == expected).all()
    if m == 16:  # the index page's energy of the unnormalised grid
        assert np.mean((2.0 * u - 3) ** 2 + (2.0 * v - 3) ** 2) == 2 * (m - 1) / 3


def test_dqpskdem_steps_map_to_their_numbers_after_the_reset_reference(lib):
    steps = {0.25: 0, 0.75: 1, -0.25: 2, -0.75: 3}
    for step, number in steps.items():
        # The reset reference is e^{jπ/4}: the first symbol steps from there.
        a = np.pi / 4 + step * np.pi
        with lib.model("dqpskdem") as model:
            assert model.run(np.array([np.cos(a)]), np.array([np.sin(a)])).tolist() == [number]


def edge_symbols(rng, count, amplitude, n0):
    l = rng.integers(0, 8, count)
    # The rotation the model removes, summed as the model sums it (n·3π/8 rounds otherwise).
    theta = np.empty(count)
    step, t = (np.pi * 3.0) * 0.125, 0.0
    for n in range(count):
        theta[n], t = t, t + step
    noise = rng.normal(0, np.sqrt(n0 / 2), (2, count))
    y = amplitude * np.exp(1j * (l * np.pi / 4 + theta)) + noise[0] + 1j * noise[1]
    return y, theta


def llr(y, points, bits, n0):
    """ln P(b=1|y) / P(b=0|y) for each symbol y[k] and bit b, the points equally likely in
    complex Gaussian noise of E|w|² = n0; points shaped (points,) or (symbols, points), bits
    (points, bits)."""
    metric = -np.abs(y[:, None] - np.atleast_2d(points)) ** 2 / n0
    out = np.empty((len(y), bits.shape[1]))
    for b in range(bits.shape[1]):
        one = np.logaddexp.reduce(np.where(bits[:, b] == 1, metric, -np.inf), axis=1)
        zero = np.logaddexp.reduce(np.where(bits[:, b] == 0, metric, -np.inf), axis=1)
        out[:, b] = one - zero
    return out


def exact_llr(y, theta, amplitude, n0):
    """The LLR of equally likely points amplitude·e^{j(lπ/4 + θ)}, bit b of the symbol number
    of point l."""
    points = amplitude * np.exp(1j * (np.arange(8)[None, :] * np.pi / 4 + theta[:, None]))
    bits = (np.array(EDGE_NUMBERS)[:, None] >> np.arange(3)) & 1  # [point, bit]
    return llr(y, points, bits, n0)


def soft_values(lib, y):
    with lib.model("edgedem", DECISION=1) as model:
        out = model.run(y.real.astype(complex), y.imag.astype(complex)).real
    return out.reshape(len(y), 3)


@pytest.mark.parametrize("es, n0", [(1.0, 2.0), (1.0, 0.5), (1.0, 0.1), (4.0, 1.0), (0.25, 3.0)])
def test_edgedem_soft_values_scaled_by_2_sqrt_es_over_n0_are_the_exact_llr(lib, es, n0):
    rng = np.random.default_rng([SEED, int(es * 100), int(n0 * 100)])
    amplitude = np.sqrt(es)
    y, theta = edge_symbols(rng, 2000, amplitude, n0)
    got = soft_values(lib, y * (2 * amplitude / n0))
    want = exact_llr(y, theta, amplitude, n0)
    assert np.allclose(got, want, rtol=1e-9, atol=1e-9), f"seed [{SEED}, ...], Es {es}, N0 {n0}"


def test_edgedem_unscaled_soft_values_are_the_llr_at_n0_2_only(lib):
    rng = np.random.default_rng(SEED)
    y, theta = edge_symbols(rng, 500, 1.0, 2.0)
    got = soft_values(lib, y)
    assert np.allclose(got, exact_llr(y, theta, 1.0, 2.0), rtol=1e-9, atol=1e-9)
    assert not np.allclose(got, exact_llr(y, theta, 1.0, 1.0), rtol=1e-3)
    # Positive for a likely 1: the sign agrees with the hard bits of the same symbols.
    with lib.model("edgedem") as model:
        hard = model.run(y.real.astype(complex), y.imag.astype(complex)).real.reshape(-1, 3)
    assert ((got > 0) == (hard == 1)).all()


def twin(lib, model, parameters):
    """The hard twin's points and the bits it decides for each (rows: points, bit 0 first)."""
    if model == "pskllr":
        points = sy.psk_constellation(parameters["M"])[0]
        index = lib.pskdem(points, M=parameters["M"])
        return points, (index[:, None] >> np.arange(int(np.ceil(np.log2(parameters["M"]))))) & 1
    if model == "qamllr":
        points = sy.qam_constellation(parameters["M"])[0]
        return points, lib.qamdem(points, M=parameters["M"])
    points = sy.edge_constellation()[0]
    return points, lib.edgedem(points, M_DELTA=0.0)


# The soft demappers' rows: the twin's points and labels (MAPPING 0), N0 = E|w|² per complex
# symbol with Es the energy of the points the input is on (qamllr's grid, or 1 with UNIT 1), and
# SIGN -1 the exact negation.
@pytest.mark.parametrize("model, parameters", [
    ("pskllr", dict(M=8)), ("pskllr", dict(M=5)), ("qamllr", dict(M=16)),
    ("qamllr", dict(M=64, UNIT=1)), ("qamllr", dict(M=8)), ("edgellr", dict(M_DELTA=0.0)),
])
def test_soft_demappers_give_the_llr_of_their_twins_points(lib, user_lib, model, parameters):
    points, bits = twin(lib, model, parameters)
    if parameters.get("UNIT") == 1:
        points = points / np.sqrt(np.mean(np.abs(points) ** 2))
    es = np.mean(np.abs(points) ** 2)
    rng = np.random.default_rng([SEED, len(points)])
    for esn0_db in (-3, 6, 20):
        n0 = es * 10 ** (-esn0_db / 10)
        noise = rng.normal(0, np.sqrt(n0 / 2), (2, 400))
        y = points[rng.integers(0, len(points), 400)] + noise[0] + 1j * noise[1]
        got = getattr(user_lib, model)(y, N0=n0, **parameters)
        want = llr(y, points, bits, n0)
        assert np.allclose(got, want, rtol=1e-9, atol=1e-9), (model, parameters, esn0_db)
        negated = getattr(user_lib, model)(y, N0=n0, SIGN=-1, **parameters)
        assert (negated == -got).all(), (model, parameters, esn0_db)


def test_angle_parameters_are_radians(lib):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        cases = [
            ("amdem", dict(PHAS=90), np.cos(90)),
            ("envelope", dict(PHAS=90, TYPE=2), abs(np.cos(90))),
            ("pmdem", dict(PHAS=1), -np.degrees(1)),
        ]
        for name, parameters, want in cases:
            with lib.model(name, **parameters) as model:
                assert model.run(np.array([1 + 0j])).real[0] == pytest.approx(want, abs=1e-12), name
        with lib.model("iqdem", P=2) as model:
            i, q = model.run(np.array([1 + 0j]))
        assert (i[0], q[0]) == pytest.approx((np.cos(2), np.sin(2)), abs=1e-15)
