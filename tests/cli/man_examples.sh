#!/usr/bin/env bash
# The examples of the manual page run, in order, on a small music folder
# whose text was written in GBK and is shown through code page 1252, and
# each succeeds: an example that no longer works fails here.
set -euo pipefail
cli="$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" HOME="$dir"
mkdir -p "$dir/bin" "$dir/Music/Album" "$dir/Music/Post/CD2" "$dir/Music/Singles"
ln -s "$(realpath "$cli")" "$dir/bin/quenlar-cli"
export PATH="$dir/bin:$PATH"
audio() { for _ in 1 2 3; do printf '\xff\xfb\x90\x44'; head -c 413 /dev/zero; done > "$1"; }
# GBK bytes as code page 1252 shows them.
mojibake() { printf '%s' "$1" | iconv -f UTF-8 -t GBK | iconv -f CP1252 -t UTF-8; }

cd "$dir/Music/Album"
n=0
for title in 晴天 七里香 稻香 青花瓷 夜曲 听妈妈的话; do
  n=$((n + 1))
  audio "$n.mp3"
  quenlar-cli --kind id3v2 --codepage 1252 --encoding ansi set --track "$n" --title "$(mojibake "$title")" \
    --artist "$(mojibake 周杰伦)" --album "$(mojibake 七里香)" "$n.mp3" >/dev/null
  quenlar-cli --kind id3v1 --codepage 1252 set --title "$(mojibake "$title")" "$n.mp3" >/dev/null
done
cp 1.mp3 2.mp3 "$dir/Music/Singles"
{ printf 'MAC \x96\x0f'; head -c 500 /dev/zero; } > "live.ape"
quenlar-cli --kind ape set --title Live live.ape >/dev/null
audio "$dir/Music/Post/01.mp3"
audio "$dir/Music/Post/CD2/02.mp3"

# The examples: the lines between .nf and .fi of the EXAMPLES section.
mapfile -t examples < <(sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$source_dir/resources/man/quenlar-cli.1.in" \
  | awk '/^\.nf/ {on = 1; next} /^\.fi/ {on = 0} on' | sed 's/\\-/-/g')
[ "${#examples[@]}" -ge 10 ] || fail "only ${#examples[@]} examples found"
for e in "${examples[@]}"; do
  bash -c "$e" >"$dir/out" 2>"$dir/err" || fail "example failed: $e
$(cat "$dir/out" "$dir/err")"
done
# What they did: the text repaired, the names made, the tags edited in a file.
quenlar-cli --kind id3v2 show "$dir/Music/Album" | grep -q 'title="晴天"' || fail "convert --from auto did not repair"
quenlar-cli --kind id3v2 show "$dir/Music/Singles" | grep -q 'title="晴天"' || fail "convert --from gbk did not repair"
ls "$dir/Music/Album" | grep -q '^01 - ' || fail "the rename example made no names"
quenlar-cli --kind id3v2 --json show "$dir/Music/Post/CD2/02.mp3" | grep -qF '"artist":"Björk"' || fail "recursive set"
grep -q . "$dir/Music/Album/tags.txt" || fail "no exported lines"
echo "man page examples: ${#examples[@]} ran"
