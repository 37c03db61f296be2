#!/usr/bin/env bash
# quenlar-cli --keep-time: every changing command leaves the modification
# time as it was, whichever way the change reaches the file; without the
# flag the time moves.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

old="2001-02-03 04:05:06.123456789"
check() {  # $1: what, $2: keep (1/0), rest: the command
  local what=$1 keep=$2; shift 2
  { printf '\xff\xfb\x90\x44'; head -c 19996 /dev/zero; } > "$dir/01 - Song.mp3"
  touch -d "$old" "$dir/01 - Song.mp3"
  local before; before=$(stat -c %y "$dir/01 - Song.mp3")
  "$@" "$dir/01 - Song.mp3" >/dev/null || fail "$what failed"
  local after; after=$(stat -c %y "$dir/01 - Song.mp3")
  if [ "$keep" = 1 ]; then
    [ "$after" = "$before" ] || fail "$what moved the time to $after"
  else
    [ "$after" != "$before" ] || fail "$what without --keep-time kept the time"
  fi
}
for keep in 1 0; do
  flag=(); [ "$keep" = 1 ] && flag=(--keep-time)
  check "id3v1 set" $keep "$cli" "${flag[@]}" set --title T
  check "ape set" $keep "$cli" "${flag[@]}" --kind ape set --title T
  check "id3v2 set (rewrite)" $keep "$cli" "${flag[@]}" --kind id3v2 set --title T
  check "id3v2 guess (records save)" $keep "$cli" "${flag[@]}" --kind id3v2 guess --pattern "/n - /t"
done
# Removal too: a tag is written first, then removed with the flag.
{ printf '\xff\xfb\x90\x44'; head -c 19996 /dev/zero; } > "$dir/a.mp3"
"$cli" --kind id3v2 set --title T "$dir/a.mp3" >/dev/null
touch -d "$old" "$dir/a.mp3"
before=$(stat -c %y "$dir/a.mp3")
"$cli" --keep-time --kind id3v2 remove "$dir/a.mp3" >/dev/null
[ "$(stat -c %y "$dir/a.mp3")" = "$before" ] || fail "remove moved the time"
[ "$(stat -c %s "$dir/a.mp3")" -eq 20000 ] || fail "remove left bytes"
echo OK
