#!/usr/bin/env bash
# Sort and set operations of n random words: bench/strsets.sh [path/to/zia]. sort, [v, i] = sort, sort
# descending, [u, i, j] = unique, ismember, setdiff, intersect and union of a row cell of n words ('w' and a
# scattered number) and a second set (every other word of the first and n/2 others), beside Octave (Debian's
# octave package, installed when missing: benchmark only) and, for the sorts, CPython's sorted()
# (bench/strsets.{zia,m,py}); each side times inside its program the best of two runs after an untimed one
# (which also grows zia's block to the size), for n = 10^5 and 10^6, and shows its growth from 10^5 to 10^6
# (n log n is 12).
# Ratios are zia over the peer; a program that outlasts $limit seconds is stopped and shown as "-".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
py=/usr/bin/python3
limit="${STRSETS_LIMIT:-900}"
. "$here/peer_octave.sh"
. "$here/compare_lines.sh"
echo "== sort and set operations of n random words (bench/strsets.sh), seconds"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
for n in 100000 1000000; do
  times "$zia" -e "n = $n;" "$here/strsets.zia" > "$tmp/zia$n"
  { echo "n = $n;"; cat "$here/strsets.m"; } > "$tmp/run.m"
  (cd "$tmp" && times octave-cli --norc "$tmp/run.m") > "$tmp/oct$n"
  times "$py" "$here/strsets.py" "$n" > "$tmp/py$n"
done
names=("sort" "[v, i] = sort" "sort descend" "[u, i, j] = unique" "ismember" "setdiff" "intersect" "union")
printf '%-20s %9s %9s %9s %9s %9s %9s %11s %11s\n' "" n zia Octave CPython zia/Oct zia/Py "zia growth" "Oct growth"
for what in "${names[@]}"; do
  for n in 100000 1000000; do
    z=$(pick "$what" "$tmp/zia$n"); o=$(pick "$what" "$tmp/oct$n"); p=$(pick "$what" "$tmp/py$n")
    zg=""; og=""
    if [ "$n" = 1000000 ]; then
      zg=$(ratio "$z" "$(pick "$what" "$tmp/zia100000")"); og=$(ratio "$o" "$(pick "$what" "$tmp/oct100000")")
    fi
    printf '%-20s %9s %9s %9s %9s %9s %9s %11s %11s\n' "$what" "$n" "${z:--}" "${o:--}" "${p:--}" \
      "$(ratio "$z" "$o")" "$(ratio "$z" "$p")" "$zg" "$og"
    words=$([ "$n" = 100000 ] && echo "10^5" || echo "10^6")
    echo "readme-row: $what of $words random words | $(ratio "$z" "$o") | Octave"
    if [ -n "$p" ] && [ "$what" = sort ]; then
      echo "readme-row: $what of $words random words | $(ratio "$z" "$p") | CPython sorted()"
    fi
  done
done
