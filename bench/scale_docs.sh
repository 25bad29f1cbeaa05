#!/usr/bin/env bash
# Documents at scale: bench/scale_docs.sh [path/to/build/bin]. Documents whose draw handler plots 1:1e7,
# meshes rand(3000), shows rand(5000) as an image, shows two 400 x 400 surfaces in one 3-D box or a 3-D curve of
# 10^6 points are written by tv_writestate and drawn into a 640 x 480
# PNG by tv_render_png; matplotlib's Agg canvas makes and writes the same figure (bench/scale_docs_agg.py).
# Each figure is the elapsed seconds and peak resident MB of one separate process (/usr/bin/time), start-up
# included on both sides; the ratio is (write + draw) / matplotlib. Then the cost of drawing 10^6 points over
# 10^3: tv_render_png of plot(1:1e6) less plot(1:1e3), beside matplotlib's same difference. tv_render_png runs
# at its default block and once more with --mem 4e9, which leaves out the runtime's growth and re-runs.
# Pin the whole script to one quiet core (taskset -c 7 scripts/bench scale) for figures worth comparing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bin}"
py=/usr/bin/python3
peer="$here/scale_docs_agg.py"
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
sum() { { [ "$1" = - ] || [ "$2" = - ]; } && echo - || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
less() { { [ "$1" = - ] || [ "$2" = - ]; } && echo - || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'; }

# doc NAME EXPRESSION: a document whose one figure is drawn by EXPRESSION.
doc() {
  printf 'functions {@\nfunction big()\n  %s;\nend\n@}\nfigure "Big"\ndraw big()\n' "$2" > "$tmp/$1.tv"
}
doc plot3 'plot(1:1e3)'
doc plot6 'plot(1:1e6)'
doc plot7 'plot(1:1e7)'
doc mesh 'mesh(rand(3000))'
doc image 'image(rand(5000))'
# 3-D scenes larger than the painter, drawn in depth slabs: two 400 x 400 surfaces in one box (the polar one is
# no regular grid, so it goes through the painter) and a helix of 10^6 points.
doc surfaces '[r, a] = meshgrid(linspace(0.1, 1, 400), linspace(0, 2 * pi, 400)); surf(r .* cos(a), r .* sin(a), r .^ 2); [x, y] = meshgrid(linspace(-1, 1, 400)); surf(x, y, 0.5 - 0.5 * x .* y)'
doc helix 't = (0:999999) / 1e4; plot3(cos(t), sin(t), t / 100)'

echo "== documents at scale (bench/scale_docs.sh)"
echo "date: $(date -u +%Y-%m-%d), machine: $(uname -m), $(nproc --all) cores, load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-20s %8s %8s %8s %8s %9s %8s %8s %9s\n' document "write s" "write MB" "draw s" "draw MB" "draw4e9 s" \
  "mpl s" "mpl MB" "ours/mpl"
declare -A drawn
for c in plot7 mesh image plot3 plot6 surfaces helix; do
  read -r ws wk < <(measure "$bin/tv_writestate" "$tmp/$c.tv" "$tmp/$c.state")
  read -r rs rk < <(measure "$bin/tv_render_png" "$tmp/$c.tv" "$tmp/$c.png" 640x480)
  read -r gs _ < <(measure "$bin/tv_render_png" "$tmp/$c.tv" "$tmp/$c.png" 640x480 --mem 4e9)
  read -r ps pk < <(measure "$py" "$peer" "$c" "$tmp/$c.mpl.png")
  drawn[$c]="$rs"
  drawn[$c.mpl]="$ps"
  case "$c" in
    surfaces) expr="2x surf(400x400) in 3-D" ;;
    helix) expr="plot3 of 10^6 points" ;;
    *) expr="$(sed -n 3p "$tmp/$c.tv" | tr -d ' ;')" ;;
  esac
  r="$(ratio "$(sum "$ws" "$rs")" "$ps")"
  printf '%-20s %8s %8s %8s %8s %9s %8s %8s %9s\n' "$expr" "$ws" "$(mb "$wk")" "$rs" "$(mb "$rk")" "$gs" "$ps" \
    "$(mb "$pk")" "$r"
  case "$c" in
    plot7|image|mesh|surfaces) [ "$r" = - ] || echo "readme-row: write + draw $expr | $r | matplotlib" ;;
  esac
done
d="$(less "${drawn[plot6]}" "${drawn[plot3]}")"
dp="$(less "${drawn[plot6.mpl]}" "${drawn[plot3.mpl]}")"
echo "drawing 10^6 points over 10^3 (tv_render_png): +$d s; matplotlib +$dp s"
