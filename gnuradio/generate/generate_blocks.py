#!/usr/bin/env python3
"""The GNU Radio blocks of the models, from what the model libraries say of them: a class per
model for gnuradio.ternwick and a GNU Radio Companion block (YAML) per model.

    generate_blocks.py --describe PROGRAM --grc DIR --python FILE LIBRARY...

PROGRAM is the built describe_blocks: it prints each library's model description with the
streams the block makes of each model. DIR receives
ternwick_MODEL.block.yml for every model (those of earlier runs that name no model now are
removed); FILE the classes. Each block runs its library by file name, which the block library
takes from its own folder.

A block's arguments are the parameters a flowgraph can use: settings (with a setter each) and
parameters read at reset (fixed when the block is made). Running state is set by the reset at
each start, a parameter stored only has no effect, and a port resistance only answers a
host's port query, which a flowgraph never makes. The soft switch chooses the item type of
the bit outputs, so it is fixed when the block is made.
"""

import argparse
import json
import keyword
import os
import subprocess
import sys

import yaml

ARGUMENT_USES = ("setting", "read at reset")
BLOCK_ARGUMENTS = ("samp_rate", "carriers", "library")
# Names GRC gives every block, and the module's own.
RESERVED = set(BLOCK_ARGUMENTS) | {"id", "alias", "comment", "affinity", "minoutbuf",
                                   "maxoutbuf", "self"}
MODULE_NAMES = {"model_block", "describe_blocks", "model_names"}


class GenerationError(Exception):
    pass


def number_text(value):
    return repr(float(value))


def unit_of(p):
    """The parameter's unit, empty where it has none to show."""
    return "" if p["unit"] in ("-", "1", "") else p["unit"]


class Model:
    """One described model as a block: its arguments, setters and streams."""

    def __init__(self, described, library_file):
        self.name = described["name"]
        self.summary = described["summary"]
        self.library_file = library_file
        self.switch = described.get("soft_switch", "")
        defaults = described.get("call_defaults", {})
        self.arguments = [p for p in described["parameters"] if p["use"] in ARGUMENT_USES]
        for p in self.arguments:
            p["default"] = defaults.get(p["name"], p["construction"])
        self.setters = [p["name"] for p in self.arguments
                        if p["use"] == "setting" and p["name"] != self.switch]
        self.inputs = described["streams"]["inputs"]
        self.outputs = described["streams"]["outputs"]
        self.check_names()

    def check_names(self):
        def usable(name):
            return name.isidentifier() and not keyword.iskeyword(name)
        if not usable(self.name) or self.name in MODULE_NAMES:
            raise GenerationError(f"model '{self.name}' cannot be a Python class name")
        for p in self.arguments:
            if not usable(p["name"]) or p["name"] in RESERVED:
                raise GenerationError(
                    f"{self.name}: parameter '{p['name']}' cannot be a block argument")

    def parameter_line(self, p):
        details = [unit_of(p)] if unit_of(p) else []
        details += [f"range {p['range']}"] if p["range"] else []
        when = ("fixed when the block is made" if p["name"] not in self.setters
                else f"set_{p['name']}() changes it while running")
        return f"{p['name']} ({', '.join(details + [when])}): {p['meaning']}"

    def streams_line(self):
        def items(streams, key):
            return ", ".join(f"{s['name']} ({s[key]})" for s in streams) or "none"
        line = f"in: {items(self.inputs, 'item')}; out: {items(self.outputs, 'item')}"
        if any(s["item"] != s["soft_item"] for s in self.outputs):
            line += f"; with {self.switch} 1: out: {items(self.outputs, 'soft_item')}"
        return line

    def documentation(self):
        lines = [f"{self.name}: {self.summary}", "", "Streams: " + self.streams_line(), ""]
        lines += [self.parameter_line(p) for p in self.arguments]
        lines += [
            "samp_rate: the input sample rate in Hz; the model's time step is 1/samp_rate",
            "carriers: the carrier of each input port in Hz: none (0), one for all, or one "
            "per port",
            f"library: the model library, a path or a file name beside the block library "
            f"(default {self.library_file})",
            "",
            "Each input item is one step of the model, which writes as many items on each "
            "output as it announces per input (a symbol's bits: one item each, bit 0 first). "
            "Each flowgraph start starts the model afresh (reset, sample index 0). Inside, "
            "the model computes in doubles: floats widen exactly, outputs are rounded to "
            "float; byte items of 0xff hold no decision.",
        ]
        return "\n".join(lines)


