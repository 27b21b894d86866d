#!/usr/bin/python3
"""Writes the parts of the model pages that come from the library itself.

    docs/generate.py [--tool PATH] [--check]

Between the markers

    <!-- generated: ports MODEL -->         port kinds and resistances  } ternwick-host info
    <!-- generated: parameters MODEL -->    the parameter table         } --format markdown
    <!-- generated: labels MODEL -->        the detector's label table, decided by the model
    <!-- end generated -->

of each page under docs/, and docs/figures/*.png: constellations whose shaded regions and
labels are what the model decides on a grid of inputs, and for the soft demappers the value of
each bit over the plane with the line where the hard twin's decision of that bit changes. The
library is the built one ($TERNWICK_LIBRARY, else build/lib; the soft demappers are the library
beside it); the tool is build/bin/ternwick-host unless --tool (or $TERNWICK_TOOL) says.
With --check nothing is written: the exit code is 1 when a page or figure differs from what a
fresh run gives, and each difference is named. docs/figures/drawn.json records a digest of what
each figure draws and the renderer that drew it: under another matplotlib or FreeType the PNG
bytes may differ while the drawing is the same, and the check then compares the digests.
"""

import argparse
import hashlib
import io
import json
import math
import os
import re
import subprocess
import sys
from pathlib import Path

DOCS = Path(__file__).resolve().parent
ROOT = DOCS.parent
sys.path.insert(0, str(ROOT / "python"))

import numpy as np  # noqa: E402

import ternwick  # noqa: E402
from ternwick import symbols as sy  # noqa: E402

MARKER = re.compile(
    r"(<!-- generated: (?P<kind>\w+) (?P<arg>[\w-]+) -->\n)(?P<body>.*?)(<!-- end generated -->)",
    re.S,
)


# ---- what the models decide -------------------------------------------------------------


def decide(lib, model, i, q):
    """The decision of a fresh model (after its reset) for each symbol (i[k], q[k]), every
    symbol taken as the first after the reset: the detectors that carry state get it put back
    between symbols (edgedem's rotation held at 0, dqpskdem given a reference symbol 1 before
    each one)."""
    i = np.asarray(i, float)
    q = np.asarray(q, float)
    name, _, size = model.partition(":")
    if name == "pskdem":
        with lib.model("pskdem", M=int(size)) as m:
            return m.run(i, q).astype(int)
    if name == "qamdem":
        with lib.model("qamdem", M=int(size)) as m:
            bits = m.run(i, q).reshape(len(i), -1).astype(int)
        return bits
    if name == "edgedem":
        with lib.model("edgedem") as m:
            m.reset()
            m.set(M_DELTA=0.0)  # every symbol de-rotated by the θ = 0 of the first one
            bits = m.run(i.astype(complex), q.astype(complex)).real.reshape(len(i), 3)
        return bits.astype(int)
    if name == "dqpskdem":
        ii = np.empty(2 * len(i))
        qq = np.empty(2 * len(i))
        ii[0::2], qq[0::2] = 1.0, 0.0  # the previous symbol: 1
        ii[1::2], qq[1::2] = i, q
        with lib.model("dqpskdem") as m:
            return m.run(ii, qq)[1::2].astype(int)
    raise ValueError(model)


def label_numbers(model, decisions):
    """One integer per symbol: the index written, or the bits read as a number, first bit
    written as the least significant."""
    d = np.asarray(decisions)
    if d.ndim == 1:
        return d
    return (d << np.arange(d.shape[1])).sum(axis=1)


def fraction_of_pi(numerator, denominator):
    """"0", "π/4", "3π/8", "π" ... in lowest terms."""
    if numerator == 0:
        return "0"
    g = math.gcd(numerator, denominator)
    n, d = numerator // g, denominator // g
    return ("π" if n == 1 else f"{n}π") + ("" if d == 1 else f"/{d}")


def written(bits):
    return ",".join(str(int(b)) for b in bits)


# ---- label tables ------------------------------------------------------------------------


def psk_angles(size):
    """pskdem's points for M = size: their angles and how the tables name them."""
    if size == 2:
        return [0.0, math.pi], ["0", "π"]
    return (
        [(k + 0.5) * 2 * math.pi / size for k in range(size)],
        [fraction_of_pi(2 * k + 1, size) for k in range(size)],
    )


