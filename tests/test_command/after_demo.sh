#!/usr/bin/env bash
# Configures a copy of the checkout as tools/run-demo does, then as tools/run-tests does, and
# checks that the release suite then has its tests; and that ctest refuses a build without any.
# Usage: after_demo.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tree"
# The tracked files only: no build folder of the checkout comes along.
git -C "$source" ls-files -z --cached --others --exclude-standard |
  (cd "$source" && xargs -0 cp --parents -t "$work/tree" 2>/dev/null || true)
cd "$work/tree"

configure_lines() { grep -E '^cmake --preset' "$1"; }
[[ -n "$(configure_lines tools/run-demo)" ]] || { echo "tools/run-demo configures no preset"; exit 1; }
[[ -n "$(configure_lines tools/run-tests)" ]] || { echo "tools/run-tests configures no preset"; exit 1; }

# What an earlier revision of the demo command left in build/: the tests switched off.
cmake --preset release -DTERNWICK_TESTS=OFF >/dev/null
if ctest --preset release >/dev/null 2>&1; then
  echo "ctest --preset release passes on a build without tests"; exit 1
fi

while read -r line; do eval "$line"; done < <(configure_lines tools/run-demo)
while read -r line; do eval "$line"; done < <(configure_lines tools/run-tests | head -1)
count=$(ctest --preset release -N | sed -n 's/^Total Tests: *//p')
if [[ -z "$count" || "$count" -lt 1 ]]; then
  echo "after tools/run-demo, the release suite has no test"; exit 1
fi
echo "release suite after the demo's configuration: $count tests"
