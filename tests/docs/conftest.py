import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(DOCS))

import ternwick  # noqa: E402
from generate import SOFT_MODELS, soft_library  # noqa: E402

# Every model page, in the order of the reference (the soft demappers last), and the detectors
# whose pages carry labels and a figure.
MODELS = ["amdem", "cmult", "dqpskdem", "edgedem", "envelope", "fmdem", "iqdem", "logdet",
          "pmdem", "pskdem", "qamdem", *SOFT_MODELS]
DETECTORS = ["dqpskdem", "edgedem", "pskdem", "qamdem", *SOFT_MODELS]


@pytest.fixture(scope="session")
def lib():
    return ternwick.Library()


class _Shipped:
    """The main library and the soft one as one object, as a user's Library() opens them."""

    def __init__(self, *libraries):
        self._libraries = libraries

    def __getattr__(self, name):
        for library in self._libraries:
            if name.lower() in library.model_names():
                return getattr(library, name)
        return getattr(self._libraries[0], name)


@pytest.fixture(scope="session")
def user_lib(lib):
    """Every model by name, the soft demappers too: lib itself, or where $TERNWICK_LIBRARY
    names the main file alone (Library() then opens only that), lib and the soft library
    beside it."""
    soft = soft_library(lib)
    return lib if soft is lib else _Shipped(lib, soft)
