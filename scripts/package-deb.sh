#!/usr/bin/env bash
# Builds a Release tree for the /usr prefix and packs it into a .deb with
# CPack: package "quenlar", the project's version, Depends computed from the
# programs' libraries by dpkg-shlibdeps. The .deb's path is the last line
# printed, so `apt-get install "$(scripts/package-deb.sh | tail -n1)"` works.
#   scripts/package-deb.sh              build in build-deb/
#   QUENLAR_DEB_BUILD=DIR scripts/package-deb.sh   build in DIR
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=${QUENLAR_DEB_BUILD:-build-deb}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUENLAR_TESTS=OFF -DQUENLAR_BENCH=OFF -DQUENLAR_GUI=ON "${launcher[@]}" >&2
cmake --build "$build" --parallel "$(nproc)" >&2

# A .deb of an earlier version must not be taken for this one.
rm -f "$build"/quenlar_*.deb
(cd "$build" && cpack -G DEB >&2)
debs=("$build"/quenlar_*.deb)
[ -f "${debs[0]}" ] || { echo "package-deb.sh: CPack made no .deb" >&2; exit 1; }
dpkg-deb --field "${debs[0]}" Package Version Architecture Depends Recommends >&2
realpath "${debs[0]}"
