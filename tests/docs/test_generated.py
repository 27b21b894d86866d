"""What docs/generate.py writes is what is committed: the tables and figures come from the
library and cannot drift from it."""

import subprocess
import sys

from conftest import DOCS


def test_pages_and_figures_match_a_fresh_run():
    done = subprocess.run([sys.executable, str(DOCS / "generate.py"), "--check"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
