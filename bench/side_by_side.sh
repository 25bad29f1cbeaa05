# Sourced by the benchmarks that set a zia program beside its numpy twin: side_by_side STEM WIDTH N... runs
# bench/STEM.zia (with n set) and bench/STEM.py (n as its argument) for each N with $zia and $py, each printing
# its seconds on one line in the order of the array `names`, and prints a table of ms and ratios (names in
# columns of WIDTH).
side_by_side() {
  local stem="$1" width="$2" n j
  shift 2
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  for n in "$@"; do
    read -r -a zk < <("$zia" -e "n = $n; $(cat "$dir/$stem.zia")")
    read -r -a pk < <("$py" "$dir/$stem.py" "$n")
    printf "%-${width}s %9s %9s %8s\n" "n=$n" zia numpy zia/np
    for j in "${!names[@]}"; do
      awk -v nm="${names[$j]}" -v a="${zk[$j]}" -v b="${pk[$j]}" -v w="$width" \
        'BEGIN { printf "%-" w "s %9.2f %9.2f %8.2f\n", nm, a * 1e3, b * 1e3, (b > 0 ? a / b : 0) }'
    done
  done
}