def python_class(m):
    signature = ", ".join([f"{p['name']}={number_text(p['default'])}" for p in m.arguments] +
                          ["samp_rate=1.0", "carriers=()", f"library={m.library_file!r}"])
    values = ", ".join(f"{p['name']!r}: {p['name']}" for p in m.arguments)
    doc = m.documentation().replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    text = [
        f"class {m.name}(model_block):",
        '    """' + doc.replace("\n", "\n    ").replace("\n    \n", "\n\n") + '\n    """',
        "",
        f"    def __init__(self, {signature}):",
        f"        model_block.__init__(self, {m.name!r}, {{{values}}}, library, samp_rate,",
        "                             list(carriers))",
    ]
    for name in m.setters:
        text += ["", f"    def set_{name}(self, {name}):",
                 f"        self.set_parameter({name!r}, {name})"]
    return "\n".join(text) + "\n"


def grc_block(m):
    parameters = []
    for p in m.arguments:
        unit = f" ({unit_of(p)})" if unit_of(p) else ""
        if p["name"] == m.switch:
            parameters.append({
                "id": p["name"], "label": p["name"], "dtype": "enum",
                "default": "1" if 1.0 <= p["default"] < 2.0 else "0",
                "options": ["0", "1"],
                "option_labels": ["0: hard bits", "1: soft values"],
                "option_attributes": {f"out{j}": [s["item"], s["soft_item"]]
                                      for j, s in enumerate(m.outputs)},
            })
        else:
            parameters.append({"id": p["name"], "label": p["name"] + unit, "dtype": "real",
                               "default": number_text(p["default"])})
    parameters += [
        {"id": "samp_rate", "label": "Sample rate (Hz)", "dtype": "real",
         "default": "samp_rate"},
        {"id": "carriers", "label": "Input carriers (Hz)", "dtype": "real_vector",
         "default": "[]", "hide": "part"},
        {"id": "library", "label": "Model library", "dtype": "file_open",
         "default": m.library_file, "hide": "part"},
    ]
    outputs = []
    for j, s in enumerate(m.outputs):
        dtype = s["item"] if s["item"] == s["soft_item"] else f"${{ {m.switch}.out{j} }}"
        outputs.append({"label": s["name"], "domain": "stream", "dtype": dtype})
    arguments = [f"{p['name']}=${{{p['name']}}}" for p in m.arguments]
    arguments += [f"{a}=${{{a}}}" for a in BLOCK_ARGUMENTS]
    return {
        "id": f"ternwick_{m.name}",
        "label": m.name,
        "category": "[ternwick]",
        "flags": ["python"],
        "parameters": parameters,
        "inputs": [{"label": s["name"], "domain": "stream", "dtype": s["item"]}
                   for s in m.inputs],
        "outputs": outputs,
        "templates": {
            "imports": "from gnuradio import ternwick",
            "make": f"ternwick.{m.name}({', '.join(arguments)})",
            "callbacks": [f"set_{n}(${{{n}}})" for n in m.setters],
        },
        "documentation": m.documentation(),
        "file_format": 1,
    }


class BlockDumper(yaml.SafeDumper):
    pass


def _text(dumper, value):
    style = "|" if "\n" in value else None
    return dumper.represent_scalar("tag:yaml.org,2002:str", value, style=style)


BlockDumper.add_representer(str, _text)


def write(path, text):
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(partial, path)


def models_of(describe, libraries):
    models, seen = [], {}
    for library in libraries:
        run = subprocess.run([describe, os.path.abspath(library)], capture_output=True, text=True)
        if run.returncode != 0:
            raise GenerationError(run.stderr.strip() or f"{describe} failed on {library}")
        description = json.loads(run.stdout)
        for described in description["models"]:
            m = Model(described, os.path.basename(library))
            if m.name in seen:
                raise GenerationError(f"model '{m.name}' is in {seen[m.name]} and in {library}")
            seen[m.name] = library
            models.append(m)
    return models


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--describe", required=True)
    parser.add_argument("--grc", required=True)
    parser.add_argument("--python", required=True)
    parser.add_argument("libraries", nargs="+")
    args = parser.parse_args()
    try:
        models = models_of(args.describe, args.libraries)
    except GenerationError as e:
        sys.exit(f"generate_blocks: {e}")

    os.makedirs(args.grc, exist_ok=True)
    written = set()
    for m in models:
        name = f"ternwick_{m.name}.block.yml"
        write(os.path.join(args.grc, name),
              yaml.dump(grc_block(m), Dumper=BlockDumper, sort_keys=False, allow_unicode=True,
                        width=100))
        written.add(name)
    for name in os.listdir(args.grc):
        if name.startswith("ternwick_") and name.endswith(".block.yml") and name not in written:
            os.remove(os.path.join(args.grc, name))

    header = ('"""The blocks of the models: generated by gnuradio/generate/generate_blocks.py '
              'from the\nmodel libraries\' descriptions."""\n\n'
              "from .ternwick_python import model_block\n\n"
              f"__all__ = {[m.name for m in models]!r}\n")
    write(args.python, header + "".join("\n\n" + python_class(m) for m in models))


if __name__ == "__main__":
    main()