def psk_table(lib):
    rows = [
        "| M | Index written | Angle of the point | Natural binary (index) | Gray label (`i ^ (i >> 1)`) |",
        "|---|---|---|---|---|",
    ]
    for size in (2, 4, 8):
        bits = max(1, size.bit_length() - 1)
        angles, names = psk_angles(size)
        found = decide(lib, f"pskdem:{size}", np.cos(angles), np.sin(angles))
        for name, index in zip(names, found):
            rows.append(
                f"| {size} | {index} | {name} | `{index:0{bits}b}` | `{index ^ (index >> 1):0{bits}b}` |"
            )
    return "\n".join(rows) + "\n"


QAM_LEVELS = [-3, -1, 1, 3]


def qam_grid(cell):
    """A table of the 16-QAM grid, Q = 3 on top, with cell(I, Q) in each place."""
    header = "| Q \\ I | " + " | ".join(f"I = {a}" for a in QAM_LEVELS) + " |"
    rows = [header, "|---" * 5 + "|"]
    for b in reversed(QAM_LEVELS):
        rows.append(f"| Q = {b} | " + " | ".join(cell(a, b) for a in QAM_LEVELS) + " |")
    return "\n".join(rows) + "\n"


def qam_table(lib):
    return qam_grid(lambda a, b: f"`{written(decide(lib, 'qamdem:16', [a], [b])[0])}`")


def edge_table(lib):
    rows = [
        "| Point l | Angle | Symbol number | Values written (bit 0, bit 1, bit 2) | Bits as a number, bit 2 first |",
        "|---|---|---|---|---|",
    ]
    angles = [k * math.pi / 4 for k in range(8)]
    found = decide(lib, "edgedem", np.cos(angles), np.sin(angles))
    for k, bits in enumerate(found):
        number = label_numbers("edgedem", [bits])[0]
        angle = fraction_of_pi(k, 4)
        rows.append(f"| {k} | {angle} | {number} | `{written(bits)}` | `{number:03b}` |")
    return "\n".join(rows) + "\n"


def dqpsk_table(lib):
    rows = ["| Phase step Δ | Symbol number | Bits (high, low) |", "|---|---|---|"]
    for name, step in (("+π/4", 0.25), ("+3π/4", 0.75), ("−3π/4", -0.75), ("−π/4", -0.25)):
        a = step * math.pi
        number = decide(lib, "dqpskdem", [math.cos(a)], [math.sin(a)])[0]
        rows.append(f"| {name} | {number} | `{number:02b}` |")
    return "\n".join(rows) + "\n"


# ---- the soft demappers ------------------------------------------------------------------

SOFT_MODELS = ("pskllr", "qamllr", "edgellr")
SOFT_LIBRARY = "libternwick_soft.so"  # shipped beside the main library


def soft_library(lib, opened={}):
    """A library that has the soft demappers: lib itself where Library() opened the libraries
    shipped beside the main one; where $TERNWICK_LIBRARY names the main file alone, the soft
    library beside it."""
    if SOFT_MODELS[0] in lib.model_names():
        return lib
    path = Path(lib.path).resolve().with_name(SOFT_LIBRARY)
    if path not in opened:
        opened[path] = ternwick.Library(path)
    return opened[path]


def soft_values(soft, model, symbols, **parameters):
    """The soft model's values, one row per symbol, every symbol taken as the first after a
    reset (edgellr's rotation held at its start, 0)."""
    if model == "edgellr":
        parameters = {"M_DELTA": 0.0, **parameters}
    return getattr(soft, model)(np.asarray(symbols, complex), **parameters)


def carried_bits(soft, model, points, **parameters):
    """The bits each point carries as the model itself says: the signs of its max-log values
    at the point (one row per point, bit 0 first)."""
    values = soft_values(soft, model, points, METHOD=1, **parameters)
    return (~np.signbit(values)).astype(int)


def spelt(bits):
    """The values written and the number they make, bit 0 the least significant."""
    return f"`{written(bits)}` ({label_numbers(None, [bits])[0]})"


