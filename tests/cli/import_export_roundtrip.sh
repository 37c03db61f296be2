#!/usr/bin/env bash
# export then import of the same pattern gives back exactly the values, on
# standard output and input as through files; a value that holds the
# pattern's separator is refused at export.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
q() { "$cli" --kind id3v2 --codepage 1252 "$@"; }

# pattern | track | title | artist
cases=(
  "/n|/t|/a	1	Song	Artist"
  "/n|/t|/a	3	周杰倫的歌	周杰倫"
  "/n|/t|/a		Only title	"
  "/a - /t	7	Ünïcödé tïtlé	Ärtist"
  "/a - /t	2		Artist"
)
i=0
for c in "${cases[@]}"; do
  IFS=$'\t' read -r pattern track title artist <<<"$c"
  i=$((i + 1))
  f="$dir/c$i.mp3"
  { printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$f"
  q set --track "$track" --title "$title" --artist "$artist" "$f" >/dev/null
  want=$(q --json show "$f")
  q export --pattern "$pattern" "$f" > "$dir/list$i.txt"
  q set --track 99 --title x --artist y "$f" >/dev/null
  q import --pattern "$pattern" --input "$dir/list$i.txt" "$f" | grep -q ": OK" || fail "import case $i"
  # Fields the pattern does not name keep what the set before gave them.
  got=$(q --json show "$f")
  for pair in track:n title:t artist:a; do
    key=${pair%:*}
    case "$pattern" in *"/${pair#*:}"*) ;; *) continue ;; esac
    w=$(echo "$want" | grep -o "\"$key\":\"[^\"]*\"")
    echo "$got" | grep -qF "$w" || fail "case $i ($pattern): $key: want $w, got $got"
  done
  # Standard input gives the same.
  q set --title x "$f" >/dev/null
  q import --pattern "$pattern" --input - "$f" < "$dir/list$i.txt" | grep -q ": OK" || fail "stdin case $i"
  case "$pattern" in *"/t"*) q --json show "$f" | grep -qF "$(echo "$want" | grep -o '"title":"[^"]*"')" \
    || fail "stdin case $i title" ;; esac
done

# Export without --digits keeps a track as it is; with it, pads.
[ "$(q export --pattern "/n" "$dir/c1.mp3")" = "1" ] || fail "track padded without --digits"
[ "$(q export --pattern "/n" --digits 2 "$dir/c1.mp3")" = "01" ] || fail "--digits pads"

# A value holding the separator is refused, and no line is written.
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/bar.mp3"
q set --title "A|B" "$dir/bar.mp3" >/dev/null
set +e
out=$(q export --pattern "/n|/t|/a" "$dir/c1.mp3" "$dir/bar.mp3" 2>"$dir/err"); st=$?
set -e
[ $st -eq 1 ] || fail "separator in value: exit $st"
[ -z "$out" ] || fail "separator in value: lines written: $out"
grep -q 'quenlar-cli: .*bar.mp3: title "A|B" holds "|"' "$dir/err" || fail "separator message: $(cat "$dir/err")"
echo "import/export round trip: ok"
