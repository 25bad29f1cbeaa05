#!/usr/bin/env bash
# tarvolin without a display: with no display named, with the X platform asked for and no display, and with a
# display that no server answers, it writes one line that says what is missing and ends with status 1; the
# usage needs no display.
#   no_display.sh TARVOLIN
set -uo pipefail
tarvolin="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
failed=0
# Each case: a name, then the environment settings beside an empty DISPLAY and WAYLAND_DISPLAY.
cases=("nothing named|" "the X platform|QT_QPA_PLATFORM=xcb" "no server at :97|QT_QPA_PLATFORM=xcb DISPLAY=:97")
for c in "${cases[@]}"; do
  name="${c%%|*}" settings="${c#*|}"
  rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$out" $settings \
    timeout 20 "$tarvolin" >"$out/stdout" 2>"$out/stderr" || rc=$?
  lines=$(wc -l <"$out/stderr")
  if [ "$rc" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q "no display.*QT_QPA_PLATFORM=offscreen" "$out/stderr" ||
     [ -s "$out/stdout" ]; then
    echo "$name: exit $rc, $lines lines on standard error, want 1 and one line:"; cat "$out/stderr" "$out/stdout"
    failed=$((failed + 1))
  fi
done
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tarvolin" --help >"$out/stdout" 2>"$out/stderr" || rc=$?
if [ "$rc" -ne 0 ] || ! grep -q "^usage: tarvolin" "$out/stdout" || [ -s "$out/stderr" ]; then
  echo "--help without a display: exit $rc:"; cat "$out/stdout" "$out/stderr"
  failed=$((failed + 1))
fi
echo "no display: $((${#cases[@]} + 1 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
