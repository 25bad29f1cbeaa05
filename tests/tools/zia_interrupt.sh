#!/usr/bin/env bash
# zia stops a running program on Ctrl+C (SIGINT): "Interrupted" on standard error, a non-zero exit status,
# within a second, both in an endless loop of the interpreter and inside a long built-in.
set -u
zia="$1"
shift  # further arguments go to zia (--opt N)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
programs=(
  "while true, end"
  "k = 0; while true, k = k + 1; end"
  "regexp(repmat('7', 1, 5000), '[0-9]*[0-9a-z]*[0-9]*[0-9a-z]*[0-9]*[0-9a-z]*!')"
)
for program in "${programs[@]}"; do
  "$zia" "$@" -e "$program" >"$dir/out" 2>"$dir/err" &
  pid=$!
  sleep 0.5  # the engine has started (the regexp runs up to its 2 s limit)
  kill -INT "$pid"
  for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running 1 s after SIGINT: $program"
    kill -KILL "$pid"
    fail=1
  fi
  wait "$pid"
  status=$?
  if [ "$status" -eq 0 ]; then echo "exit status 0 after SIGINT: $program"; fail=1; fi
  if ! grep -qx Interrupted "$dir/err"; then echo "no 'Interrupted' line: $program"; cat "$dir/err"; fail=1; fi
done
exit $fail
