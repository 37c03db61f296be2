#!/usr/bin/env bash
# quenlar-cli end to end on ID3v1 tags: show, set, remove, JSON, errors.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

{ printf '\xff\xfb\x90\x44'; head -c 3996 /dev/zero; } > "$dir/a.mp3"
{ printf '\xff\xfb\x90\x44'; head -c 3996 /dev/zero; } > "$dir/B.MP3"
head -c 100 /dev/zero > "$dir/skip.Mp3"
orig_size=$(stat -c %s "$dir/a.mp3")

out=$("$cli" --kind id3v1 --json show "$dir/a.mp3")
echo "$out" | grep -q '"has_tag":false' || fail "fresh file has no tag: $out"

"$cli" --kind id3v1 set --artist "Artist" --title "Café" --track 7 --genre rock --year 1999 "$dir/a.mp3"
out=$("$cli" --kind id3v1 --json show "$dir/a.mp3")
for want in '"has_tag":true' '"version":"v1.1"' '"artist":"Artist"' '"title":"Café"' \
            '"track":"7"' '"genre":"Rock"' '"year":"1999"'; do
  echo "$out" | grep -qF "$want" || fail "missing $want in $out"
done
[ "$(stat -c %s "$dir/a.mp3")" -eq $((orig_size + 128)) ] || fail "tag is not 128 bytes"

# Only the given fields change.
"$cli" --kind id3v1 set --album "Album" "$dir/a.mp3"
"$cli" --kind id3v1 --json show "$dir/a.mp3" | grep -qF '"artist":"Artist"' || fail "set lost the artist"

# A folder gives its .mp3 and .ape files, whatever the case of the extension.
n=$("$cli" --kind id3v1 --json show "$dir" | wc -l)
[ "$n" -eq 3 ] || fail "folder scan found $n files"

"$cli" --kind id3v1 remove "$dir/a.mp3"
[ "$(stat -c %s "$dir/a.mp3")" -eq "$orig_size" ] || fail "remove left bytes"

# A missing file is a failure with the system's text, exit status 1.
set +e
err=$("$cli" --kind id3v1 show "$dir/missing.mp3" 2>&1 >/dev/null); st=$?
set -e
[ $st -eq 1 ] || fail "missing file exit $st"
echo "$err" | grep -q "missing.mp3: No such file or directory" || fail "message: $err"

set +e
"$cli" --kind bogus show "$dir/a.mp3" >/dev/null 2>&1; st=$?
set -e
[ $st -eq 2 ] || fail "usage error exit $st"

# The legacy code page decides how 8-bit text is written.
"$cli" --kind id3v1 --codepage 1251 set --title "Привет" "$dir/a.mp3"
tail -c 128 "$dir/a.mp3" | head -c 9 | od -An -tx1 | grep -q "54 41 47 cf f0 e8 e2 e5 f2" || fail "cp1251 bytes"
"$cli" --kind id3v1 --codepage 1251 --json show "$dir/a.mp3" | grep -qF '"title":"Привет"' || fail "cp1251 read"

# Text the code page lacks fails the save with a message naming the field.
cp "$dir/a.mp3" "$dir/before.mp3"
set +e
err=$("$cli" --kind id3v1 --codepage 1252 set --title "中文" "$dir/a.mp3" 2>&1 >/dev/null); st=$?
set -e
[ $st -eq 1 ] || fail "unstorable title exit $st"
echo "$err" | grep -qF "a.mp3: Title cannot be stored in code page 1252" || fail "message: $err"
cmp -s "$dir/a.mp3" "$dir/before.mp3" || fail "failed save changed the file"
echo "ok"
