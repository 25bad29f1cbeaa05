# Sourced by the benchmarks that set a zia program beside its numpy twin: side_by_side STEM WIDTH N... runs
# bench/STEM.zia (with n set) and bench/STEM.py (n as its argument) for each N with $zia and $py, each printing
# its seconds on one line in the order of the array `names`, and prints a table of ms and ratios (names in
# columns of WIDTH). The entries NAME@N of the array `readme` are also printed as rows of the table of ratios
# ("readme-row: NAME of N | RATIO | numpy", which scripts/bench --readme-rows gathers; `readme_what`, a printf
# format of NAME and N, words the row otherwise).
count_text() { awk -v n="$1" 'BEGIN { k = 0; while (n >= 10 && n % 10 == 0) { n /= 10; k++ } if (n == 1 && k > 1) printf "10^%d", k; else printf "%d", n * 10 ^ k }'; }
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
      if [[ " ${readme[*]-} " == *" ${names[$j]}@$n "* ]]; then
        # shellcheck disable=SC2059  # the format is the caller's
        awk -v nm="$(printf "${readme_what:-%s of %s}" "${names[$j]}" "$(count_text "$n")")" -v a="${zk[$j]}" -v b="${pk[$j]}" \
          'BEGIN { if (b > 0) printf "readme-row: %s | %.2f | numpy\n", nm, a / b }'
      fi
    done
  done
}
