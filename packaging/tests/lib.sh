# Shared by the package tests: a scratch folder that goes away at exit, and
# the package unpacked into a root of its own there.

set -euo pipefail

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nuvelta-package-test.XXXXXX")
cleanups=()
cleanup() {
  local status=$?
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# unpack DEB ROOT: what "apt install" would put on the system, under ROOT.
unpack() {
  local deb=$1 root=$2
  [[ -f "$deb" ]] || fail "no package $deb (scripts/package builds it)"
  mkdir -p "$root"
  dpkg-deb -x "$deb" "$root"
}

# desktop_key FILE KEY: the value of KEY in the [Desktop Entry] group.
desktop_key() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$2"'=//p}' "$1" | head -n 1
}
