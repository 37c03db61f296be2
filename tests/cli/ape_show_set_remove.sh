#!/usr/bin/env bash
# quenlar-cli --kind ape on MP3 files: show, set and remove, with the
# Lyrics3 block and ID3v1 tag after the APE tag kept byte for byte.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_line() {  # expect_line <output> <fixed text>
  grep -qF -- "$2" <<<"$1" || fail "expected '$2' in: $1"
}

# 20 frames of MPEG-1 layer III silence, 417 bytes each.
for _ in $(seq 20); do printf '\xff\xfb\x90\x44'; head -c 413 /dev/zero; done >"$dir/audio"
# A Lyrics3 v2 block (34 bytes before its footer) and an ID3v1 tag.
{
  printf 'LYRICSBEGININD0000200ETT00005Hello000034LYRICS200'
  printf 'TAG%-30s' 'v1 title'; head -c 94 /dev/zero; printf '\x11'
} >"$dir/trailer"
cat "$dir/audio" "$dir/trailer" >"$dir/song.mp3"
cp "$dir/song.mp3" "$dir/original"
audio_size=$(stat -c %s "$dir/audio")
trailer_size=$(stat -c %s "$dir/trailer")

out=$("$cli" --kind ape show "$dir/song.mp3")
expect_line "$out" "song.mp3: no tag"

"$cli" --kind ape set --title 'Été' --artist 'Björk' --track 3/12 --genre Electronic "$dir/song.mp3"
out=$("$cli" --kind ape --json show "$dir/song.mp3")
expect_line "$out" '"has_tag":true,"version":"APEv2","artist":"Björk","title":"Été","track":"3"'
expect_line "$out" '"genre":"Electronic"'
cmp -s -n "$audio_size" "$dir/song.mp3" "$dir/audio" || fail "audio changed"
tail -c "$trailer_size" "$dir/song.mp3" | cmp -s - "$dir/trailer" || fail "trailer not kept after the tag"
grep -qa 'APETAGEX' "$dir/song.mp3" || fail "no APE footer written"
# The ID3v1 tag is still found where it belongs.
out=$("$cli" --kind id3v1 show "$dir/song.mp3")
expect_line "$out" 'title="v1 title"'

# Changing one field keeps the others, the track included as it was written.
"$cli" --kind ape set --album 'Homogenic' "$dir/song.mp3"
out=$("$cli" --kind ape show "$dir/song.mp3")
expect_line "$out" 'artist="Björk" title="Été" track="3" album="Homogenic" genre="Electronic"'
grep -qa '3/12' "$dir/song.mp3" || fail "unchanged track value was rewritten"

"$cli" --kind ape remove "$dir/song.mp3"
cmp -s "$dir/song.mp3" "$dir/original" || fail "remove did not give back the original file"
out=$("$cli" --kind ape show "$dir/song.mp3")
expect_line "$out" "song.mp3: no tag"
# Removing again is no error.
"$cli" --kind ape remove "$dir/song.mp3"

# A missing file is an error with the system's text, and nothing is created.
if err=$("$cli" --kind ape set --title x "$dir/missing.mp3" 2>&1); then fail "set on a missing file succeeded"; fi
expect_line "$err" "missing.mp3: No such file or directory"
[ ! -e "$dir/missing.mp3" ] || fail "set created a file"
echo "ok"
