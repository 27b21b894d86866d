#!/usr/bin/env python3
"""Writes ziggurat_tables.h: the 256 layers of the ziggurat under exp(-x^2/2), computed with
mpmath at 60 digits and rounded once to double. The tables are part of what generator 2 draws:
a table written again must come out the same, byte for byte (tests/sweep checks it).

    /usr/bin/python3 host/sweep/ziggurat_tables.py > host/sweep/ziggurat_tables.h
"""

import mpmath as mp

mp.mp.dps = 60
LAYERS = 256


def f(x):
    return mp.exp(-x * x / 2)


def f_inverse(y):
    return mp.sqrt(-2 * mp.log(y))


def area(r):
    # Every layer's area: the base's rectangle up to r and the tail beyond it.
    return r * f(r) + mp.sqrt(mp.pi / 2) * mp.erfc(r / mp.sqrt(2))


def edges(r):
    v = area(r)
    x = [v / f(r), r]
    for _ in range(2, LAYERS):
        y = f(x[-1]) + v / x[-1]
        if y >= 1:
            return x, y
        x.append(f_inverse(y))
    return x, f(x[-1]) + v / x[-1]


def closing(r):
    # Zero when the top layer ends exactly at the peak f(0) = 1.
    return edges(r)[1] - 1


def main():
    r = mp.findroot(closing, mp.mpf("3.6541528853610088"))
    x, _ = edges(r)
    x.append(mp.mpf(0))
    assert len(x) == LAYERS + 1
    print("// Written by ziggurat_tables.py: never edit by hand (generator 2 draws through them).")
    print("#pragma once\n\n#include <cstdint>\n\nnamespace ternwick::sweep::ziggurat {\n")
    print(f"constexpr int layers = {LAYERS};")
    print(f"// The base layer's rectangle ends, and its tail starts, at r.")
    print(f"constexpr double r = {float(r).hex()};")
    print("// Layer i: x = j * width[i] for a 53-bit j; j < inner[i] lies under the layer above")
    print("// (floor of 2^53 edge[i + 1] / edge[i]); height[i] = exp(-edge[i]^2 / 2).")
    widths = [float(mp.ldexp(x[i], -53)) for i in range(LAYERS)]
    inner = [int(mp.floor(mp.ldexp(x[i + 1] / x[i], 53))) for i in range(LAYERS)]
    heights = [float(f(x[i])) for i in range(LAYERS + 1)]
    heights[0] = 0.0  # the base layer has no wedge: beyond r is the tail
    print("// clang-format off")
    for name, kind, values, text in (
            ("width", "double", widths, float.hex),
            ("inner", "std::uint64_t", inner, lambda v: f"{v}ull"),
            ("height", "double", heights, float.hex)):
        print(f"constexpr {kind} {name}[{len(values)}] = {{")
        for start in range(0, len(values), 4):
            print("    " + ", ".join(text(v) for v in values[start:start + 4]) + ",")
        print("};")
    print("// clang-format on")
    print("\n}  // namespace ternwick::sweep::ziggurat")


if __name__ == "__main__":
    main()
