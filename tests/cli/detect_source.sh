#!/usr/bin/env bash
# quenlar-cli detect and convert --from auto, end to end: tags written on
# Chinese, Russian and Western machines, read on a Western one.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
q() { "$cli" --kind id3v2 --codepage 1252 "$@"; }

# song FILE CODEPAGE ARTIST TITLE ALBUM: legacy text in the writer's code page.
song() {
  mkdir -p "$(dirname "$1")"
  { printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$1"
  "$cli" --kind id3v2 --encoding ansi --codepage "$2" set --artist "$3" --title "$4" --album "$5" "$1" >/dev/null
}
song "$dir/gbk/1.mp3" 936 "王菲" "红豆" "唱游"
song "$dir/gbk/2.mp3" 936 "王菲" "传奇" "天空"
song "$dir/gbk/3.mp3" 936 "邓丽君" "甜蜜蜜" "淡淡幽情"
song "$dir/right/1.mp3" 1252 "Beyoncé" "Déjà vu" "B'Day"
song "$dir/right/2.mp3" 1252 "Sigur Rós" "Hoppípolla" "Takk"
song "$dir/mixed/1.mp3" 936 "王菲" "红豆" "唱游"
song "$dir/mixed/2.mp3" 1251 "Земфира" "Искала" "Прости меня"
song "$dir/mixed/3.mp3" 1252 "Beyoncé" "Déjà vu" "B'Day"

top() { python3 -c 'import json,sys
c=json.loads(sys.stdin.readline())["candidates"][0]
print(c["from"]+(" %d"%c["codepage_from"] if "codepage_from" in c else ""))'; }

# The pooled top candidate of each folder: case | folder | expected.
while IFS='|' read -r what folder want; do
  got=$(q --json detect "$dir/$folder" | top)
  [ "$got" = "$want" ] || fail "$what: top candidate $got, expected $want"
done <<'CASES'
a GBK-garbled folder|gbk|gbk
an already-right folder|right|none
CASES

# The JSON shape: one object, best first, at least three candidates,
# confidences in [0,1], "windows" with its code page, previews as converted.
q --json detect "$dir/gbk" | python3 -c '
import json, sys
lines = sys.stdin.read().splitlines()
assert len(lines) == 1, lines
j = json.loads(lines[0])
assert list(j)[:3] == ["target", "files", "candidates"], list(j)
assert j["target"] == "tag" and j["files"] == 3, j
c = j["candidates"]
assert len(c) >= 3, c
conf = [x["confidence"] for x in c]
assert all(0 <= x <= 1 for x in conf) and conf == sorted(conf, reverse=True), conf
assert all(("codepage_from" in x) == (x["from"] == "windows") for x in c), c
names = {"none", "big5", "gbk", "sjis", "euckr", "koi8r", "windows"}
assert all(x["from"] in names for x in c), c
p = c[0]["preview"][0]
assert set(p) == {"file", "field", "before", "after"}, p
assert p["field"] == "artist" and p["after"] == "王菲" and p["file"].endswith("1.mp3"), p
' || fail "JSON shape"

# --per-file: one object per file with its own top candidate.
out=$(q --json detect --per-file "$dir/mixed")
[ "$(echo "$out" | wc -l)" -eq 3 ] || fail "per-file lines: $out"
while IFS='|' read -r file want; do
  got=$(echo "$out" | grep -F "\"file\":\"$dir/mixed/$file\"" | top)
  [ "$got" = "$want" ] || fail "per-file $file: $got, expected $want"
done <<'CASES'
1.mp3|gbk
2.mp3|windows 1251
3.mp3|none
CASES
# Pooled, the files the top candidate leaves unexplained are named.
q --json detect "$dir/mixed" | grep -q '"implausible":\[' || fail "pooled mixed folder names implausible files"

# The readable table names the source and shows a conversion.
q detect "$dir/gbk" | grep -q "gbk .*王菲" || fail "table: $(q detect "$dir/gbk")"

# convert --from auto refuses, changing nothing, on text that reads right
# and on a ranking that is not sure.
sums=$(md5sum "$dir"/right/*.mp3 "$dir"/mixed/*.mp3)
while IFS='|' read -r what reason; do
  set +e
  err=$(q convert --from auto "$dir/$what" 2>&1 >/dev/null); st=$?
  set -e
  [ $st -eq 1 ] || fail "auto on $what: exit $st"
  echo "$err" | grep -q "$reason.*nothing converted" || fail "auto on $what: $err"
done <<'CASES'
right|already reads right
mixed/1.mp3|below the threshold 0.80
CASES
[ "$sums" = "$(md5sum "$dir"/right/*.mp3 "$dir"/mixed/*.mp3)" ] || fail "a refused auto conversion changed files"

# ... and converts a garbled folder with the top candidate.
q --encoding utf8 convert --from auto "$dir/gbk" > "$dir/out" 2> "$dir/err" || fail "auto on gbk: $(cat "$dir/err")"
grep -q "gbk (confidence" "$dir/err" || fail "auto names the source: $(cat "$dir/err")"
[ "$(grep -c ": OK" "$dir/out")" -eq 3 ] || fail "auto saves: $(cat "$dir/out")"
q --json show "$dir/gbk/3.mp3" | grep -qF '"artist":"邓丽君","title":"甜蜜蜜"' || fail "auto result: $(q --json show "$dir/gbk/3.mp3")"
# Once converted the folder reads right.
[ "$(q --json detect "$dir/gbk" | top)" = "none" ] || fail "converted folder still detected as garbled"

# An album half re-tagged: two files GBK-garbled, two already right. Only
# the garbled ones are converted; the right ones keep every byte.
song "$dir/half/1.mp3" 936 "王菲" "红豆" "唱游"
song "$dir/half/2.mp3" 936 "王菲" "传奇" "唱游"
song "$dir/half/3.mp3" 936 "王菲" "红豆" "唱游"
for n in 4 5; do
  song "$dir/half/$n.mp3" 1252 "x" "x" "x"
  "$cli" --kind id3v2 --encoding utf16 set --artist "王菲" --title "天空 $n" --album "唱游" "$dir/half/$n.mp3" >/dev/null
done
right=$(md5sum "$dir/half/4.mp3" "$dir/half/5.mp3")
q --encoding utf8 convert --from auto "$dir/half" > "$dir/out" 2> "$dir/err" || fail "auto on half: $(cat "$dir/err")"
[ "$right" = "$(md5sum "$dir/half/4.mp3" "$dir/half/5.mp3")" ] || fail "auto changed files that read right: $(cat "$dir/out" "$dir/err")"
q --json show "$dir/half/2.mp3" | grep -qF '"title":"传奇"' || fail "half: $(q --json show "$dir/half/2.mp3")"
[ "$(grep -c ": OK" "$dir/out")" -eq 3 ] || fail "half saves: $(cat "$dir/out" "$dir/err")"

# UTF-8 read as 1252 in UTF-16 frames: named utf8, and repaired.
for t in "José González" "Motörhead" "Café del Mar"; do
  f="$dir/utf8/$t.mp3"
  song "$f" 1252 "x" "x" "x"
  garbled=$(printf '%s' "$t" | iconv -f latin1 -t utf-8)
  "$cli" --kind id3v2 --encoding utf16 set --title "$garbled" "$f" >/dev/null
done
[ "$(q --json detect "$dir/utf8" | top)" = "utf8" ] || fail "utf8 detect: $(q --json detect "$dir/utf8")"
q --encoding utf8 convert --from auto "$dir/utf8" > "$dir/out" 2> "$dir/err" || fail "auto on utf8: $(cat "$dir/err")"
q --json show "$dir/utf8/Motörhead.mp3" | grep -qF '"title":"Motörhead"' || fail "utf8: $(q --json show "$dir/utf8/Motörhead.mp3")"
echo ok
