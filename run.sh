#!/usr/bin/env bash
# Installs what is missing, builds Quenlar and starts it on the given files
# or folders.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DQUENLAR_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)" >&2
if [ -x build/src/app/quenlar ]; then
  exec build/src/app/quenlar "$@"
fi
# Until the window lands, show the tags of what was given.
if [ $# -eq 0 ]; then set -- "$HOME"; fi
exec build/src/cli/quenlar-cli show "$@"
