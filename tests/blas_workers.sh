#!/usr/bin/env bash
# OpenBLAS's workers wait passively in zia and tarvolin unless the caller chose a policy, a spin count or one
# thread, or there is one processor to run on: for each environment, how many times libgomp was loaded (2: the
# program restarted itself), the spin count it uses in the end, and the environment a zia program sees (the
# caller's, without what the restart added).
#   tests/blas_workers.sh ZIA TARVOLIN
set -uo pipefail
zia="$1"
tarvolin="$2"
show="disp(['[' getenv('OMP_WAIT_POLICY') '|' getenv('ZIA_OMP_WAIT_POLICY_ADDED') ']'])"
all="$(taskset -pc $$ | sed 's/.*: *//')"  # the processors this test may run on
one="${all%%[,-]*}"                        # the first of them
if [ "$all" = "$one" ]; then echo "one processor only: nothing restarts"; exit 77; fi
fail=0
# Reports "loads spin-count" of libgomp's displays in $1.
loads() { echo "$(grep -c "GOMP_SPINCOUNT" <<<"$1") $(grep -o "GOMP_SPINCOUNT = '[0-9]*'" <<<"$1" | tail -n 1 | tr -dc 0-9)"; }
# given environment | processors | loads and spin count | what the program sees
while IFS='|' read -r given cpus want sees; do
  out="$(env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT -u ZIA_OMP_WAIT_POLICY_ADDED $given OMP_DISPLAY_ENV=verbose \
         taskset -c "$([ "$cpus" = one ] && echo "$one" || echo "$all")" "$zia" -e "$show" 2>&1)"
  got="$(loads "$out")"
  seen="$(grep -o '^\[.*\]$' <<<"$out")"
  if [ "$got" != "$want" ] || [ "$seen" != "$sees" ]; then
    echo "BAD zia with [$given] on $cpus: loads, spin count $got (want $want), sees $seen (want $sees)"
    fail=1
  else
    echo "ok  zia with [$given] on $cpus: $got, sees $seen"
  fi
done <<'CASES'
|all|2 0|[|]
OMP_WAIT_POLICY=active|all|1 30000000000|[active|]
OMP_WAIT_POLICY=passive|all|1 0|[passive|]
GOMP_SPINCOUNT=1234|all|1 1234|[|]
OMP_NUM_THREADS=1|all|1 300000|[|]
OPENBLAS_NUM_THREADS=1|all|1 300000|[|]
OMP_NUM_THREADS=2|all|2 0|[|]
|one|1 300000|[|]
CASES
# The application restarts before Qt starts: its usage error comes once, from the restarted process.
out="$(env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT QT_QPA_PLATFORM=offscreen OMP_DISPLAY_ENV=verbose "$tarvolin" --state 2>&1)"
got="$(loads "$out")"
usages="$(grep -c "usage: tarvolin" <<<"$out")"
if [ "$got" != "2 0" ] || [ "$usages" != 1 ]; then
  echo "BAD tarvolin: loads, spin count $got (want 2 0), $usages usage lines (want 1)"
  fail=1
else
  echo "ok  tarvolin: $got"
fi
exit $fail