def soft_psk_table(lib):
    soft = soft_library(lib)
    rows = [
        "| M | pskdem's index | Angle of the point | `MAPPING` 0: values written (their number) | `MAPPING` 1: values written (their number) |",
        "|---|---|---|---|---|",
    ]
    for size in (4, 8):
        angles, names = psk_angles(size)
        points = np.exp(1j * np.array(angles))
        found = decide(lib, f"pskdem:{size}", points.real, points.imag)
        natural, gray = (carried_bits(soft, "pskllr", points, M=size, MAPPING=g) for g in (0, 1))
        for name, index, a, b in zip(names, found, natural, gray):
            rows.append(f"| {size} | {index} | {name} | {spelt(a)} | {spelt(b)} |")
    return "\n".join(rows) + "\n"


def soft_qam_table(lib):
    soft = soft_library(lib)

    def cell(mapping):
        return lambda a, b: f"`{written(carried_bits(soft, 'qamllr', [complex(a, b)], M=16, MAPPING=mapping)[0])}`"

    return (
        "`MAPPING` 0, qamdem's labels:\n\n"
        + qam_grid(cell(0))
        + "\n`MAPPING` 1, the Gray code of each level number:\n\n"
        + qam_grid(cell(1))
    )


def soft_edge_table(lib):
    soft = soft_library(lib)
    rows = [
        "| Point l | Angle | edgedem's number | `MAPPING` 0: values written (their number) | `MAPPING` 1: values written (their number) |",
        "|---|---|---|---|---|",
    ]
    points = np.exp(1j * np.arange(8) * math.pi / 4)
    natural, gray = (carried_bits(soft, "edgellr", points, MAPPING=g) for g in (0, 1))
    numbers = label_numbers("edgedem", decide(lib, "edgedem", points.real, points.imag))
    for k, (n, a, b) in enumerate(zip(numbers, natural, gray)):
        rows.append(f"| {k} | {fraction_of_pi(k, 4)} | {n} | {spelt(a)} | {spelt(b)} |")
    return "\n".join(rows) + "\n"


LABEL_TABLES = {
    "pskdem": psk_table,
    "qamdem": qam_table,
    "edgedem": edge_table,
    "dqpskdem": dqpsk_table,
    "pskllr": soft_psk_table,
    "qamllr": soft_qam_table,
    "edgellr": soft_edge_table,
}


def info_parts(tool, lib, model, cache={}):
    """The tool's Markdown for the model in its two parts: the port table with the line on
    output values per input, and the parameter table."""
    if model not in cache:
        command = [str(tool), "info", model, "--format", "markdown"]
        owner = soft_library(lib) if model in SOFT_MODELS else lib
        if owner is not lib:  # the tool, like lib, then knows the main library alone
            command += ["--lib", owner.path]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit(f"generate: {tool} info {model} failed: {done.stderr.strip()}")
        ports, per_input, parameters = done.stdout.split("\n\n")
        cache[model] = {"ports": ports + "\n\n" + per_input + "\n", "parameters": parameters}
    return cache[model]


# ---- figures -----------------------------------------------------------------------------

# Each figure: the model setting, the plotted window, the ring in which label positions are
# sought (None: the whole window), a title and how a label reads.
FIGURES = {
    "pskdem": ("pskdem:8", 1.6, (0.8, 1.2), "pskdem, M = 8: the index written", "index"),
    "qamdem": ("qamdem:16", 4.0, None, "qamdem, M = 16: the values written, first to last", "bits"),
    "edgedem": (
        "edgedem",
        1.6,
        (0.8, 1.2),
        "edgedem, first symbol after a reset: number and values written",
        "edge",
    ),
    "dqpskdem": (
        "dqpskdem",
        1.6,
        (0.8, 1.2),
        "dqpskdem: symbol number by the current symbol times conj(previous)",
        "index",
    ),
}
GRID = 401


def renderer():
    import matplotlib
    import matplotlib.ft2font

    return f"matplotlib {matplotlib.__version__}, FreeType {matplotlib.ft2font.__freetype_version__}"


