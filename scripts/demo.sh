#!/usr/bin/env bash
# Installs what the build needs, builds the release preset and runs the demo end to end on a
# fresh demo machine (under build/demo-machine): plant the sample threats, quick scan, clean,
# list the quarantine, restore one threat.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vornex
machine="${VORNEX_DEMO_MACHINE:-build/demo-machine}"
report="$(dirname "$machine")/demo-report.html"
vornex() { build/release/tools/vornex --machine "$machine" "$@"; }

step() { printf '\n== %s\n' "$*"; }

step "vornex init --demo: a Windows XP machine image with sample threats and their definitions"
vornex init --demo --force

step "vornex scan quick --html $report"
# Exit status 1 means threats were found: that is what the demo expects.
status=0
vornex scan quick --html "$report" || status=$?
if [ "$status" -ne 1 ]; then
  echo "demo: the quick scan found no threats (exit status $status)" >&2
  exit 1
fi

step "vornex clean: every threat of the last scan goes into the quarantine"
vornex clean

step "vornex quarantine list"
vornex quarantine list
qid=$(vornex --json quarantine list | sed -n 's/.*"quarantineId": "\([^"]*\)".*/\1/p' | head -n 1)
if [ -z "$qid" ]; then
  echo "demo: the quarantine is empty after the clean" >&2
  exit 1
fi

step "vornex quarantine restore $qid: one threat goes back where it was"
vornex quarantine restore "$qid"
vornex quarantine list

step "vornex diagnostics"
vornex diagnostics
