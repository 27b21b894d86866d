# The install step of a Python package build (pip install ., through scikit-build): only the
# shared libraries, into the package folder, where the package looks first. The package's
# Python files come from setup.py.
install(TARGETS ternwick ternwick_soft ternwick_bridge LIBRARY DESTINATION ternwick)
