import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(DOCS))

import ternwick  # noqa: E402


@pytest.fixture(scope="session")
def lib():
    return ternwick.Library()
