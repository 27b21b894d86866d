import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(DOCS))

import ternwick  # noqa: E402

# Every model page, in the order of the reference, and the detectors whose pages carry labels
# and a figure.
MODELS = ["amdem", "cmult", "dqpskdem", "edgedem", "envelope", "fmdem", "iqdem", "logdet",
          "pmdem", "pskdem", "qamdem"]
DETECTORS = ["dqpskdem", "edgedem", "pskdem", "qamdem"]


@pytest.fixture(scope="session")
def lib():
    return ternwick.Library()
