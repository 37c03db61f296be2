#!/usr/bin/env bash
# Installs what is missing, builds Quenlar with its tests and runs them.
#   ./test.sh             the whole suite
#   ./test.sh --sanitize  the whole suite under AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build=build-test
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  # The benchmarks prove speed, which a sanitizer build cannot show.
  extra=(-DQUENLAR_SANITIZE=ON -DQUENLAR_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

cmake -S . -B "$build" -G Ninja -DQUENLAR_TESTS=ON "${extra[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
