#!/usr/bin/env bash
# Builds the .deb files with scripts/package-deb.sh and checks them as a
# distribution would: quenlar-cli without Qt, quenlar depending on it, each
# with its changelog and copyright, compressed manual pages, hardened
# programs, and lintian (when installed: scripts/install-deps.sh --lintian)
# reporting no error and no warning.
#   package_deb.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source="$1" build="$2" version="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }

mapfile -t debs < <(QUENLAR_DEB_BUILD="$build" "$source/scripts/package-deb.sh" 2>"$build.log" | tail -n2) \
  || { tail -30 "$build.log" >&2; fail "package-deb.sh"; }
[ "${#debs[@]}" -eq 2 ] || { tail -30 "$build.log" >&2; fail "package-deb.sh gave ${#debs[@]} packages"; }
cli="${debs[0]}" gui="${debs[1]}"
[ "$(dpkg-deb --field "$cli" Package)" = quenlar-cli ] || fail "first package: $(dpkg-deb --field "$cli" Package)"
[ "$(dpkg-deb --field "$gui" Package)" = quenlar ] || fail "second package: $(dpkg-deb --field "$gui" Package)"

# The command line needs no Qt; the window needs this very quenlar-cli.
! dpkg-deb --field "$cli" Depends | grep -qi qt || fail "quenlar-cli depends on Qt: $(dpkg-deb --field "$cli" Depends)"
dpkg-deb --field "$gui" Depends | grep -qF "quenlar-cli (= $version)" \
  || fail "quenlar does not depend on quenlar-cli: $(dpkg-deb --field "$gui" Depends)"
dpkg-deb --contents "$cli" | grep -q '/usr/bin/quenlar$' && fail "quenlar-cli holds the window"
dpkg-deb --contents "$gui" | grep -q '/usr/bin/quenlar-cli$' && fail "quenlar holds quenlar-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for deb in "$cli" "$gui"; do
  name=$(dpkg-deb --field "$deb" Package)
  dir="$work/$name"
  dpkg-deb -x "$deb" "$dir"
  for f in changelog.gz copyright; do
    [ -f "$dir/usr/share/doc/$name/$f" ] || fail "$name lacks /usr/share/doc/$name/$f"
  done
  ! find "$dir/usr/share/man" -name '*.1' | grep -q . || fail "$name has uncompressed manual pages"
  # The synopsis is said once, and the body is a description.
  synopsis=$(dpkg-deb --field "$deb" Description | head -1)
  body=$(dpkg-deb --field "$deb" Description | tail -n +2)
  [ -n "$body" ] || fail "$name has no extended description"
  ! grep -qxF " $synopsis" <<<"$body" || fail "$name repeats its synopsis"
  ! grep -q 'localhost\|example\.' <<<"$(dpkg-deb --field "$deb" Maintainer)" || fail "$name: placeholder maintainer"
  # Hardened: fortified libc calls and all relocations bound at start.
  for program in "$dir"/usr/bin/*; do
    readelf -d "$program" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "$program is not linked with bindnow"
    readelf --dyn-syms -W "$program" | grep -q '__[a-z_]*_chk' || fail "$program uses no fortified functions"
  done
done

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --no-tag-display-limit "$cli" "$gui" > "$work/lintian.txt" 2>&1 \
    || { cat "$work/lintian.txt" >&2; fail "lintian"; }
  cat "$work/lintian.txt"
else
  echo "lintian not installed (scripts/install-deps.sh --lintian): skipped" >&2
fi
echo "packages OK: $(basename "$cli") $(basename "$gui")"
