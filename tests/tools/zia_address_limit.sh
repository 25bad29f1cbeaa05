#!/usr/bin/env bash
# zia under an address-space limit (ulimit -v) below the machine's memory: the block reserves what the limit
# leaves and its regions take their shares of that, so a 72 MB matrix and twenty of 8 MB are made, and a
# request far beyond the limit fails with a memory error while the engine goes on. Each limit in KB: 6 GB, and
# 3 GB.
set -u
zia="$1"
program="x = zeros(3000); fprintf('%d\n', size(x, 1)); clear x
C = {}; for k = 1:20, C{k} = zeros(1000) + k; end; fprintf('%d %d\n', numel(C), C{20}(end))
try, y = zeros(1e5); catch err, fprintf('%s\n', err.identifier); end
fprintf('%d\n', numel(zeros(1, 10)))"
expected=$'3000\n20 20\nZIA:dataOverflow\n10'
fail=0
for limit in 6000000 3000000; do
  out=$(ulimit -v "$limit" && timeout 60 "$zia" -e "$program" 2>&1)
  status=$?
  if [ "$status" != 0 ] || [ "$out" != "$expected" ]; then
    echo "ulimit -v $limit: exit status $status, output:"
    echo "$out"
    fail=1
  fi
done
exit $fail
