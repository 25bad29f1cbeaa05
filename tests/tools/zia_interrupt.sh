#!/usr/bin/env bash
# zia stops a running program on Ctrl+C (SIGINT): "Interrupted" on standard error and a non-zero exit status,
# in an empty endless loop, in one with a body, and in a loop of large products, which stops within 5 s of the
# first SIGINT (a product takes a tenth of a second or so).
# SIGINT is sent every 0.2 s until zia ends (a background job starts with SIGINT ignored until zia installs its
# handler), for at most 30 s (a sanitizer build on a loaded machine starts slowly).
set -u
zia="$1"
shift  # further arguments go to zia (--opt N)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
programs=(
  "while true, end"
  "k = 0; while true, k = k + 1; end"
  "a = rand(600); fprintf(2, 'running\\n'); while true, b = a * a; end"
)
for program in "${programs[@]}"; do
  "$zia" "$@" -e "$program" >"$dir/out" 2>"$dir/err" &
  pid=$!
  # A program that says it is running is timed from the first SIGINT after that.
  timed=0
  if [ "${program#*running}" != "$program" ]; then
    timed=1
    for _ in $(seq 300); do
      grep -q running "$dir/err" && break
      sleep 0.1
    done
  fi
  first=$(date +%s%N)
  for _ in $(seq 150); do
    sleep 0.2
    kill -INT "$pid" 2>/dev/null || break
  done
  late_ms=$(( ($(date +%s%N) - first) / 1000000 ))
  if [ "$timed" -eq 1 ] && [ "$late_ms" -gt 5000 ]; then
    echo "stopped $late_ms ms after the first SIGINT: $program"
    fail=1
  fi
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running 30 s after the first SIGINT: $program"
    kill -KILL "$pid"
    fail=1
  fi
  wait "$pid"
  status=$?
  if [ "$status" -eq 0 ]; then echo "exit status 0 after SIGINT: $program"; fail=1; fi
  if ! grep -qx Interrupted "$dir/err"; then echo "no 'Interrupted' line: $program"; cat "$dir/err"; fail=1; fi
done
exit $fail
