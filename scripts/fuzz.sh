#!/usr/bin/env bash
# The long fuzz runs: installs clang with libFuzzer, builds the fuzz preset and runs each fuzz
# target for FUZZ_RUNS executions (default one million) from its seed corpus, then prints a
# table of what ran. New inputs collect under build/fuzzing/fuzz/corpus/TARGET and crashes under
# build/fuzzing/fuzz/artifacts/TARGET; the seeds in fuzz/corpus are never written.
#
#   bash scripts/fuzz.sh                  every target
#   bash scripts/fuzz.sh kvd reg_file     the named ones
#   FUZZ_RUNS=20000 bash scripts/fuzz.sh  a short run
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh

# clang 16: the first clang whose C++20 library support covers std::source_location.
packages=(clang-16 libclang-rt-16-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "fuzz: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

all=(kvd kv_json reg_file shell_link version_resource date custom_script machine_json)
targets=("${all[@]}")
[ $# -gt 0 ] && targets=("$@")
for t in "${targets[@]}"; do
  [ -d "fuzz/corpus/$t" ] || { echo "fuzz: no target $t (targets: ${all[*]})" >&2; exit 2; }
done
runs="${FUZZ_RUNS:-1000000}"
out=build/fuzzing/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

summary="$out/summary.txt"
printf '%-18s %12s %9s %9s %8s  %s\n' target executions seconds 'exec/s' corpus result > "$summary"
failed=0
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
  log="$out/$t.log"
  echo "fuzz: $t, $runs executions (log: $log)" >&2
  start=$(date +%s)
  result=ok
  if ! "$out/fuzz_$t" -runs="$runs" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$t/" "$out/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    result="FAILED: $(ls -t "$out/artifacts/$t" | head -1)"
    failed=1
  fi
  seconds=$(($(date +%s) - start))
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(ls "$out/corpus/$t" | wc -l)
  printf '%-18s %12s %9s %9s %8s  %s\n' "$t" "${executed:-?}" "$seconds" "${rate:-?}" "$corpus" \
    "$result" >> "$summary"
done
cat "$summary"
exit $failed
