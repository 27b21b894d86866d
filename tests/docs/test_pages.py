"""The model pages: every worked example runs as written, each page has its sections, and the
tool's Markdown form answers as the pages expect."""

import doctest
import os
import re
import subprocess
import warnings

import numpy as np
import pytest

from conftest import DETECTORS, DOCS, MODELS
EXAMPLE = re.compile(r"```pycon\n(.*?)```", re.S)


def page(model):
    return (DOCS / "models" / f"{model}.md").read_text()


@pytest.mark.parametrize("model", MODELS)
def test_worked_examples_give_the_numbers_on_the_page(user_lib, model):
    blocks = EXAMPLE.findall(page(model))
    assert blocks, f"{model}.md has no worked example"
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    globs = {"np": np, "lib": user_lib}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # out-of-range examples warn by design
        for k, block in enumerate(blocks):
            test = parser.get_doctest(block, globs, f"{model}.md example {k + 1}", None, 0)
            runner.run(test)
    result = runner.summarize(verbose=False)
    assert result.failed == 0, f"{model}.md: {result.failed} example lines differ"


@pytest.mark.parametrize("model", MODELS)
def test_page_has_every_section_in_order(model):
    text = page(model)
    wanted = ["## Ports", "## Outputs", "## Parameters", "## Processing"]
    if model in DETECTORS:
        wanted.append("## Labels")
    wanted += ["## Reset and propagation", "## Worked example", "## Pitfalls",
               "## Where the library differs"]
    places = [text.find(w) for w in wanted]
    assert -1 not in places, f"{model}.md lacks {wanted[places.index(-1)]}"
    assert places == sorted(places), f"{model}.md has its sections out of order"
    assert f"<!-- generated: ports {model} -->" in text
    assert f"<!-- generated: parameters {model} -->" in text
    if model in DETECTORS:
        assert f"<!-- generated: labels {model} -->" in text
        assert f"](../figures/{model}.png)" in text


def tool():
    return os.environ.get("TERNWICK_TOOL", str(DOCS.parent / "build" / "bin" / "ternwick-host"))


def test_markdown_info_quotes_the_library(lib):
    out = subprocess.run([tool(), "info", "pskdem", "--format", "markdown"],
                         capture_output=True, text=True, check=True).stdout
    with lib.model("pskdem") as m:
        assert f"| `M` | number of constellation points | points | `2` | `{m.range('M')}` |" in out
    assert "| input 1 | real | `1.7976931348623157e+308` |" in out
    assert "Output values per input sample, after a reset: 1." in out


def test_markdown_info_marks_parameters_without_a_range():
    out = subprocess.run([tool(), "info", "cmult", "--format", "markdown"],
                         capture_output=True, text=True, check=True).stdout
    row = next(line for line in out.splitlines() if line.startswith("| `M_FC`"))
    assert "| none | no range: any value is taken, answer 0 |" in row


def test_unknown_format_is_a_usage_error():
    done = subprocess.run([tool(), "info", "amdem", "--format", "html"],
                          capture_output=True, text=True)
    assert done.returncode == 2
    assert "--format takes text or markdown, not 'html'" in done.stderr
