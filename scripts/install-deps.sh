#!/usr/bin/env bash
# Installs every Debian package Quenlar needs to build, run and test, when one
# is missing. This list is the one place where the project's dependencies live.
# dpkg-dev (dpkg-shlibdeps) is for scripts/package-deb.sh; desktop-file-utils,
# appstream, bash-completion and man-db let the install test check the
# desktop entry, the AppStream file, the completion and the manual pages.
#   scripts/install-deps.sh               what run.sh and test.sh need
#   scripts/install-deps.sh --screenshot  also what docs/screenshot.sh needs
#   scripts/install-deps.sh --bench       also what bench/compare.sh needs (file
#                                         systems made on loop devices, filefrag)
#   scripts/install-deps.sh --lintian     also lintian, which the packaging test
#                                         runs on the .deb files when it is there
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev
  libicu-dev zlib1g-dev libuchardet-dev libsqlite3-dev libxxhash-dev
  libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libtag1-dev python3-mutagen
  xvfb xauth fonts-wqy-microhei strace
  dpkg-dev desktop-file-utils appstream bash-completion man-db
  clang libclang-rt-14-dev
)
if [ "${1:-}" = "--screenshot" ]; then
  PACKAGES+=(imagemagick xdotool x11-apps)
fi
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(xfsprogs btrfs-progs e2fsprogs)
fi
if [ "${1:-}" = "--lintian" ]; then
  PACKAGES+=(lintian)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
