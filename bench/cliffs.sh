#!/usr/bin/env bash
# Everyday code at the edges of the engine's memory: bench/cliffs.sh [path/to/zia]. Beside Octave (Debian's
# octave package, installed when missing: benchmark only) and CPython, each timed inside its program (tic/toc,
# time.perf_counter; start-up and compilation excluded):
# - n stores c{k} = k and c{k} = 1:10 into c = cell(1, n) (the latter also from the last element to the first),
#   s(k).f = k and s(k).f = 1:10 into a preallocated struct array, and n appends t = [t 'x'] (CPython: list
#   stores, attribute stores, t = t + 'x';
#   bench/cliffs_stores.{zia,m,py}), and n parenthesis stores of two cells into a preallocated cell matrix, a row
#   c(k, :) = {k, 'x'}, a column c(:, k) = {k; 'x'} or a range c(2 * k - 1:2 * k) = {k, 'x'} (CPython: a row of a
#   list of rows, two list stores, a slice) for n = 10^4, 4 * 10^4, 10^5 and 10^6 (CLIFFS_STORES="7 8" runs those
#   forms alone);
# - n parenthesis stores of two cells after earlier allocations that leave the heap around the cell in pieces, a
#   column c(:, k) = {k; 'x'} and two places of a row c([k, k + n]) = {k, 'x'} (bench/cliffs_after.{zia,m}), for
#   n = 5 * 10^4, 10^5 and 10^6, with each side's growth from 10^5 to 10^6 (linear is 10);
# - a recursion d deep with 19 locals per frame, alone, after one small early hole (x = []; y = 1; x = 5) and
#   after a global is defined (bench/cliffs_calls.{zia,m,py}) for d = 300, 1,200, 3,000 and 30,000;
# - everyday fills and updates (bench/cliffs_fills.{zia,m}): c(k) = {k}, c(end+1) = {...}, stores after repmat,
#   scattered order, shrinking field stores, and neighbours, for n = 10^4, 4 * 10^4 and 10^5, with each side's
#   growth from 10^4 to 10^5 (linear is 10).
# - the peak memory of a fill of 4 * 10^5 cells in a scattered order and in order, over each side's program without
#   the loop (beside Octave).
# Ratios are zia over the peer; a program that outlasts $limit seconds is stopped and shown as "-". CLIFFS_ONLY=fills
# (or stores, after, calls, memory) runs one section.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
py=/usr/bin/python3
limit="${CLIFFS_LIMIT:-60}"
. "$here/peer_octave.sh"
# run SECONDS-LINE-PROGRAM...: its output's first line, "-" when it fails or outlasts the limit.
run() { local out; out="$(timeout "$limit" "$@" 2>/dev/null | head -1)" || true; echo "${out:--}"; }
# octave PRELUDE FILE: runs FILE as an Octave script after the statements PRELUDE, in the temporary folder (where
# a program stopped at the limit leaves its workspace file).
octave() { { echo "$1"; cat "$2"; } > "$tmp/run.m"; (cd "$tmp" && run octave-cli --norc "$tmp/run.m"); }
# want SECTION: whether CLIFFS_ONLY (stores, after, fills, memory or calls; all when unset) names it.
want() { [ -z "${CLIFFS_ONLY:-}" ] || [ "$CLIFFS_ONLY" = "$1" ]; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b <= 0) print "-"; else printf "%.2f\n", a / b }'; }
if want stores; then
echo "== stores into preallocated cells and struct arrays, text appends (bench/cliffs.sh), seconds"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
names=("c{k} = k" "c{k} = 1:10" "s(k).f = k" "s(k).f = 1:10" "t = [t 'x']" "c{k} = 1:10, k = n:-1:1"
       "c(k, :) = {k, 'x'}" "c(:, k) = {k; 'x'}" "c(2k-1:2k) = {k, 'x'}")
