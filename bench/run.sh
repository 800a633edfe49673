#!/usr/bin/env bash
# Builds the release preset's benchmark targets and runs every benchmark against its peer,
# printing a table of ratios with PASS/MISS per target. Arguments go to bench/run.py.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release -B build/release >/dev/null
cmake --build build/release -j2 --target vornex store_bench engine_bench
exec python3 bench/run.py --build build/release "$@"
