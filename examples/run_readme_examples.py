#!/usr/bin/env python3
"""Runs the examples of README.md: every fenced block tagged sh, bash, console or python that
follows a line `<!-- example -->`.

    run_readme_examples.py README.md BUILD_DIR
    run_readme_examples.py README.md --installed PYTHON

Each block runs in a fresh folder that holds the checkout's top-level entries as links, with
build/ linking to BUILD_DIR, so `build/bin/ternwick-host` works as it does after the README's
first command, and nothing is written into the checkout. Shell blocks run with bash -euo
pipefail (a leading "$ " prompt is dropped), Python blocks with this interpreter, which finds
the checkout's package as a reader finds the one `pip install .` installed.

With --installed, only the Python blocks run, each in an empty folder, with the interpreter
given (a virtual environment's, say) and no package path: the package must come from where
that interpreter installed it. Mark only blocks that run in seconds once the build exists.
"""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

MARKER = "<!-- example -->"
FENCE = re.compile(r"^(`{3,})\s*([\w+-]*)\s*$")
SHELLS = {"sh", "bash", "console", "shell"}


def examples(text):
    """(line number, tag, code) of every marked block."""
    lines = text.splitlines()
    found, i = [], 0
    while i < len(lines):
        if lines[i].strip() != MARKER:
            i += 1
            continue
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        fence = FENCE.match(lines[j]) if j < len(lines) else None
        if not fence:
            raise SystemExit(f"README.md:{i + 1}: {MARKER} is not followed by a fenced block")
        end = j + 1
        while end < len(lines) and lines[end].strip() != fence.group(1):
            end += 1
        if end == len(lines):
            raise SystemExit(f"README.md:{j + 1}: the block never ends")
        found.append((j + 1, fence.group(2).lower(), "\n".join(lines[j + 1 : end]) + "\n"))
        i = end + 1
    return found


def main():
    readme = Path(sys.argv[1]).resolve()
    installed = sys.argv[2] == "--installed"
    python = sys.argv[3] if installed else sys.executable
    build = None if installed else Path(sys.argv[2]).resolve()
    root = readme.parent
    blocks = examples(readme.read_text(encoding="utf-8"))
    if installed:
        blocks = [b for b in blocks if b[1] == "python"]
    failed = 0
    for line, tag, code in blocks:
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ)
            # A reader's shell has no package path and no library named.
            for name in ("PYTHONPATH", "TERNWICK_HOST", "TERNWICK_LIBRARY",
                         "TERNWICK_BRIDGE_LIBRARY"):
                env.pop(name, None)
            if not installed:
                for entry in root.iterdir():
                    if entry.name not in ("build", ".git"):
                        os.symlink(entry, Path(folder, entry.name))
                os.symlink(build, Path(folder, "build"))
                # "python3" in a block is this interpreter (Debian's, with numpy).
                bin_dir = Path(folder, ".bin")
                bin_dir.mkdir()
                os.symlink(sys.executable, bin_dir / "python3")
                env["PATH"] = f"{bin_dir}{os.pathsep}{os.environ.get('PATH', '')}"
                # The checkout's package, as `pip install .` would have put it on the path.
                env["PYTHONPATH"] = str(root / "python")
            if tag in SHELLS:
                code = "\n".join(re.sub(r"^\$ ", "", l) for l in code.splitlines()) + "\n"
                command = ["bash", "-euo", "pipefail", "-c", code]
            elif tag == "python":
                command = [python, "-c", code]
            else:
                print(f"README.md:{line}: cannot run a block tagged {tag or '(none)'!r}")
                failed += 1
                continue
            done = subprocess.run(command, cwd=folder, env=env, capture_output=True,
                                  text=True, timeout=300)
        status = "ok" if done.returncode == 0 else f"FAILED (exit {done.returncode})"
        print(f"README.md:{line}: {tag} block: {status}")
        if done.returncode:
            failed += 1
            sys.stdout.write(done.stdout[-4000:])
            sys.stdout.write(done.stderr[-4000:])
    print(f"{len(blocks)} marked examples, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