printf '%-22s %9s %9s %9s %9s %9s %9s\n' "" n zia Octave CPython zia/Oct zia/Py
for what in ${CLIFFS_STORES:-1 2 3 4 6 5 7 8 9}; do
  for n in 10000 40000 100000 1000000; do
    z=$(run "$zia" -e "n = $n; what = $what; $(cat "$here/cliffs_stores.zia")")
    o=$(octave "n = $n; what = $what;" "$here/cliffs_stores.m")
    p=$(run "$py" "$here/cliffs_stores.py" "$n" "$what")
    printf '%-22s %9s %9s %9s %9s %9s %9s\n' "${names[$((what - 1))]}" "$n" "$z" "$o" "$p" "$(ratio "$z" "$o")" \
      "$(ratio "$z" "$p")"
    if { [ "$what" != 5 ] && [ "$n" = 40000 ]; } || { [ "$what" = 1 ] && [ "$n" = 1000000 ]; } ||
       { [ "$what" = 4 ] && [ "$n" = 1000000 ]; } || { [ "$what" = 5 ] && [ "$n" = 100000 ]; }; then
      into=""
      { [ "$what" -le 2 ] || [ "$what" = 6 ]; } && into=" into a preallocated cell"
      [ "$what" -ge 3 ] && [ "$what" -le 4 ] && into=" into a preallocated struct array"
      [ "$what" -ge 7 ] && into=" into a preallocated cell matrix"
      echo "readme-row: ${names[$((what - 1))]}$into, $n times | $(ratio "$z" "$o") | Octave"
    fi
  done
done
fi
if want after; then
echo "== n stores of two cells after earlier allocations (bench/cliffs_after.{zia,m}); seconds, and growth from 10^5"
echo "   to 10^6 (linear is 10)"
after=("c(:, k) = {k; 'x'}" "c([k, k + n]) = {k, 'x'}")
printf '%-26s %9s %9s %9s %9s\n' "" n zia Octave zia/Oct
for what in 1 2; do
  z5=""; z6=""; o5=""; o6=""
  for n in 50000 100000 1000000; do
    z=$(run "$zia" -e "n = $n; what = $what; $(cat "$here/cliffs_after.zia")")
    o=$(octave "n = $n; what = $what;" "$here/cliffs_after.m")
    printf '%-26s %9s %9s %9s %9s\n' "${after[$((what - 1))]}" "$n" "$z" "$o" "$(ratio "$z" "$o")"
    [ "$n" = 100000 ] && z5="$z" && o5="$o"
    [ "$n" = 1000000 ] && z6="$z" && o6="$o"
    if [ "$n" = 50000 ]; then
      echo "readme-row: ${after[$((what - 1))]} after earlier allocations, $n times | $(ratio "$z" "$o") | Octave"
    fi
  done
  printf '%-26s %9s %9s %9s\n' "${after[$((what - 1))]}" "10^6/10^5" "$(ratio "$z6" "$z5")" "$(ratio "$o6" "$o5")"
done
fi
if want fills; then
echo "== everyday fills and updates of cells and struct arrays, n element stores; seconds, and growth from 10^4 to 10^5"
echo "   (linear is 10; bench/cliffs_fills.{zia,m})"
fills=("c(k) = {k}, cell(1, n)" "c(end+1) = {sprintf}, {}" "c{k} = sprintf, repmat({''})"
       "s(k).f = sprintf, repmat(struct)" "c{p(j)} = 1:10, scattered p" "s(k).f = [], repmat(struct 1:10)"
       "c{k} = 1:10, num2cell" "c{k} = f(k), anonymous f" "c{k} = c{k-1} + 1" "q.c{k} = 1:10"
       "c{k} = sprintf(g(k)), user g" "c{p(j)} = 1:10, read c{p(j-1)}" "c(p(j)) = {1:10}, scattered p"
       "c{k}(end+1) = k, k = n:-1:1" "s(p(j)).f = sprintf, scattered p" "c{k} = sprintf; numel(c), size(c, 2)"
       "q.c{k} = sprintf; q.last, q.count after" "c{k} = sprintf; m = count(c), user fn")
