#!/usr/bin/env bash
# Times bench/opt_levels_loop.zia at each optimisation level, without and with line markers:
#   bench/opt_levels.sh [path/to/zia]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
for markers in "--no-debug" "--debug"; do
  for level in 0 1 2 3 4; do
    start=$(date +%s.%N)
    "$zia" --opt "$level" $markers "$here/opt_levels_loop.zia" > /dev/null
    end=$(date +%s.%N)
    printf 'level %d %-8s %.3f s\n' "$level" "$markers" "$(echo "$end - $start" | bc)"
  done
done
