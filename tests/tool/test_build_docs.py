"""tools/build-docs in an OUTDIR that holds other things: it replaces only the folders an earlier
run of it made, leaves everything else as it was, and stops before it builds, moves or removes
anything when a folder in its way holds what it did not make."""
import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD_DOCS = ROOT / "tools" / "build-docs"
LISTED = ".build-docs-files"


def write(path, text="the user's own\n"):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def earlier_run(folder, names):
    """A folder as an earlier run leaves it: its files and the list of them."""
    for name in names:
        write(folder / name, "<html>an earlier build</html>\n")
    (folder / LISTED).write_text("".join(f"f {n}\n" for n in sorted(names)))


def snapshot(folder):
    return {
        str(p.relative_to(folder)): p.read_bytes() if p.is_file() and not p.is_symlink() else None
        for p in sorted(folder.rglob("*"))
    }


def build_docs(out):
    return subprocess.run([str(BUILD_DOCS), str(out)], capture_output=True, text=True)


def user_folder_in_the_way(out):
    write(out / "man" / "notes.txt")


def file_added_to_an_earlier_run(out):
    earlier_run(out / "html", ["index.html"])
    write(out / "html" / "mine.css")


def file_where_a_folder_goes(out):
    write(out / "doxygen")


def link_where_a_folder_goes(out):
    earlier_run(out / "elsewhere", ["index.html"])
    (out / "html").symlink_to("elsewhere")


@pytest.mark.parametrize(
    "make, message",
    [
        (user_folder_in_the_way, "man was not made by tools/build-docs"),
        (file_added_to_an_earlier_run, "html holds mine.css, which tools/build-docs did not make"),
        (file_where_a_folder_goes, "doxygen was not made by tools/build-docs"),
        (link_where_a_folder_goes, "html was not made by tools/build-docs"),
    ],
    ids=lambda v: v.__name__ if callable(v) else "",
)
def test_stops_before_anything_is_built_or_moved(tmp_path, make, message):
    out = tmp_path / "docs"
    out.mkdir()
    make(out)
    before = snapshot(out)
    r = build_docs(out)
    assert r.returncode == 1, r.stderr
    assert r.stderr == f"tools/build-docs: {out}/{message}; move it away or choose another OUTDIR\n"
    assert snapshot(out) == before


def test_replaces_only_what_an_earlier_run_made(tmp_path):
    out = tmp_path / "docs"
    earlier_run(out / "html", ["index.html", "a-page-since-removed.html"])
    write(out / "notes.txt")
    write(out / "doctrees" / "mine.pickle")
    for run in ("over a listed earlier run", "over its own last run"):
        r = build_docs(out)
        assert r.returncode == 0, f"{run}: {r.stderr}"
        assert not (out / "html" / "a-page-since-removed.html").exists()
        assert "ternwick" in (out / "html" / "index.html").read_text()
        assert any((out / "man").iterdir())
        assert (out / "notes.txt").read_text() == "the user's own\n"
        assert (out / "doctrees" / "mine.pickle").read_text() == "the user's own\n"
        assert sorted(p.name for p in out.iterdir()) == ["doctrees", "doxygen", "html", "man", "notes.txt"]