printf '%-34s %9s %9s %9s %9s\n' "" n zia Octave zia/Oct
for what in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18; do
  z4=""; z5=""; o4=""; o5=""
  for n in 10000 40000 100000; do
    z=$(run "$zia" -e "n = $n; what = $what; $(cat "$here/cliffs_fills.zia")")
    o=$(octave "n = $n; what = $what;" "$here/cliffs_fills.m")
    printf '%-34s %9s %9s %9s %9s\n' "${fills[$((what - 1))]}" "$n" "$z" "$o" "$(ratio "$z" "$o")"
    [ "$n" = 10000 ] && z4="$z" && o4="$o"
    [ "$n" = 100000 ] && z5="$z" && o5="$o"
    if [ "$n" = 40000 ] && [ "$what" -le 6 ]; then
      echo "readme-row: ${fills[$((what - 1))]}, $n stores | $(ratio "$z" "$o") | Octave"
    fi
  done
  printf '%-34s %9s %9s %9s\n' "${fills[$((what - 1))]}" "10^5/10^4" "$(ratio "$z5" "$z4")" "$(ratio "$o5" "$o4")"
done
fi
if want memory; then
echo "== peak memory of a fill of 4 * 10^5 cells with zeros(1, 10) + j (bench/cliffs.sh), MB over each side's"
echo "   program without the loop"
# peak PROGRAM...: the peak resident memory of the command in KB ("-" when it fails).
peak() {
  "$py" -c 'import resource, subprocess, sys
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if r.returncode == 0 else "-")' "$@"
}
mb() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.1f\n", (a - b) / 1024 }'; }
printf '%-28s %9s %9s %9s\n' "" zia Octave zia/Oct
setup="n = 400000; p = mod((0:n - 1) * 7919, n) + 1; c = cell(1, n);"
for order in scattered "in order"; do
  loop="for j = 1:n, c{p(j)} = zeros(1, 10) + j; end; x = c{1};"
  [ "$order" = "in order" ] && loop="for j = 1:n, c{j} = zeros(1, 10) + j; end; x = c{1};"
  echo "$setup x = c{1};" > "$tmp/base.m"; echo "$setup $loop" > "$tmp/fill.m"
  z=$(mb "$(peak "$zia" "$tmp/fill.m")" "$(peak "$zia" "$tmp/base.m")")
  o=$(mb "$(peak octave-cli --norc "$tmp/fill.m")" "$(peak octave-cli --norc "$tmp/base.m")")
  printf '%-28s %9s %9s %9s\n' "fill, $order" "$z" "$o" "$(ratio "$z" "$o")"
  echo "readme-row: fill of 4 * 10^5 cells, $order, peak memory | $(ratio "$z" "$o") | Octave"
done
fi
if want calls; then
echo "== a recursion d deep, 19 locals per frame: alone, after an early hole, with a global defined; seconds"
printf '%-7s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' d zia hole global hole/zia glob/zia Octave CPython \
  zia/Oct zia/Py
for d in 300 1200 3000 30000; do
  read -r z zh zg < <(run "$zia" -e "d = $d; $(cat "$here/cliffs_calls.zia")" | awk 'NF == 3 { print; next } { print "- - -" }')
  read -r o _ _ < <(octave "d = $d;" "$here/cliffs_calls.m" | awk 'NF == 3 { print; next } { print "- - -" }')
  p=$(run "$py" "$here/cliffs_calls.py" "$d")
  printf '%-7s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n' "$d" "$z" "$zh" "$zg" "$(ratio "$zh" "$z")" "$(ratio "$zg" "$z")" \
    "$o" "$p" "$(ratio "$z" "$o")" "$(ratio "$z" "$p")"
  [ "$d" = 3000 ] && echo "readme-row: recursion 3000 deep, 19 locals, a global defined | $(ratio "$zg" "$o") | Octave"
done
fi
