#!/usr/bin/env bash
# quenlar-cli reports what happened: --version, "PATH: OK" from set, the
# target a failed rename tried, renames onto the name a file already has,
# and conversions that would only give "?".
set -euo pipefail
cli="$1"
gui="${2:-}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$dir/config" HOME="$dir"
q() { "$cli" --kind id3v2 --codepage 1252 "$@"; }
run() { set +e; out=$("$@" 2>"$dir/err"); st=$?; err=$(cat "$dir/err"); set -e; }

# --version: program name and the project's version, exit 0.
for program in "$cli" $gui; do
  name=$(basename "$program")
  run env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version
  [ $st -eq 0 ] || fail "$name --version exit $st"
  [[ "$out" =~ ^$name\ [0-9]+\.[0-9]+ ]] || fail "$name --version printed: $out"
done

{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/a.mp3"
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/b.mp3"

# set prints the outcome line of every save.
run q set --title b "$dir/a.mp3"
[ $st -eq 0 ] && [ "$out" = "$dir/a.mp3: OK" ] || fail "set printed: $out ($st)"

# A failed rename names the target it tried, not the name it kept.
run q rename --pattern "/t" "$dir/a.mp3"
[ $st -eq 1 ] || fail "clobbering rename exit $st"
[ -z "$out" ] && [ "$err" = "quenlar-cli: $dir/a.mp3 -> b.mp3: File exists" ] || fail "failed rename printed: $out / $err"

# A name equal to the one on disk is a success that touches nothing.
q set --title a "$dir/a.mp3" >/dev/null
before=$(stat -c %i.%Z "$dir/a.mp3")
run q rename --pattern "/t" "$dir/a.mp3"
[ $st -eq 0 ] && [ "$out" = "$dir/a.mp3 -> a.mp3: OK" ] || fail "rename onto own name: $out $err ($st)"
run q fullhalf "$dir/b.mp3"
# fullhalf prints only the names it changes.
[ $st -eq 0 ] && [ -z "$out$err" ] || fail "fullhalf without full-width: $out $err ($st)"
[ "$(stat -c %i.%Z "$dir/a.mp3")" = "$before" ] || fail "the file was touched"

# Chinese in a name cannot be GBK bytes seen through 1252: the name stays,
# the log names file and field, and the run fails.
cn="$dir/中文歌.mp3"
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$cn"
run q convert --target filename --from gbk --to unicode-s "$cn" "$dir/b.mp3"
[ $st -eq 1 ] || fail "convert of a lossy name exit $st"
[ -f "$cn" ] || fail "the Chinese name was lost: $(ls "$dir")"
ls "$dir" | grep -q '?' && fail "a name of question marks appeared"
echo "$err" | grep -qF "$cn: Filename: " || fail "no log line for the kept name: $err"
echo "$out" | grep -qF "中文歌" && fail "the kept name is reported as renamed: $out"
echo "$out" | grep -qF "$dir/b.mp3 -> b.mp3: OK" || fail "the other file's outcome: $out"

# The same for a tag field: the title stays, the file is saved with the rest.
q set --title "中文" --artist "$(printf '\xc3\x80\xc3\x81')" "$dir/b.mp3" >/dev/null
run q convert --from gbk --to unicode-s --display-value "$dir/b.mp3"
[ $st -eq 1 ] || fail "convert of a lossy title exit $st"
echo "$err" | grep -qF "$dir/b.mp3: Title: " || fail "no log line for the kept title: $err"
q --json show "$dir/b.mp3" | grep -qF '"title":"中文"' || fail "title not kept: $(q --json show "$dir/b.mp3")"
echo ok
