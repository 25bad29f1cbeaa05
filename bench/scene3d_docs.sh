#!/usr/bin/env bash
# 3-D scenes at scale: bench/scene3d_docs.sh [path/to/build/bin]. Documents whose draw handler shows two
# 400 x 400 surfaces in one box (a polar one, which is not a regular grid and so goes through the painter, and a
# plain one) and a 3-D helix of 10^6 points are drawn into a 640 x 480 PNG by tv_render_png; matplotlib's Agg
# canvas makes and writes the same figure (bench/scene3d_agg.py). Each figure is the elapsed seconds and peak
# resident MB of one separate process (/usr/bin/time), start-up included on both sides. Both scenes are larger
# than the painter, so they are drawn in depth slabs.
# Pin the whole script to one quiet core (taskset -c 7 bench/scene3d_docs.sh) for figures worth comparing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
py=/usr/bin/python3
peer="$here/scene3d_agg.py"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# measure CMD...: prints "seconds KB" of one run (output discarded), "- -" when it fails or outlasts 600 s.
measure() {
  if timeout 600 /usr/bin/time -f '%e %M' -o "$tmp/t" "$@" >/dev/null 2>"$tmp/err"; then
    tail -1 "$tmp/t"
  else
    echo "- -"
    head -3 "$tmp/err" >&2
  fi
}
mb() { [ "$1" = - ] && echo - || awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
ratio() { { [ "$1" = - ] || [ "$2" = - ]; } && echo - || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# doc NAME LINE...: a document whose one figure is drawn by the lines.
doc() {
  local name="$1"
  shift
  { printf 'functions {@\nfunction big()\n'; printf '  %s\n' "$@"; printf 'end\n@}\nfigure "Big"\ndraw big()\n'; } \
    > "$tmp/$name.tv"
}
doc surfaces '[r, a] = meshgrid(linspace(0.1, 1, 400), linspace(0, 2 * pi, 400));' \
  'surf(r .* cos(a), r .* sin(a), r .^ 2);' '[x, y] = meshgrid(linspace(-1, 1, 400));' \
  'surf(x, y, 0.5 - 0.5 * x .* y);'
doc helix 't = (0:999999) / 1e4;' 'plot3(cos(t), sin(t), t / 100);'

echo "== 3-D scenes at scale (bench/scene3d_docs.sh)"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), $(nproc --all) cores, load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-34s %8s %8s %8s %8s %9s\n' scene "ours s" "ours MB" "mpl s" "mpl MB" "ours/mpl"
for c in surfaces helix; do
  read -r rs rk < <(measure "$bin/tv_render_png" "$tmp/$c.tv" "$tmp/$c.png" 640x480)
  read -r ps pk < <(measure "$py" "$peer" "$c" "$tmp/$c.mpl.png")
  case "$c" in
    surfaces) what="two 400x400 surfaces in one box" ;;
    helix) what="3-D curve of 10^6 points" ;;
  esac
  printf '%-34s %8s %8s %8s %8s %9s\n' "$what" "$rs" "$(mb "$rk")" "$ps" "$(mb "$pk")" "$(ratio "$rs" "$ps")"
done
