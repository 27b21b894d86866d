"""The built site, opened in headless Chromium as a reader opens it: every model page shows its
parameter table, its maths typeset (offline) and, for the detectors, its figure."""

import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
from pathlib import Path

import pytest

from conftest import DETECTORS, MODELS, ROOT
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync"]

# Loads each page in a frame of the same origin, waits for the maths, and reports what shows.
HARNESS = """<!doctype html><html><body><pre id="result">pending</pre><script>
const pages = %s;
function report(page, frame) {
  const d = frame.contentDocument;
  const tables = [...d.querySelectorAll("table")].filter(t =>
    ["Name", "Meaning", "Unit", "Construction value", "Range"].every(h =>
      [...t.querySelectorAll("th")].some(th => th.textContent.trim() === h)));
  const rows = tables.length ? tables[0].querySelectorAll("tbody tr").length : 0;
  const figures = [...d.querySelectorAll("img")].filter(i =>
    i.complete && i.naturalWidth > 0 && i.getBoundingClientRect().width > 100);
  const maths = d.querySelectorAll(".MathJax, .MathJax_Display, .MathJax_CHTML").length;
  const raw = [...d.querySelectorAll("span.math, div.math")].filter(e =>
    e.textContent.includes("\\\\(") || e.textContent.includes("\\\\[")).length;
  return {page, tables: tables.length, rows, figures: figures.map(i => i.src.split("/").pop()),
          maths, raw, visible: tables.length ? tables[0].getBoundingClientRect().height : 0};
}
function load(page) {
  return new Promise(done => {
    const frame = document.createElement("iframe");
    frame.style.width = "1200px"; frame.style.height = "1600px";
    frame.onload = () => {
      let waited = 0;
      const poll = () => {
        const d = frame.contentDocument, w = frame.contentWindow;
        const typeset = w.MathJax && w.MathJax.Hub && w.MathJax.Hub.queue &&
          w.MathJax.Hub.queue.pending === 0 && w.MathJax.Hub.queue.running === 0 &&
          d.querySelector(".MathJax, .MathJax_Display");
        if (typeset || waited > 20000) done(report(page, frame));
        else { waited += 100; setTimeout(poll, 100); }
      };
      poll();
    };
    frame.src = page;
    document.body.appendChild(frame);
  });
}
(async () => {
  const results = [];
  for (const p of pages) results.push(await load(p));
  document.getElementById("result").textContent = JSON.stringify(results);
})();
</script></body></html>"""


def chromium():
    path = shutil.which("chromium")
    if not path:
        pytest.skip("chromium is not installed (tools/install-deps docs)")
    return path


@pytest.fixture(scope="module")
def site():
    out = Path(os.environ.get("TERNWICK_DOCS_BUILD", ROOT / "build" / "docs"))
    subprocess.run([str(ROOT / "tools" / "build-docs"), str(out)], check=True)
    return out


@pytest.fixture(scope="module")
def server(site):
    html = site / "html"
    harness = (HARNESS % json.dumps([f"models/{m}.html" for m in MODELS])).encode()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def do_GET(self):
            if self.path == "/_check.html":
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(harness)))
                self.end_headers()
                self.wfile.write(harness)
            else:
                super().do_GET()

        def log_message(self, *args):
            pass

    httpd = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=str(html)))
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{httpd.server_address[1]}"
    httpd.shutdown()


def browse(url, *extra, size="1200,1800"):
    with tempfile.TemporaryDirectory() as profile:
        flags = CHROMIUM_FLAGS + [f"--user-data-dir={profile}", f"--window-size={size}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        done = subprocess.run([chromium(), *flags, *extra, url], capture_output=True,
                              text=True, timeout=180)
    return done


def test_every_model_page_shows_its_table_maths_and_figure(server):
    done = browse(f"{server}/_check.html", "--virtual-time-budget=60000", "--dump-dom")
    found = re.search(r'<pre id="result">(.*?)</pre>', done.stdout, re.S)
    assert found, f"no result from chromium: {done.stderr[-2000:]}"
    assert found.group(1) != "pending", "chromium stopped before every page was checked"
    results = json.loads(found.group(1).replace("&quot;", '"').replace("&amp;", "&"))
    assert [r["page"] for r in results] == [f"models/{m}.html" for m in MODELS]
    for model, r in zip(MODELS, results):
        page = (ROOT / "docs" / "models" / f"{model}.md").read_text()
        block = page.split(f"<!-- generated: parameters {model} -->")[1].split("<!-- end")[0]
        parameters = sum(line.startswith("| `") for line in block.splitlines())
        assert r["tables"] == 1 and r["rows"] == parameters and r["visible"] > 50, (model, r)
        assert r["maths"] > 0 and r["raw"] == 0, f"{model}: maths not typeset: {r}"
        if model in DETECTORS:
            assert r["figures"] == [f"{model}.png"], (model, r)


def test_screenshot_of_a_model_page(server, site):
    shot = site / "screenshot-edgedem.png"
    shot.unlink(missing_ok=True)
    browse(f"{server}/models/edgedem.html", "--virtual-time-budget=10000",
           f"--screenshot={shot}", size="1400,3200")
    assert shot.stat().st_size > 10000


def test_man_pages_for_the_tool_and_every_model(site):
    man = site / "man"
    assert "ternwick-host" in (man / "ternwick-host.1").read_text()
    for model in MODELS:
        page = (man / f"ternwick-{model}.7").read_text()
        # The generated parameter table made it into the page.
        assert "\nConstruction value\n" in page, model
        assert f"ternwick-{model}" in page, model


def test_the_tutorials_show_their_outputs(site):
    # Rendered from the notebooks as executed: tables, pictures, the printed comparison.
    for name, words in (("first_ber_curve", "natural/Gray"), ("fm_threshold", "threshold theory")):
        page = (site / "html" / "tutorials" / f"{name}.html").read_text()
        assert "<table>" in page and words in page, name
        pictures = re.findall(r'<img [^>]*src="([^"]+\.png)"', page)
        assert pictures, f"{name}: no picture"
        for src in pictures:
            assert (site / "html" / "tutorials" / src).stat().st_size > 10000, src
