#!/usr/bin/env bash
# Values grown one element at a time: bench/values.sh [path/to/zia]. For n = 10^4, 10^5 and 10^6, the seconds
# of n appends v(end+1) = k, ch(end+1) = 'a', L(end+1) = true, c{end+1} = k and s(end+1).f = k, and of [x{:}] and
# horzcat(x{:}) over a cell of n numbers; beside them CPython's list.append (bench/values_append.py) and
# Lua 5.4's t[#t+1] = k (bench/values_append.lua) for the same n, from the same run, all pinned by the caller.
# Then 1,000 calls each of numel(x), size(x), x(k), a user function first(x) = x(1), size(x, 2), [m, n] = size(x),
# isa(x, 'double'), first through a handle f(x) and an anonymous g = @(v) v(1), and 1,000 y = x, for
# x = rand(1, 1e6), beside numpy's x.size, x.shape, x[k], first(x), x.shape[0], a dtype test, f(x) and a
# lambda (bench/values_reads.{zia,py}). Then the
# read-only built-ins sum, max, mean, cumsum, exp, sqrt and abs of 10^7 numbers beside numpy's (medians of 9,
# bench/values_kernels.{zia,py}). Last a loop reading every element of a stored cell and struct array.
# Timings are taken inside each program (tic/toc, time.perf_counter, os.clock) and exclude start-up.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zia="${1:-$here/../build/bin/zia}"
py=/usr/bin/python3
lua=lua5.4
echo "== values grown by steps (bench/values.sh)"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %8s %8s\n' n "v(end+1)" "ch(end+1)" "L(end+1)" "c{end+1}" \
  "s(end+1)" "[x{:}]" horzcat "py.append" "lua t[#t+1]" "v/py" "v/lua"
for n in 10000 100000 1000000; do
  read -r v ch L c s cat hc < <("$zia" -e "n = $n; $(cat "$here/values_append.zia")")
  read -r p < <("$py" "$here/values_append.py" "$n")
  read -r l < <("$lua" "$here/values_append.lua" "$n")
  printf '%-9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %8s %8s\n' "$n" "$v" "$ch" "$L" "$c" "$s" "$cat" "$hc" "$p" "$l" \
    "$(awk -v a="$v" -v b="$p" 'BEGIN { printf "%.2f", a / b }')" "$(awk -v a="$v" -v b="$l" 'BEGIN { printf "%.2f", a / b }')"
  if [ "$n" = 1000000 ]; then
    echo "readme-row: 10^6 appends v(end+1) = k | $(awk -v a="$v" -v b="$p" 'BEGIN { printf "%.2f", a / b }') | CPython list.append"
    echo "readme-row: 10^6 appends v(end+1) = k | $(awk -v a="$v" -v b="$l" 'BEGIN { printf "%.2f", a / b }') | Lua 5.4"
  fi
done
echo "(Octave is not installed: no Octave column)"
echo "== 1,000 reads of x = rand(1, 1e6), seconds (numpy: x.size, x.shape, x[k], first(x))"
read -r n s k f y d m a fh fa < <("$zia" "$here/values_reads.zia")
read -r pn ps pk pf pd pm pa pfh pfa < <("$py" "$here/values_reads.py")
row='%-8s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n'
printf "$row" "" "numel(x)" "size(x)" "x(k)" "first(x)" "y = x" "size(x,2)" "[m,n]=size" "isa" "f(x) @" "g(x) anon"
printf "$row" zia "$n" "$s" "$k" "$f" "$y" "$d" "$m" "$a" "$fh" "$fa"
printf "$row" numpy "$pn" "$ps" "$pk" "$pf" - "$pd" "$pm" "$pa" "$pfh" "$pfa"
echo "== sum, max, mean, cumsum, exp, sqrt, abs of x = rand(1, 1e7), median of 9, seconds (bench/values_kernels.{zia,py})"
read -r -a zk < <("$zia" "$here/values_kernels.zia")
read -r -a pk < <("$py" "$here/values_kernels.py")
printf '%-8s %9s %9s %9s %9s %9s %9s %9s\n' "" sum max mean cumsum exp sqrt abs
printf '%-8s %9s %9s %9s %9s %9s %9s %9s\n' zia "${zk[@]}"
printf '%-8s %9s %9s %9s %9s %9s %9s %9s\n' numpy "${pk[@]}"
ratios=()
for j in 0 1 2 3 4 5 6; do ratios+=("$(awk -v a="${zk[$j]}" -v b="${pk[$j]}" 'BEGIN { printf "%.2f", a / b }')"); done
printf '%-8s %9s %9s %9s %9s %9s %9s %9s\n' zia/np "${ratios[@]}"
kernels=(sum max mean cumsum)
for j in 0 1 2 3; do echo "readme-row: ${kernels[$j]} of 10^7 | ${ratios[$j]} | numpy"; done
echo "== a loop reading every element of a cell of n numbers (struct array fields alike), seconds"
printf '%-9s %10s %10s %12s %10s %12s\n' n "c{k} fwd" "s(k).f fwd" "c{k} = c{k}+1" "py list" "lua t[k]"
for n in 10000 100000; do
  read -r c s w < <("$zia" -e "n = $n; c = num2cell(1:n); s = struct('f', 0); for k = 1:n, s(k).f = k; end;
    tic; t = 0; for k = 1:n, t = t + c{k}; end; a = toc; tic; t = 0; for k = 1:n, t = t + s(k).f; end; b = toc;
    w = NaN; if n <= 10000, tic; for k = 1:n, c{k} = c{k} + 1; end; w = toc; end; fprintf('%.4f %.4f %.4f\n', a, b, w);")
  read -r p < <("$py" -c "import time; n = $n; c = list(range(1, n + 1)); t0 = time.perf_counter(); t = 0
for k in range(n): t += c[k]
print('%.4f' % (time.perf_counter() - t0))")
  read -r l < <("$lua" -e "local n = $n; local c = {}; for k = 1, n do c[k] = k end; local t0 = os.clock(); local t = 0
for k = 1, n do t = t + c[k] end; print(string.format('%.4f', os.clock() - t0))")
  printf '%-9s %10s %10s %12s %10s %12s\n' "$n" "$c" "$s" "$w" "$p" "$l"
done
echo "(writes c{k} = ... walk to the element: O(n) each, timed at 10^4 only)"
