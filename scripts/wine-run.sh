#!/usr/bin/env bash
# Runs a Windows program under Wine, in the prefix that WINEPREFIX names: the Windows build's
# emulator for ctest. It refuses to run without WINEPREFIX, so that no test touches the user's
# own ~/.wine; scripts/test.sh makes a throwaway prefix for each run.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: WINEPREFIX is not set; make a throwaway prefix first (see scripts/test.sh)" >&2
  exit 2
fi
export WINEDEBUG=-all
exec wine "$@"
