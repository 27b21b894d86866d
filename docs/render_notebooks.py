#!/usr/bin/python3
"""Executes the tutorial notebooks (examples/notebooks/*.ipynb) with nbclient, as a reader's
Jupyter would, and writes each as a Markdown page with its outputs, for the site.

    docs/render_notebooks.py OUT_DIR [--executed DIR]

OUT_DIR receives NAME.md and the pictures of its outputs; --executed also keeps the executed
notebooks. The kernel is Debian's python3 with this checkout's package on its path, which finds
the built library as tools/run-demo leaves it (or $TERNWICK_LIBRARY). A cell that fails fails
the run, naming the notebook and the cell.
"""
import argparse
import os
import sys
from pathlib import Path

import nbformat
from nbclient import NotebookClient
from nbclient.exceptions import CellExecutionError
from nbconvert import MarkdownExporter

ROOT = Path(__file__).resolve().parents[1]
NOTEBOOKS = ROOT / "examples" / "notebooks"


def execute(path, folder):
    """The notebook at path, executed in folder; raises SystemExit naming a failing cell."""
    notebook = nbformat.read(path, as_version=4)
    # The kernel's debugger otherwise warns of frozen modules on every start.
    os.environ.setdefault("PYDEVD_DISABLE_FILE_VALIDATION", "1")
    client = NotebookClient(notebook, timeout=600, kernel_name="python3",
                            resources={"metadata": {"path": str(folder)}})
    try:
        client.execute()
    except CellExecutionError as e:
        raise SystemExit(f"{path.relative_to(ROOT)}: a cell failed:\n{e}") from None
    return notebook


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--executed")
    args = parser.parse_args(argv)
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [str(ROOT / "python")] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])
    for path in sorted(NOTEBOOKS.glob("*.ipynb")):
        notebook = execute(path, out)
        if args.executed:
            Path(args.executed).mkdir(parents=True, exist_ok=True)
            nbformat.write(notebook, Path(args.executed) / path.name)
        body, resources = MarkdownExporter().from_notebook_node(
            notebook, resources={"unique_key": path.stem, "output_files_dir": f"{path.stem}_files"})
        for name, data in resources.get("outputs", {}).items():
            (out / name).parent.mkdir(parents=True, exist_ok=True)
            (out / name).write_bytes(data)
        (out / f"{path.stem}.md").write_text(body, encoding="utf-8")
        print(f"{path.relative_to(ROOT)}: executed, {out / path.stem}.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
