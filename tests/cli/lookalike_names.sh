#!/usr/bin/env bash
# quenlar-cli on two names that show alike: "café.mp3" in UTF-8 and the same
# word in Latin-1 bytes, which code page 1252 shows as the same text. Each is
# its own file: a change reaches both, and the output tells them apart.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

utf8="$dir/caf$(printf '\xc3\xa9').mp3"
latin1="$dir/caf$(printf '\xe9').mp3"
{ printf '\xff\xfb\x90\x44'; head -c 3996 /dev/zero; } > "$utf8"
{ printf '\xff\xfb\x90\x44'; head -c 3996 /dev/zero; } > "$latin1"

"$cli" --kind id3v1 --codepage 1252 set --title Zed "$dir" > /dev/null
for f in "$utf8" "$latin1"; do
  tail -c 128 "$f" | head -c 6 | grep -q '^TAGZed' || fail "the title did not reach $f"
done

# Text output shows bytes that are not UTF-8 as \xNN.
out=$("$cli" --kind id3v1 --codepage 1252 show "$dir")
echo "$out" | grep -qF 'caf\xe9.mp3: v1.0 ' || fail "Latin-1 name not shown by its bytes: $out"
echo "$out" | grep -qF "caf$(printf '\xc3\xa9').mp3: v1.0 " || fail "UTF-8 name not shown as it is: $out"

# JSON keeps the text in "file" and adds the bytes only where they are not UTF-8.
json=$("$cli" --kind id3v1 --codepage 1252 --json show "$dir")
[ "$(echo "$json" | grep -c '"file_bytes"')" -eq 1 ] || fail "file_bytes on the wrong lines: $json"
hex=$(printf '%s' "$latin1" | od -An -tx1 | tr -d ' \n')
echo "$json" | grep -qF "\"file_bytes\":\"$hex\"" || fail "file_bytes is not the name's bytes: $json"

# A removal through one name leaves the other file's tag.
"$cli" --kind id3v1 --codepage 1252 remove "$latin1" > /dev/null
[ "$(stat -c %s "$latin1")" -eq 4000 ] || fail "the Latin-1 file kept its tag"
[ "$(stat -c %s "$utf8")" -eq 4128 ] || fail "the UTF-8 file lost its tag"
echo "lookalike names: OK"
