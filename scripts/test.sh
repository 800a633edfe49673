#!/usr/bin/env bash
# Installs what the build needs, builds the dev preset (sanitizers on) and every target of the
# release preset, then runs every test (in the dev build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
# The type library checks register only where widl exists; CI must run them, so insist on it.
if ! command -v widl >/dev/null && ! command -v x86_64-w64-mingw32-widl >/dev/null &&
   ! command -v i686-w64-mingw32-widl >/dev/null; then
  echo "test.sh: widl not found (Debian package mingw-w64-tools); cannot check the type library" >&2
  exit 1
fi
cmake --preset dev >/dev/null
cmake --build --preset dev
# The optimised build must build too, every target of it (tests and benchmarks included).
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset dev

# The Windows build (mingw-w64 cross build) and its tests under Wine, in a throwaway prefix that
# is made here and removed afterwards, whatever happens: never the user's own ~/.wine.
cmake --preset windows >/dev/null
cmake --build --preset windows
wine_dir=$(mktemp -d)
cleanup_wine() {
  WINEPREFIX="$wine_dir/prefix" WINEDEBUG=-all wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_dir"
}
trap cleanup_wine EXIT
export WINEPREFIX="$wine_dir/prefix" WINEDEBUG=-all
wineboot -i >/dev/null 2>&1
wineserver -w
# Wine's server stops a few seconds after its last program; a test program that starts at that
# moment loses its connection ("recvmsg: Connection reset by peer") and fails without having run.
# Such a test runs once more. (A persistent server is no cure: the helper processes it keeps alive
# hold the first test program's output pipe open.)
ctest --preset windows --repeat until-pass:2
