#!/usr/bin/env bash
# quenlar-cli end to end over the record workflows: guess, rename, convert,
# fullhalf, export, import, --dry-run and --recursive.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Keep the user's own options out of the test.
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
q() { "$cli" --kind id3v2 --codepage 1252 "$@"; }

mkdir -p "$dir/music/sub"
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/music/07 - Song.mp3"
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/music/sub/03 - Deep.mp3"

# guess: dry run changes nothing, then the tags come from the names.
q guess --dry-run --pattern "/n - /t./?" "$dir/music" | grep -q '"Song"' || fail "dry run shows values"
q --json show "$dir/music" | grep -q '"has_tag":false' || fail "dry run wrote a tag"
q guess --pattern "/n - /t./?" "$dir/music" | grep -q "07 - Song.mp3: OK" || fail "guess saves"
out=$(q --json show "$dir/music/07 - Song.mp3")
echo "$out" | grep -qF '"title":"Song","track":"07"' || fail "guess fields: $out"
q --recursive guess --pattern "/n - /t./?" "$dir/music" | grep -q "03 - Deep.mp3: OK" || fail "recursive guess"

# rename: proposals from tags with track digits; dry run first.
q set --track 7 "$dir/music/07 - Song.mp3"
q rename --dry-run --pattern "/t (/n)" --digits 3 "$dir/music" | grep -q "Song (007).mp3" || fail "rename dry run"
[ -f "$dir/music/07 - Song.mp3" ] || fail "dry run renamed"
q rename --pattern "/t (/n)" --digits 3 "$dir/music" | grep -q ": OK" || fail "rename outcome"
[ -f "$dir/music/Song (007).mp3" ] || fail "renamed file missing"

# A second file proposing the same name fails and keeps its own name.
cp "$dir/music/Song (007).mp3" "$dir/music/copy.mp3"
set +e
out=$(q rename --pattern "/t (/n)" --digits 3 "$dir/music/copy.mp3" 2>&1); st=$?
set -e
[ $st -eq 1 ] || fail "clobbering rename exit $st"
echo "$out" | grep -q "File exists" || fail "rename error text: $out"
[ -f "$dir/music/copy.mp3" ] || fail "failed rename lost the file"

# A title with "/" never moves a file out of its folder.
q set --title "AC/DC" "$dir/music/copy.mp3"
out=$(q rename --pattern "/t" "$dir/music/copy.mp3" 2>&1)
echo "$out" | grep -q "copy.mp3 -> AC-DC.mp3: OK" || fail "slash title: $out"
[ -f "$dir/music/AC-DC.mp3" ] || fail "slash title renamed elsewhere"
rm "$dir/music/AC-DC.mp3"

# export / import round trip through a UTF-16 file.
q export --pattern "/n|/t" --digits 2 --output "$dir/list.txt" "$dir/music/Song (007).mp3"
head -c 2 "$dir/list.txt" | od -An -tx1 | grep -q "ff fe" || fail "export byte-order mark"
[ "$(q export --pattern "/n|/t" --digits 2 "$dir/music/Song (007).mp3")" = "07|Song" ] || fail "export to stdout"
printf '\xef\xbb\xbf09|Imported\r\n' > "$dir/in.txt"
q import --pattern "/n|/t" --input "$dir/in.txt" "$dir/music/Song (007).mp3" | grep -q ": OK" || fail "import"
q --json show "$dir/music/Song (007).mp3" | grep -qF '"title":"Imported"' || fail "import title"

# convert: Big5 bytes shown through 1252 become Chinese (ID3v1, legacy text).
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/big5.mp3"
printf 'TAG\xa4\xa4\xa4\xe5' > "$dir/tag.bin"
head -c 125 /dev/zero >> "$dir/tag.bin"
printf '\xff' >> "$dir/tag.bin"
head -c 128 "$dir/tag.bin" >> "$dir/big5.mp3"
# ID3v1 text is stored through the code page, which cannot hold Chinese:
# the dry run fails as the real run would.
set +e
out=$("$cli" --kind id3v1 --codepage 1252 convert --dry-run --from big5 --to unicode-t "$dir/big5.mp3" 2>&1); st=$?
set -e
[ $st -eq 1 ] && echo "$out" | grep -q "cannot be stored in code page 1252" || fail "convert dry run: $st $out"
set +e
"$cli" --kind id3v1 convert --from gbk --to unicode "$dir/big5.mp3" >/dev/null 2>&1; st=$?
set -e
[ $st -eq 2 ] || fail "unsupported pair exit $st"

# fullhalf: full-width letters in a name become ASCII.
head -c 100 /dev/zero > "$dir/music/ＡＢＣ.mp3"
q fullhalf "$dir/music/ＡＢＣ.mp3" | grep -q ": OK" || fail "fullhalf"
[ -f "$dir/music/ABC.mp3" ] || fail "fullhalf name"
echo ok
