#!/usr/bin/env bash
# cmake --install into a temporary prefix: the programs, the bundle, the desktop entry, its icon and the MIME
# package land where they belong; the entry is valid (desktop-file-validate) and names the MIME types of the
# package, whose globs a MIME database built from it gives for a document text and a saved state; and the
# installed tarvolin starts on the installed bundle (its figure window stays up until the time limit ends it).
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tarvolin bin/zia bin/tv_writestate share/tarvolin/bundle/Resources/state \
         share/tarvolin/bundle/Resources/Info.ini share/tarvolin/bundle/Resources/include/engine/zia_extmodule.h \
         share/tarvolin/bundle/Resources/TV_files/oscillation.tv share/applications/tarvolin.desktop \
         share/icons/hicolor/scalable/apps/tarvolin.svg share/mime/packages/tarvolin.xml; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
entry="$prefix/share/applications/tarvolin.desktop"
grep -qx "Exec=tarvolin %f" "$entry"
for tool in desktop-file-validate update-mime-database; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup headless installs it)"; exit 1; }
done
desktop-file-validate "$entry" || { echo "desktop-file-validate refused $entry"; exit 1; }
# The types the entry names are the package's, and the database built from the package types the files.
update-mime-database "$prefix/share/mime" >"$prefix/mime.txt" 2>&1 ||
  { echo "update-mime-database refused the package:"; cat "$prefix/mime.txt"; exit 1; }
for pair in "*.tv application/x-tarvolin" "*.state application/x-tarvolin-state"; do
  glob="${pair%% *}" type="${pair#* }"
  awk -F: -v t="$type" -v g="$glob" '$2 == t && $3 == g { found = 1 } END { exit !found }' \
      "$prefix/share/mime/globs2" ||
    { echo "the MIME database gives no $type for $glob:"; cat "$prefix/mime.txt" "$prefix/share/mime/globs2"; exit 1; }
  tr ';=' '\n\n' <"$entry" | grep -qx "$type" || { echo "the desktop entry does not name $type"; exit 1; }
done
rc=0
QT_QPA_PLATFORM=offscreen timeout 3 "$prefix/bin/tarvolin" >"$prefix/out.txt" 2>"$prefix/err.txt" || rc=$?
if [ "$rc" -ne 124 ] || grep -q "no application bundle" "$prefix/err.txt"; then
  echo "the installed tarvolin did not start on its bundle (exit $rc):"; cat "$prefix/err.txt"; exit 1
fi
echo "install tree: 1 passed, 0 failed"
