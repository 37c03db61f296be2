#!/usr/bin/env bash
# A version 1000 APE tag holds legacy code page text: quenlar-cli reads it
# through --codepage and saves it as a version 2000 tag in UTF-8.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_line() {
  grep -qF -- "$2" <<<"$1" || fail "expected '$2' in: $1"
}

f="$dir/song.mp3"
{
  for _ in $(seq 10); do printf '\xff\xfb\x90\x44'; head -c 413 /dev/zero; done
  # Item: value size 6, flags 0, "Title", zero byte, "Привет" in code page 1251.
  printf '\x06\x00\x00\x00\x00\x00\x00\x00Title\x00\xcf\xf0\xe8\xe2\xe5\xf2'
  # Footer: version 1000, tag size 20 + 32, one item, no flags.
  printf 'APETAGEX\xe8\x03\x00\x00\x34\x00\x00\x00\x01\x00\x00\x00'; head -c 12 /dev/zero
} >"$f"

out=$("$cli" --kind ape --codepage 1251 show "$f")
expect_line "$out" 'APEv1 artist="" title="Привет"'

"$cli" --kind ape --codepage 1251 set --artist 'Кино' "$f"
# Now UTF-8 in a version 2000 tag: read the same whatever the code page.
out=$("$cli" --kind ape --codepage 1252 show "$f")
expect_line "$out" 'APEv2 artist="Кино" title="Привет"'
echo "ok"
