import pytest

import ternwick


@pytest.fixture(scope="session")
def lib():
    return ternwick.Library()


@pytest.fixture
def need(lib):
    """need("qamdem") skips the test while the library lacks that model."""

    def check(name):
        if name not in lib.model_names():
            pytest.skip(f"{name} is not in this library yet")

    return check
