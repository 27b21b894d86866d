#!/usr/bin/env bash
# A command-line pipeline: noisy 8-PSK symbols made by awk, decided by `ternwick-host run`,
# symbol errors counted by awk.
#
#   examples/pipeline.sh [SYMBOLS]
#
# Uses $TERNWICK_HOST, or build/bin/ternwick-host of the checkout. Exits 1 when the error rate
# is not the small one this noise level gives.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${TERNWICK_HOST:-build/bin/ternwick-host}
n=${1:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# label,I,Q per line: pskdem's point i at ((i + 0.5) * 2 pi) / 8, plus Gaussian noise.
awk -v n="$n" 'BEGIN {
  srand(7); pi = atan2(0, -1)
  for (k = 0; k < n; k++) {
    label = int(rand() * 8); a = ((label + 0.5) * (pi * 2)) / 8
    r = 0.1 * sqrt(-2 * log(1 - rand())); t = 2 * pi * rand()
    printf "%d,%.17g,%.17g\n", label, cos(a) + r * cos(t), sin(a) + r * sin(t)
  }
}' >"$work/sent.csv"

# I,Q in, one decided label per row out (after the tool's header row).
cut -d, -f2,3 "$work/sent.csv" | "$tool" run pskdem --set M=8 | tail -n +2 >"$work/decided.csv"

paste -d, "$work/sent.csv" "$work/decided.csv" | awk -F, '
  { errors += ($1 != $4) }
  END {
    rate = NR ? errors / NR : 1
    printf "%d symbols, %d symbol errors, error rate %.4f\n", NR, errors, rate
    exit !(NR > 0 && rate < 0.01)
  }'
