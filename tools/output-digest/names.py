#!/usr/bin/python3
"""Writes output-digest's names file from a library's description (the JSON the build writes
beside the library, <build>/model_libraries/ternwick/ternwick.models.json).

Usage: tools/output-digest/names.py DESCRIPTION.json > NAMES
"""
import json
import sys


def kind(parameter):
    if parameter["unit"] in ("points", "levels", "bits"):
        return "size"
    if parameter["unit"] == "-":
        return "selector"
    return "value"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        models = json.load(f)["models"]
    for m in models:
        print(" ".join([m["name"]] + [f"{p['name']}:{kind(p)}" for p in m["parameters"]]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
