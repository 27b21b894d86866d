# Sphinx configuration of the ternwick model reference: HTML site and man pages from the same
# Markdown pages (MyST), the ABI header through Doxygen XML and breathe, the Python API through
# autodoc. tools/build-docs runs it with warnings as errors.
import os
import sys
from pathlib import Path

# tools/build-docs builds a copy of docs/ (with the tutorials rendered into it) and names the
# checkout.
ROOT = Path(os.environ.get("TERNWICK_SOURCE_ROOT") or Path(__file__).resolve().parent.parent)
sys.path.insert(0, str(ROOT / "python"))

project = "ternwick"
author = "the ternwick developers"
copyright = "the ternwick developers"
release = version = "4.0.0"

extensions = ["myst_parser", "sphinx.ext.autodoc", "sphinx.ext.mathjax", "breathe"]
myst_enable_extensions = ["dollarmath", "amsmath", "deflist"]
myst_heading_anchors = 3
source_suffix = {".md": "markdown"}
master_doc = "index"
exclude_patterns = ["_build", "figures/*.tmp"]

# Offline maths: Debian's MathJax, linked into the built site by tools/build-docs.
mathjax_path = "mathjax/MathJax.js?config=TeX-AMS-MML_HTMLorMML"
# Debian's MathJax is version 2: the pages mark their maths with the class "math" inside
# sections MyST marks as ignored, so version 2's own classes are set to match.
myst_update_mathjax = False
mathjax2_config = {
    "tex2jax": {
        "processClass": "math|tex2jax_process|mathjax_process",
        "ignoreClass": "tex2jax_ignore|mathjax_ignore",
        "inlineMath": [["\\(", "\\)"]],
        "displayMath": [["\\[", "\\]"]],
        "processEscapes": True,
    },
    "showMathMenu": False,
    "messageStyle": "none",
}

html_theme = "sphinx_rtd_theme"
html_title = "ternwick model reference"
html_show_sourcelink = False
html_copy_source = False
html_static_path = ["_static"]
html_css_files = ["ternwick.css"]
html_last_updated_fmt = None

breathe_projects = {"ternwick": os.environ.get("TERNWICK_DOXYGEN_XML", str(ROOT / "build" / "docs" / "doxygen" / "xml"))}
breathe_default_project = "ternwick"
breathe_domain_by_extension = {"h": "c"}

autodoc_member_order = "bysource"
autodoc_default_options = {"members": True, "show-inheritance": True}

# A man page per model page.
_models = sorted(p.stem for p in (Path(__file__).resolve().parent / "models").glob("*.md"))
man_pages = [("ternwick-host", "ternwick-host", "run, inspect and check ternwick model libraries",
              [author], 1)]
man_pages += [(f"models/{m}", f"ternwick-{m}", f"the ternwick model {m}", [author], 7)
              for m in _models]
man_show_urls = False
