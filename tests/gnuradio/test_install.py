"""cmake --install puts the module where GNU Radio looks: with only the prefix's Python folder
on the path, gnuradio.ternwick imports, its blocks run the library installed beside the block
library, the README's example prints what it says, and GRC, pointed at the prefix's blocks,
compiles and runs the example flowgraph."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

PROGRAM = """
import os, sys
from gnuradio import blocks, gr, ternwick
prefix = os.path.realpath(sys.argv[1])
block = ternwick.pskdem(M=4)
assert os.path.realpath(block.library_path()) == os.path.join(prefix, "lib", "libternwick.so")
assert os.path.realpath(ternwick.__file__).startswith(prefix), ternwick.__file__
tb = gr.top_block()
sink = blocks.vector_sink_b()
tb.connect(blocks.vector_source_c([1 + 1j, -1 + 1j, -1 - 1j, 1 - 1j], False), block, sink)
tb.run()
assert list(sink.data()) == [0, 1, 2, 3], sink.data()
"""


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", os.environ["TERNWICK_BUILD_DIR"], "--prefix",
                    str(prefix)], check=True, capture_output=True)
    return prefix


def installed_environment(prefix):
    keep = ("PATH", "HOME", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")
    environment = {k: v for k, v in os.environ.items() if k in keep}
    environment.update(PYTHONPATH=str(prefix / "lib/python3/dist-packages"),
                       GRC_BLOCKS_PATH=str(prefix / "share/gnuradio/grc/blocks"),
                       PYTHONDONTWRITEBYTECODE="1")
    return environment


def test_the_installed_module_runs_the_installed_library(prefix, tmp_path):
    subprocess.run([sys.executable, "-c", PROGRAM, str(prefix)], check=True, cwd=tmp_path,
                   env=installed_environment(prefix))


def test_the_readme_example_prints_what_it_says(prefix, tmp_path):
    readme = (Path(os.environ["TERNWICK_GRC_EXAMPLE"]).parents[1] / "README.md").read_text()
    code = re.search(r"<!-- gnuradio example -->\n```python\n(.*?)```", readme, re.S)[1]
    said = re.search(r"print\(.*\)  # (.*)", code)[1]
    run = subprocess.run([sys.executable, "-c", code], check=True, cwd=tmp_path, text=True,
                         capture_output=True, env=installed_environment(prefix))
    assert run.stdout.strip() == said


def test_grc_compiles_the_example_with_the_installed_blocks(prefix, tmp_path):
    environment = installed_environment(prefix)
    assert (prefix / "share/gnuradio/grc/blocks/ternwick_pskdem.block.yml").exists()
    subprocess.run(["grcc", "-o", str(tmp_path), os.environ["TERNWICK_GRC_EXAMPLE"]], check=True,
                   capture_output=True, env=environment)
    subprocess.run([sys.executable, str(tmp_path / "ternwick_ber.py")], check=True,
                   cwd=tmp_path, capture_output=True, env=environment, timeout=60)
    assert (tmp_path / "ternwick_labels.u8").stat().st_size > 7000
