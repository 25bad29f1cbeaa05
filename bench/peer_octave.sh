# Sourced by the benchmarks that run Octave as a peer: installs Debian's octave package when octave-cli is
# missing (benchmark only) and makes a temporary folder $tmp, removed at exit.
if ! command -v octave-cli >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends octave >/dev/null
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
