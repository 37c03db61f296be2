#!/usr/bin/env bash
# quenlar-cli end to end on ID3v2 tags: show, set in each version and
# encoding, in place and rewritten, remove, errors.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Twenty MPEG-1 layer III frames of silence.
for i in $(seq 20); do printf '\xff\xfb\x90\x44'; head -c 413 /dev/zero; done > "$dir/a.mp3"
cp "$dir/a.mp3" "$dir/original.mp3"
size=$(stat -c %s "$dir/a.mp3")
chmod 0640 "$dir/a.mp3"

out=$("$cli" --kind id3v2 --json show "$dir/a.mp3")
echo "$out" | grep -q '"has_tag":false' || fail "fresh file has no tag: $out"

# Defaults: version 2.4, UTF-8; the first tag is a rewrite padded to 4096 bytes.
"$cli" --kind id3v2 set --artist "Artist" --title "Café" --track 3/12 --genre Rock --year 2001 \
  --comment "Hi" "$dir/a.mp3"
out=$("$cli" --kind id3v2 --json show "$dir/a.mp3")
for want in '"has_tag":true' '"version":"V2.4"' '"artist":"Artist"' '"title":"Café"' '"track":"3/12"' \
            '"genre":"Rock"' '"year":"2001"' '"comment":"Hi"'; do
  echo "$out" | grep -qF "$want" || fail "missing $want in $out"
done
[ "$(stat -c %s "$dir/a.mp3")" -eq $((size + 4096)) ] || fail "first tag is not 4096 bytes"
[ "$(head -c 4 "$dir/a.mp3" | od -An -tx1 | tr -d ' ')" = "49443304" ] || fail "header is not ID3 2.4"
head -c 4096 "$dir/a.mp3" | grep -q "TDRC" || fail "2.4 year is not TDRC"
[ "$(stat -c %a "$dir/a.mp3")" = "640" ] || fail "rewrite lost the permission bits"
[ ! -e "$dir/a.mp3~" ] || fail "temporary file left"
cmp -s <(tail -c "$size" "$dir/a.mp3") "$dir/original.mp3" || fail "audio changed"

# Version 2.3 in UTF-16: fits the old tag, written in place; other fields stay.
ino=$(stat -c %i "$dir/a.mp3")
"$cli" --kind id3v2 --id3v2-version 3 --encoding utf16 set --album "Ålbum" --year 1999 "$dir/a.mp3"
[ "$(stat -c %i "$dir/a.mp3")" = "$ino" ] || fail "a fitting tag was not written in place"
[ "$(stat -c %s "$dir/a.mp3")" -eq $((size + 4096)) ] || fail "in-place save changed the length"
out=$("$cli" --kind id3v2 --json show "$dir/a.mp3")
for want in '"version":"V2.3"' '"album":"Ålbum"' '"artist":"Artist"' '"year":"1999"'; do
  echo "$out" | grep -qF "$want" || fail "missing $want in $out"
done
head -c 4096 "$dir/a.mp3" | grep -q "TYER" || fail "2.3 year is not TYER"

# Legacy code page text.
"$cli" --kind id3v2 --codepage 1251 --encoding ansi set --title "Привет" "$dir/a.mp3"
head -c 4096 "$dir/a.mp3" | od -An -tx1 | tr -d ' \n' | grep -q "00cff0e8e2e5f2" || fail "cp1251 bytes"
"$cli" --kind id3v2 --codepage 1251 --json show "$dir/a.mp3" | grep -qF '"title":"Привет"' || fail "cp1251 read"

# A folder gives its files; the plain output names the version (the file kept its 2.3).
"$cli" --kind id3v2 show "$dir" | grep -q "a.mp3: V2.3 artist=\"Artist\"" || fail "plain show"

"$cli" --kind id3v2 remove "$dir/a.mp3"
cmp -s "$dir/a.mp3" "$dir/original.mp3" || fail "remove did not give back the original bytes"

# Removing again finds nothing to do, as for the other kinds; a missing
# file is a failure with the system's text.
"$cli" --kind id3v2 remove "$dir/a.mp3" || fail "remove without tag failed"
cmp -s "$dir/a.mp3" "$dir/original.mp3" || fail "remove without tag changed the file"
set +e
err=$("$cli" --kind id3v2 set --title x "$dir/missing.mp3" 2>&1 >/dev/null); st=$?
set -e
[ $st -eq 1 ] || fail "missing file exit $st"
echo "$err" | grep -q "missing.mp3: No such file or directory" || fail "message: $err"
set +e
"$cli" --kind id3v2 --id3v2-version 2 show "$dir/a.mp3" >/dev/null 2>&1; st=$?
set -e
[ $st -eq 2 ] || fail "usage error exit $st"
echo "ok"
