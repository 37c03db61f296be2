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
cli_depends=$(dpkg-deb --field "$cli" Depends) gui_depends=$(dpkg-deb --field "$gui" Depends)
! grep -qi qt <<<"$cli_depends" || fail "quenlar-cli depends on Qt: $cli_depends"
grep -qF "quenlar-cli (= $version)" <<<"$gui_depends" || fail "quenlar does not depend on quenlar-cli: $gui_depends"
cli_files=$(dpkg-deb --contents "$cli") gui_files=$(dpkg-deb --contents "$gui")
! grep -q '/usr/bin/quenlar$' <<<"$cli_files" || fail "quenlar-cli holds the window"
! grep -q '/usr/bin/quenlar-cli$' <<<"$gui_files" || fail "quenlar holds quenlar-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for deb in "$cli" "$gui"; do
  name=$(dpkg-deb --field "$deb" Package)
  dir="$work/$name"
  dpkg-deb -x "$deb" "$dir"
  for f in changelog.gz copyright; do
    [ -f "$dir/usr/share/doc/$name/$f" ] || fail "$name lacks /usr/share/doc/$name/$f"
  done
  [ -z "$(find "$dir/usr/share/man" -name '*.1')" ] || fail "$name has uncompressed manual pages"
  # The synopsis is said once, and the body is a description.
  description=$(dpkg-deb --field "$deb" Description)
  synopsis=$(sed -n 1p <<<"$description")
  body=$(sed 1d <<<"$description")
  [ -n "$body" ] || fail "$name has no extended description"
  ! grep -qxF " $synopsis" <<<"$body" || fail "$name repeats its synopsis"
  ! grep -q 'localhost\|example\.' <<<"$(dpkg-deb --field "$deb" Maintainer)" || fail "$name: placeholder maintainer"
  # Hardened: fortified libc calls and all relocations bound at start.
  for program in "$dir"/usr/bin/*; do
    # (Read whole first: grep -q stopping early would fail the pipe.)
    dynamic=$(readelf -d "$program") symbols=$(readelf --dyn-syms -W "$program")
    grep -q 'BIND_NOW\|FLAGS.*NOW' <<<"$dynamic" || fail "$program is not linked with bindnow"
    grep -q '__[a-z_]*_chk' <<<"$symbols" || fail "$program uses no fortified functions"
  done
done

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --tag-display-limit 0 "$cli" "$gui" > "$work/lintian.txt" 2>&1 \
    || { cat "$work/lintian.txt" >&2; fail "lintian"; }
  cat "$work/lintian.txt"
else
  echo "lintian not installed (scripts/install-deps.sh --lintian): skipped" >&2
fi
echo "packages OK: $(basename "$cli") $(basename "$gui")"
