#!/usr/bin/env bash
# Builds a Release tree for the /usr prefix, with Debian's hardening flags,
# and packs it into two .deb files with CPack: "quenlar-cli" (no Qt) and
# "quenlar" (the window, depending on quenlar-cli), the project's version,
# Depends computed from each program's libraries by dpkg-shlibdeps. The .deb
# paths are the last two lines printed, quenlar-cli's first, so
# `apt-get install $(scripts/package-deb.sh | tail -n2)` works.
#   scripts/package-deb.sh              build in build-deb/
#   QUENLAR_DEB_BUILD=DIR scripts/package-deb.sh   build in DIR
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=${QUENLAR_DEB_BUILD:-build-deb}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

# The flags Debian builds its packages with: fortified libc calls, stack
# protection, read-only relocations bound at start-up (bindnow).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DQUENLAR_TESTS=OFF -DQUENLAR_BENCH=OFF -DQUENLAR_GUI=ON "${launcher[@]}" >&2
cmake --build "$build" --parallel "$(nproc)" >&2

# A .deb of an earlier version must not be taken for this one.
rm -f "$build"/quenlar_*.deb "$build"/quenlar-cli_*.deb
(cd "$build" && cpack -G DEB >&2)
debs=("$build"/quenlar-cli_*.deb "$build"/quenlar_*.deb)
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "package-deb.sh: CPack made no $deb" >&2; exit 1; }
  dpkg-deb --field "$deb" Package Version Architecture Depends Recommends >&2
done
realpath "${debs[@]}"
