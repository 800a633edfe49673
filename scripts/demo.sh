#!/usr/bin/env bash
# Installs what the build needs, builds the release preset and runs the main job on the
# built-in demo machine (a fresh machine image under build/demo-machine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vornex
machine="${VORNEX_DEMO_MACHINE:-build/demo-machine}"
vornex=build/release/tools/vornex
"$vornex" --machine "$machine" init --demo --force
"$vornex" --machine "$machine" reg export 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
find "$machine/drives" -type f | sort
