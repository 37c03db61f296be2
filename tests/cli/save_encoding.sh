#!/usr/bin/env bash
# quenlar-cli guess, import and convert write the frames they change in the
# encoding asked for (UTF-16 where a 2.3 tag cannot hold UTF-8, or where the
# legacy code page cannot hold the text), and leave the frames they do not
# change as they were.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"

# "ID:encoding" for every text or comment frame of the file's ID3v2 tag,
# and "version:N" first.
frames() {
  python3 - "$1" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
assert data[:3] == b"ID3", "no ID3v2 tag"
major = data[3]
size = sum((b & 0x7F) << (21 - 7 * i) for i, b in enumerate(data[6:10]))
print("version:%d" % major)
pos, end = 10, 10 + size
while pos + 10 <= end and data[pos] != 0:
    fid = data[pos:pos + 4].decode("latin-1")
    raw = data[pos + 4:pos + 8]
    n = sum((b & 0x7F) << (21 - 7 * i) for i, b in enumerate(raw)) if major == 4 else int.from_bytes(raw, "big")
    body = data[pos + 10:pos + 10 + n]
    if fid[0] == "T" or fid == "COMM":
        print("%s:%d" % (fid, body[0]))
    pos += 10 + n
EOF
}

# want FILE ID ENCODING
want() {
  local seen
  seen=$(frames "$1")
  grep -qx "$2:$3" <<<"$seen" || fail "$2 not in encoding $3 ($label): $(tr '\n' ' ' <<<"$seen")"
}

# fresh NAME: an untagged file with an artist written in ANSI as 2.4 and a
# Traditional Chinese album in UTF-16.
fresh() {
  mkdir -p "$dir/m"
  rm -f "$dir/m/"*
  for _ in 1 2 3 4 5 6 7; do printf '\xff\xfb\x90\x44'; head -c 413 /dev/zero; done > "$dir/m/$1"
  "$cli" --kind id3v2 --codepage 1252 --encoding ansi set --artist "Band" "$dir/m/$1" >/dev/null
  "$cli" --kind id3v2 --codepage 1252 --encoding utf16 set --album "漢字" "$dir/m/$1" >/dev/null
}

printf '5|Imported\n' > "$dir/lines.txt"
# encoding, version, encoding byte of Latin text, of Chinese text
for row in "ansi 4 0 1" "utf16 4 1 1" "utf8 4 3 3" "utf8 3 1 1" "ansi 3 0 1"; do
  set -- $row
  enc=$1 ver=$2 latin=$3 cjk=$4
  q() { "$cli" --kind id3v2 --codepage 1252 --encoding "$enc" --id3v2-version "$ver" "$@"; }

  label="guess $enc 2.$ver"
  fresh "07 - Tune.mp3"
  out=$(q guess --pattern "/n - /t" "$dir/m/07 - Tune.mp3")
  grep -q ": OK" <<<"$out" || fail "$label outcome: $out"
  want "$dir/m/07 - Tune.mp3" version "$ver"
  want "$dir/m/07 - Tune.mp3" TRCK "$latin"
  want "$dir/m/07 - Tune.mp3" TIT2 "$latin"
  want "$dir/m/07 - Tune.mp3" TPE1 0
  want "$dir/m/07 - Tune.mp3" TALB 1

  label="import $enc 2.$ver"
  fresh "a.mp3"
  out=$(q import --pattern "/n|/t" --input "$dir/lines.txt" "$dir/m/a.mp3")
  grep -q ": OK" <<<"$out" || fail "$label outcome: $out"
  want "$dir/m/a.mp3" TRCK "$latin"
  want "$dir/m/a.mp3" TIT2 "$latin"
  want "$dir/m/a.mp3" TPE1 0

  label="convert $enc 2.$ver"
  fresh "c.mp3"
  out=$(q convert --from unicode --to unicode-s "$dir/m/c.mp3")
  grep -q ": OK" <<<"$out" || fail "$label outcome: $out"
  out=$(q --json show "$dir/m/c.mp3")
  grep -qF '"album":"汉字"' <<<"$out" || fail "$label did not convert: $out"
  want "$dir/m/c.mp3" TALB "$cjk"
  want "$dir/m/c.mp3" TPE1 0
done

# A file's 2.3 tag stays 2.3 when saved (UTF-16 for the UTF-8 choice, which
# 2.3 has not), unless a version is asked for.
label="keep version"
fresh "k.mp3"
q() { "$cli" --kind id3v2 --codepage 1252 "$@"; }
"$cli" --kind id3v2 --id3v2-version 3 --encoding ansi set --title "Three" "$dir/m/k.mp3" >/dev/null
"$cli" --kind id3v2 --encoding utf8 set --title "Still three é" "$dir/m/k.mp3" >/dev/null
want "$dir/m/k.mp3" version 3
want "$dir/m/k.mp3" TIT2 1
"$cli" --kind id3v2 --id3v2-version 4 --encoding utf8 set --title "Four é" "$dir/m/k.mp3" >/dev/null
want "$dir/m/k.mp3" version 4
want "$dir/m/k.mp3" TIT2 3
echo "save encoding: all cases passed"
