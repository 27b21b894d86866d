"""pip install . : builds the model libraries and the bridge with CMake (scikit-build, Debian's
python3-skbuild) and installs the Python package with them inside it, where the package finds
them without any environment variable. Offline: pip install --no-build-isolation ., or
python3 -m build --wheel --no-isolation for a wheel."""

import re
from pathlib import Path

from skbuild import setup

ROOT = Path(__file__).resolve().parent
VERSION = re.search(r'__version__ = "([^"]+)"',
                    (ROOT / "python" / "ternwick" / "_version.py").read_text())[1]

setup(
    name="ternwick",
    version=VERSION,
    description="signal-processing system models for time-stepped communication-chain "
                "simulators, driven from Python",
    long_description=(ROOT / "README.md").read_text(encoding="utf-8"),
    long_description_content_type="text/markdown",
    license="MIT",
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["ternwick"],
    package_dir={"": "python"},
    package_data={"ternwick": ["py.typed"]},
    # The CMake project's install step for a Python package puts the shared libraries into
    # the package folder (cmake/python_package.cmake).
    cmake_install_dir="python",
    cmake_args=["-DTERNWICK_PYTHON_PACKAGE=ON", "-DTERNWICK_TESTS=OFF",
                "-DTERNWICK_BENCHMARKS=OFF", "-DCMAKE_BUILD_TYPE=Release"],
    cmake_install_target="install",
)
