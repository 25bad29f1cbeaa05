# Sourced by the benchmarks whose programs print "NAME SECONDS" lines on both sides, after $limit is set.
# times PROGRAM...: its lines, nothing when it fails or outlasts $limit seconds.
times() { timeout "$limit" "$@" 2>/dev/null || true; }
# ratio A B: A / B to two places, "-" when either is missing.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b <= 0) print "-"; else printf "%.2f\n", a / b }'; }
# pick NAME FILE: the seconds of the line NAME in FILE.
pick() { awk -v w="$1" '{ t = $NF; $NF = ""; sub(/ $/, ""); if ($0 == w) print t }' "$2"; }
