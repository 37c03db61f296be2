#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in
# build-fuzz/ and runs each for SECONDS, one after the other.
#   fuzz/run.sh SECONDS [TARGET...]     default: every target
# Environment: FUZZ_JOBS (targets run side by side, default 1), FUZZ_BUILD_DIR
# (default build-fuzz/).
# Each target keeps its grown corpus in build-fuzz/corpus/<target>/ and its
# log in build-fuzz/logs/<target>.log; a finding is saved beside the log and
# makes the script fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs=${FUZZ_JOBS:-1}

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLAR_FUZZ=ON -DQUENLAR_TESTS=OFF -DQUENLAR_GUI=OFF -DQUENLAR_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(read_id3v1 read_id3v2 read_ape roundtrip_id3v1 roundtrip_id3v2 roundtrip_ape ini language macro import)
fi
cmake --build "$build" --parallel "$(nproc)" --target make-seeds $(printf 'fuzz_%s ' "${targets[@]}")
"$build/fuzz/make-seeds" "$build/seeds"
mkdir -p "$build/logs"

run_one() {
  local t=$1 corpus="$build/corpus/$1"
  mkdir -p "$corpus" "$build/findings/$t"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_limit_mb=2048
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
       -max_len=65536 -timeout=20 -artifact_prefix="$build/findings/$t/" \
       "$corpus" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1; then
    local stats
    stats=$(grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/logs/$t.log" | awk '{print $2}' | paste -sd' ')
    local cov
    cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$build/logs/$t.log" | tail -1)
    echo "ok   $t: ${seconds}s, executions and peak MB: $stats, $cov, corpus $(ls "$corpus" | wc -l)"
  else
    echo "FAIL $t: see $build/logs/$t.log and $build/findings/$t/"
    return 1
  fi
}

status=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
