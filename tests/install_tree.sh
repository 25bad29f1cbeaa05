#!/usr/bin/env bash
# cmake --install into a temporary prefix: the programs, the bundle, the desktop entry and its icon land where
# they belong, and the installed tarvolin starts on the installed bundle (its figure window stays up until the
# time limit ends it).
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tarvolin bin/zia bin/tv_writestate share/tarvolin/bundle/Resources/state \
         share/tarvolin/bundle/Resources/Info.ini share/tarvolin/bundle/Resources/include/engine/zia_extmodule.h \
         share/tarvolin/bundle/Resources/TV_files/oscillation.tv share/applications/tarvolin.desktop \
         share/icons/hicolor/scalable/apps/tarvolin.svg; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
grep -qx "Exec=tarvolin %f" "$prefix/share/applications/tarvolin.desktop"
rc=0
QT_QPA_PLATFORM=offscreen timeout 3 "$prefix/bin/tarvolin" >"$prefix/out.txt" 2>"$prefix/err.txt" || rc=$?
if [ "$rc" -ne 124 ] || grep -q "no application bundle" "$prefix/err.txt"; then
  echo "the installed tarvolin did not start on its bundle (exit $rc):"; cat "$prefix/err.txt"; exit 1
fi
echo "install tree: 1 passed, 0 failed"
