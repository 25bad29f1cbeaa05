#!/usr/bin/env bash
# OpenBLAS's workers wait passively in zia and tarvolin unless the caller chose a policy or a spin count:
# libgomp's spin count (the last one it reports, after the restart) for each environment, and the environment
# a zia program sees (the caller's, without what the restart added).
#   tests/blas_workers.sh ZIA TARVOLIN
set -uo pipefail
zia="$1"
tarvolin="$2"
show="disp(['[' getenv('OMP_WAIT_POLICY') '|' getenv('ZIA_OMP_WAIT_POLICY_ADDED') ']'])"
fail=0
# given environment | spin count libgomp uses | what the program sees
while IFS='|' read -r given spins sees; do
  out="$(env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT -u ZIA_OMP_WAIT_POLICY_ADDED $given OMP_DISPLAY_ENV=verbose \
         "$zia" -e "$show" 2>&1)"
  got="$(grep -o "GOMP_SPINCOUNT = '[0-9]*'" <<<"$out" | tail -n 1 | tr -dc 0-9)"
  seen="$(grep -o '^\[.*\]$' <<<"$out")"
  if [ "$got" != "$spins" ] || [ "$seen" != "$sees" ]; then
    echo "BAD zia with [$given]: spin count $got (want $spins), sees $seen (want $sees)"
    fail=1
  else
    echo "ok  zia with [$given]: spin count $got, sees $seen"
  fi
done <<'CASES'
|0|[|]
OMP_WAIT_POLICY=active|30000000000|[active|]
OMP_WAIT_POLICY=passive|0|[passive|]
GOMP_SPINCOUNT=1234|1234|[|]
CASES
# The application restarts before Qt starts: its usage error comes once, from the restarted process.
out="$(env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT QT_QPA_PLATFORM=offscreen OMP_DISPLAY_ENV=verbose "$tarvolin" --state 2>&1)"
got="$(grep -o "GOMP_SPINCOUNT = '[0-9]*'" <<<"$out" | tail -n 1 | tr -dc 0-9)"
usages="$(grep -c "usage: tarvolin" <<<"$out")"
if [ "$got" != 0 ] || [ "$usages" != 1 ]; then
  echo "BAD tarvolin: spin count $got (want 0), $usages usage lines (want 1)"
  fail=1
else
  echo "ok  tarvolin: spin count 0"
fi
exit $fail