def pyplot():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def drawing_style():
    """The settings every figure is drawn with, so that its bytes depend on what it shows."""
    import matplotlib

    style_rc = {
        "font.family": "DejaVu Sans",
        "font.size": 9,
        "figure.dpi": 100,
        "savefig.dpi": 100,
        "path.simplify": False,
        "svg.hashsalt": "ternwick",
    }
    return pyplot().style.context("default"), matplotlib.rc_context(style_rc)


def png_of(fig):
    out = io.BytesIO()
    fig.savefig(out, format="png", metadata={"Software": None})
    pyplot().close(fig)
    return out.getvalue()


def figure_png(lib, name):
    """The figure as PNG bytes, and a digest of what it draws (decisions, labels, title)."""
    plt = pyplot()
    from matplotlib.colors import ListedColormap

    model, half, ring, title, labelled = FIGURES[name]
    axis = np.linspace(-half, half, GRID)
    gi, gq = np.meshgrid(axis, axis)
    decisions = decide(lib, model, gi.ravel(), gq.ravel())
    numbers = label_numbers(model, decisions).reshape(gi.shape)
    bits_of = {}
    if decisions.ndim == 2:
        for n, row in zip(label_numbers(model, decisions), decisions):
            bits_of.setdefault(int(n), row)
    found = sorted(int(n) for n in np.unique(numbers))

    style, rc = drawing_style()
    with style, rc:
        fig, ax = plt.subplots(figsize=(5.2, 5.2))
        # Distinct hues first; past ten, the light twins of tab20.
        tab20 = plt.get_cmap("tab20").colors
        base = tab20[0::2] + tab20[1::2]
        colours = ListedColormap([base[k % len(base)] for k in range(len(found))])
        index = np.searchsorted(found, numbers)
        ax.imshow(
            index,
            origin="lower",
            extent=(-half, half, -half, half),
            cmap=colours,
            vmin=-0.5,
            vmax=len(found) - 0.5,
            interpolation="nearest",
            alpha=0.45,
        )
        radius = np.hypot(gi, gq)
        drawn = hashlib.sha256(numbers.astype("<i4").tobytes())
        drawn.update(title.encode())
        for k, n in enumerate(found):
            where = numbers == n
            if ring is not None:
                where &= (radius > ring[0]) & (radius < ring[1])
            if not where.any():
                continue
            x, y = gi[where].mean(), gq[where].mean()
            if labelled == "bits":
                text = written(bits_of[n]).replace(",", "")
            elif labelled == "edge":
                text = f"{n}: " + written(bits_of[n]).replace(",", "")
            else:
                text = str(n)
            drawn.update(f"{text}@{x:.6f},{y:.6f};".encode())
            ax.plot([x], [y], "o", color="black", markersize=3)
            ax.annotate(
                text,
                (x, y),
                xytext=(0, 6),
                textcoords="offset points",
                ha="center",
                va="bottom",
                fontsize=8,
                fontweight="bold",
            )
        if ring is not None:
            t = np.linspace(0, 2 * np.pi, 361)
            ax.plot(np.cos(t), np.sin(t), color="grey", linewidth=0.6)
        ax.axhline(0, color="grey", linewidth=0.6)
        ax.axvline(0, color="grey", linewidth=0.6)
        ax.set_xlim(-half, half)
        ax.set_ylim(-half, half)
        ax.set_aspect("equal")
        if name == "dqpskdem":
            ax.set_xlabel("Re(current · conj(previous))")
            ax.set_ylabel("Im(current · conj(previous))")
        else:
            ax.set_xlabel("I (input 0)")
            ax.set_ylabel("Q (input 1)")
        ax.set_title(title, fontsize=9)
        fig.tight_layout()
        return png_of(fig), drawn.hexdigest()


# Each soft figure: the model's parameters, its hard twin, the plotted window and what the
# title adds.
SOFT_FIGURES = {
    "pskllr": ({"M": 8, "N0": 0.25}, "pskdem:8", 1.6, ""),
    "qamllr": ({"M": 16, "N0": 1.0}, "qamdem:16", 4.0, ""),
    "edgellr": ({"N0": 0.25}, "edgedem", 1.6, ", first symbol (θ = 0)"),
}
COLOURS = 256  # the entries of the colour map: what a value's colour is drawn from


