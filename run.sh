#!/usr/bin/env bash
# Installs what is missing, builds Quenlar and starts the window on the given
# files or folders.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DQUENLAR_TESTS=OFF -DQUENLAR_BENCH=OFF >/dev/null
cmake --build build --parallel "$(nproc)" >&2
exec build/src/app/quenlar "$@"
