#!/usr/bin/env bash
# Installs a build to a fresh prefix and uses it as a host project would: the installed tool,
# a tiny host built with find_package and with pkg-config, and the Python package.
# Usage: check_install.sh BUILD_DIR WORK_DIR C_COMPILER PYTHON [SANITIZERS]
set -euo pipefail
build=$1 work=$2 cc=$3 python=$4 sanitize=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix

fail() { echo "check_install: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

for f in lib/libternwick.so lib/libternwick_soft.so lib/libternwick_bridge.so include/ternwick/ternwick_abi.h \
         bin/ternwick-host share/doc/ternwick/README.md share/doc/ternwick/copyright \
         share/doc/ternwick/LICENSE lib/cmake/ternwick/ternwickConfig.cmake \
         lib/cmake/ternwick/ternwickConfigVersion.cmake lib/pkgconfig/ternwick.pc \
         lib/python3/dist-packages/ternwick/__init__.py lib/python3/dist-packages/ternwick/py.typed; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ "$(ls "$prefix/include/ternwick")" = ternwick_abi.h ] || fail "include/ternwick holds more than the ABI header"
# The model reference as built, not its sources.
if [ -n "${TERNWICK_EXPECT_DOCS:-}" ]; then
  for f in share/doc/ternwick/html/index.html share/doc/ternwick/html/models/qamdem.html \
           share/man/man1/ternwick-host.1 share/man/man7/ternwick-qamdem.7; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
  done
  man -M "$prefix/share/man" ternwick-qamdem 2>/dev/null | grep -q qamdem ||
    fail "man -M PREFIX/share/man ternwick-qamdem shows no page"
fi
mds=$(find "$prefix/share/doc/ternwick" -name '*.md' ! -name README.md ! -name CHANGELOG.md)
[ -z "$mds" ] || fail "Markdown sources installed: $mds"

# A sanitized library needs its runtime in whatever loads it.
cflags=() preload=
if [ -n "$sanitize" ]; then
  cflags=(-fsanitize="$sanitize")
  # libstdc++ with it, or the runtime cannot intercept C++ throws in an uninstrumented python.
  case "$sanitize" in
    *address*) preload=$("$cc" -print-file-name=libasan.so):$("$cc" -print-file-name=libstdc++.so) ;;
  esac
  export ASAN_OPTIONS=detect_leaks=0
fi

# The tool finds the library at ../lib from its own folder.
"$prefix/bin/ternwick-host" list >"$work/tool.txt" || fail "installed ternwick-host list failed"
grep -q amdem "$work/tool.txt" || fail "installed ternwick-host does not list amdem"
# The soft demappers beside it are found by name, without naming their file.
"$prefix/bin/ternwick-host" info qamllr >"$work/soft.txt" || fail "installed ternwick-host info qamllr failed"
grep -q "square-QAM soft demapper" "$work/soft.txt" || fail "info qamllr does not describe it"

# find_package(ternwick)
cmake -S "$here/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="${cflags[*]:-}" -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "configure against the installed package failed"; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "build against the installed package failed"; }
"$work/cmake/list_models" >"$work/cmake.txt" || fail "the find_package host failed"

# pkg-config
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
mkdir -p "$work/pc"
library=$(pkg-config --variable=library ternwick)
# shellcheck disable=SC2046
"$cc" "${cflags[@]}" $(pkg-config --cflags ternwick) -DTERNWICK_LIBRARY="\"$library\"" \
  "$here/consumer/list_models.c" -o "$work/pc/list_models" -ldl || fail "pkg-config build failed"
"$work/pc/list_models" >"$work/pc.txt" || fail "the pkg-config host failed"

for out in "$work/cmake.txt" "$work/pc.txt"; do
  real=$(realpath "$(sed -n 's/^library //p' "$out")")
  [ "$real" = "$(realpath "$prefix/lib/libternwick.so")" ] || fail "$out: loaded $real, not the installed library"
  grep -qx "amdem 1 1" "$out" || fail "$out: no 'amdem 1 1' line"
done
diff <(tail -n +2 "$work/cmake.txt") <(tail -n +2 "$work/pc.txt") || fail "the two hosts disagree"

# The Python package finds the library installed beside it.
env -u TERNWICK_LIBRARY -u TERNWICK_BRIDGE_LIBRARY -u TERNWICK_HOST_LIBRARY ${preload:+LD_PRELOAD=$preload} \
  PYTHONPATH="$prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
  "$python" - "$prefix" <<'PY' || fail "the installed Python package failed"
import os, sys
import numpy as np
import ternwick
prefix = os.path.realpath(sys.argv[1])
lib = ternwick.Library()
assert os.path.realpath(lib.path) == os.path.join(prefix, "lib", "libternwick.so"), lib.path
assert "amdem" in lib.model_names()
y = lib.model("amdem", SEN=-2).run(np.array([3 + 4j]))
assert y.tolist() == [-6 + 0j], y
PY
echo "installed to $prefix; both hosts and the Python package ran"