def twin_points(twin):
    """The hard twin's ideal points, as the engine lists them."""
    name, _, size = twin.partition(":")
    if name == "pskdem":
        return sy.psk_constellation(int(size))[0]
    if name == "qamdem":
        return sy.qam_constellation(int(size))[0]
    return sy.edge_constellation()[0]


def bolded(bits, k):
    """The values written, value k in bold."""
    return "".join(rf"$\mathbf{{{b}}}$" if j == k else str(b) for j, b in enumerate(bits))


def soft_figure_png(lib, name):
    """The value of each bit over the plane, one panel per bit: its colour, its zero contour
    and the line where the twin's decision of that bit changes, each point with the values
    written for it. PNG bytes, and a digest of what it draws (each pixel's colour entry and
    sign, the twin's bits, the labels and the texts)."""
    plt = pyplot()
    parameters, twin, half, note = SOFT_FIGURES[name]
    soft = soft_library(lib)
    axis = np.linspace(-half, half, GRID)
    gi, gq = np.meshgrid(axis, axis)
    values = soft_values(soft, name, gi.ravel() + 1j * gq.ravel(), **parameters)
    bits = values.shape[1]
    decisions = decide(lib, twin, gi.ravel(), gq.ravel())
    if decisions.ndim == 1:
        decisions = (decisions[:, None] >> np.arange(bits)) & 1
    points = twin_points(twin)
    labels = carried_bits(soft, name, points, **parameters)
    energy = float(np.mean(np.abs(points) ** 2))
    n0 = parameters["N0"]
    title = (
        f"{name}, M = {parameters.get('M', 8)}, N0 = {n0:g}, Es = {energy:g}: "
        f"Es/N0 = {10 * math.log10(energy / n0):.2f} dB{note}; exact values, SIGN +1"
    )
    drawn = hashlib.sha256(title.encode())
    drawn.update(decisions.astype("<i4").tobytes())

    style, rc = drawing_style()
    with style, rc:
        columns = 3 if bits == 3 else 2
        rows = -(-bits // columns)
        fig, axes = plt.subplots(
            rows, columns, figsize=(3.3 * columns, 3.75 * rows + 0.75), squeeze=False
        )
        circle = np.exp(1j * np.linspace(0, 2 * np.pi, 361))
        for k, ax in zip(range(bits), axes.ravel()):
            value = values[:, k].reshape(gi.shape)
            limit = float(np.abs(value).max())
            entry = np.clip(((value + limit) / (2 * limit) * COLOURS).astype(int), 0, COLOURS - 1)
            drawn.update(f"bit {k}, limit {limit:.6g};".encode())
            drawn.update(entry.astype("<i2").tobytes() + np.signbit(value).tobytes())
            shown = ax.imshow(
                value,
                origin="lower",
                extent=(-half, half, -half, half),
                cmap=plt.get_cmap("RdBu_r", COLOURS),
                vmin=-limit,
                vmax=limit,
                interpolation="nearest",
            )
            ax.contour(gi, gq, value, levels=[0.0], colors="black", linewidths=1.4)
            ax.contour(
                gi,
                gq,
                decisions[:, k].reshape(gi.shape),
                levels=[0.5],
                colors="gold",
                linewidths=1.4,
                linestyles=[(0, (3, 3))],
            )
            if name != "qamllr":
                ax.plot(circle.real, circle.imag, color="grey", linewidth=0.6)
            ax.plot(points.real, points.imag, "o", color="black", markersize=3)
            for p, row in zip(points, labels):
                text = bolded(row, k)
                drawn.update(f"{written(row)}@{p.real:.6f},{p.imag:.6f};".encode())
                ax.annotate(text, (p.real, p.imag), xytext=(0, 4), textcoords="offset points",
                            ha="center", va="bottom", fontsize=8)
            ax.set_xlim(-half, half)
            ax.set_ylim(-half, half)
            ax.set_aspect("equal")
            ax.set_title(f"bit {k} (value {k + 1} of {bits} written)", fontsize=9)
            ax.set_xlabel("I (input 0)")
            ax.set_ylabel("Q (input 1)")
            bar = fig.colorbar(shown, ax=ax, orientation="horizontal", fraction=0.05, pad=0.16)
            bar.set_label(f"L{k} = ln P(b{k}=1 | y) / P(b{k}=0 | y)", fontsize=8)
        for ax in axes.ravel()[bits:]:
            ax.remove()
        key = [
            plt.Line2D([], [], color="black", linewidth=1.4, label="the value is 0"),
            plt.Line2D([], [], color="gold", linewidth=1.4, linestyle=(0, (3, 3)),
                       label=f"{twin.partition(':')[0]}'s bit changes (max-log's 0)"),
            plt.Line2D([], [], color="black", marker="o", markersize=3, linestyle="none",
                       label="points, with the values written (bit 0 first)"),
        ]
        fig.suptitle(title, fontsize=9)
        fig.legend(handles=key, loc="lower center", ncol=columns, fontsize=8, frameon=False)
        key_lines = -(-len(key) // columns)
        fig.tight_layout(rect=(0, 0.3 * key_lines / fig.get_figheight(), 1, 1))
        return png_of(fig), drawn.hexdigest()


# ---- pages -------------------------------------------------------------------------------


def fill_page(text, tool, lib):
    def body(match):
        kind, arg = match["kind"], match["arg"]
        if kind in ("ports", "parameters"):
            content = info_parts(tool, lib, arg)[kind]
        elif kind == "labels":
            content = LABEL_TABLES[arg](lib)
        else:
            raise SystemExit(f"generate: unknown marker kind '{kind}'")
        # A blank line before the end marker closes the table or paragraph above it.
        return match.group(1) + content + "\n" + match.group(5)

    return MARKER.sub(body, text)


MANIFEST = DOCS / "figures" / "drawn.json"


def manifest_text(digests):
    return json.dumps({"renderer": renderer(), "figures": digests}, indent=1, sort_keys=True) + "\n"


def outputs(tool, lib):
    """Every generated file: path -> bytes."""
    files = {}
    for page in sorted(DOCS.glob("**/*.md")):
        text = page.read_text()
        if "<!-- generated:" in text:
            files[page] = fill_page(text, tool, lib).encode()
    digests = {}
    for name in FIGURES:
        files[DOCS / "figures" / f"{name}.png"], digests[name] = figure_png(lib, name)
    for name in SOFT_FIGURES:
        files[DOCS / "figures" / f"{name}.png"], digests[name] = soft_figure_png(lib, name)
    files[MANIFEST] = manifest_text(digests).encode()
    return files


def same_drawing(path, content, files):
    """True when a figure's PNG bytes differ only because another matplotlib or FreeType drew
    it: the committed manifest names another renderer and the same data drawn."""
    try:
        committed = json.loads(MANIFEST.read_text())
    except (OSError, ValueError):
        return False
    fresh = json.loads(files[MANIFEST])
    if committed.get("renderer") == fresh["renderer"]:
        return False
    if path == MANIFEST:
        return committed.get("figures") == fresh["figures"]
    name = path.stem
    return committed.get("figures", {}).get(name) == fresh["figures"].get(name)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument(
        "--tool",
        default=os.environ.get("TERNWICK_TOOL", str(ROOT / "build" / "bin" / "ternwick-host")),
    )
    parser.add_argument("--check", action="store_true", help="compare only; exit 1 on a difference")
    args = parser.parse_args(argv)
    lib = ternwick.Library()
    files = outputs(args.tool, lib)
    stale = []
    for path, content in files.items():
        old = path.read_bytes() if path.exists() else None
        if old == content:
            continue
        if args.check and old is not None and path.parent == MANIFEST.parent and same_drawing(
            path, content, files
        ):
            print(f"{path.relative_to(ROOT)}: drawn by another renderer, same data", file=sys.stderr)
            continue
        stale.append(path)
        if not args.check:
            path.parent.mkdir(parents=True, exist_ok=True)
            temporary = path.with_name(path.name + ".tmp")
            temporary.write_bytes(content)
            temporary.replace(path)
    for path in stale:
        verb = "differs from a fresh run" if args.check else "written"
        print(f"{path.relative_to(ROOT)}: {verb}", file=sys.stderr if args.check else sys.stdout)
    if args.check and stale:
        print("generate: run docs/generate.py and commit the result", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
