#!/usr/bin/env bash
# Builds the wheel from a copy of the checkout, installs it into a fresh virtual environment
# (with Debian's site packages, for numpy and Dask) and, from another folder and without any
# package path or library named, runs the README's Python examples and a Dask sweep from a
# script file.
# Usage: check_pip_package.sh SOURCE_DIR WORK_DIR PYTHON
set -euo pipefail
source=$1
work=$2
python=$3
rm -rf "$work"
mkdir -p "$work/tree" "$work/dist" "$work/elsewhere"
git -C "$source" ls-files -z --cached --others --exclude-standard |
  (cd "$source" && xargs -0 cp --parents -t "$work/tree" 2>/dev/null || true)
unset PYTHONPATH TERNWICK_LIBRARY TERNWICK_BRIDGE_LIBRARY TERNWICK_HOST_LIBRARY

echo "== wheel"
(cd "$work/tree" && "$python" -m build --wheel --no-isolation --outdir "$work/dist" . \
  >"$work/build.log" 2>&1) || { tail -40 "$work/build.log"; exit 1; }
wheel=$(ls "$work"/dist/ternwick-*.whl)
echo "$(basename "$wheel")"

echo "== venv"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-deps "$wheel"
venv_python="$work/venv/bin/python"

cd "$work/elsewhere"
echo "== the package and its libraries"
"$venv_python" - "$work/venv" <<'PY'
import sys, ternwick
from pathlib import Path
venv = Path(sys.argv[1]).resolve()
lib = ternwick.Library()
assert Path(lib.path).resolve().is_relative_to(venv), lib.path
assert Path(ternwick.__file__).resolve().is_relative_to(venv), ternwick.__file__
assert "qamllr" in lib.model_names(), lib.model_names()  # the soft demappers, inside too
print(lib.path, len(lib.model_names()), "models")
PY

echo "== the README's Python examples"
"$python" "$work/tree/examples/run_readme_examples.py" "$work/tree/README.md" --installed \
  "$venv_python"

echo "== a sweep on a Dask cluster, from a script file"
# Dask starts its worker processes by spawning, so its own rule holds: the cluster is made
# under the main guard.
cat >"$work/elsewhere/cluster_sweep.py" <<'PY'
import distributed
import ternwick

ARGS = dict(model="qamdem", parameters={"M": 16}, esn0_db="0:8:4", min_errors=200,
            max_symbols=20000, chunk=2000, seed=3)


def without_wall_time(table):
    return [line.rsplit(",", 1)[0] for line in table.splitlines()]


if __name__ == "__main__":
    local = ternwick.sweep(**ARGS, executor=1).csv()
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0", silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        table = ternwick.sweep(**ARGS, executor=client).csv()
    assert without_wall_time(table) == without_wall_time(local), (table, local)
    print(len(table.splitlines()) - 1, "rows, the same as on local workers")
PY
timeout 300 "$venv_python" "$work/elsewhere/cluster_sweep.py" 2>"$work/cluster.err"
# Chunks the sweep itself leaves unneeded raise nothing on the cluster's side.
if grep -E 'Traceback|ERROR|CANCELLED' "$work/cluster.err"; then exit 1; fi
