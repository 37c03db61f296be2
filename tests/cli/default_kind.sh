#!/usr/bin/env bash
# Without --kind, show shows every tag a file has, each with its version,
# and the changing commands act on ID3v2; --kind takes a comma list whose
# later kinds change only files that have one; the options file's kind
# still applies when it names one.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
title() { "$cli" --kind "$1" --json show "$2" | grep -o '"title":"[^"]*"' | head -1; }

audio "$dir/v2.mp3"
"$cli" --kind id3v2 --id3v2-version 3 set --title Two "$dir/v2.mp3" >/dev/null
audio "$dir/both.mp3"
"$cli" --kind id3v1 set --title One "$dir/both.mp3" >/dev/null
"$cli" --kind id3v2 set --title Two "$dir/both.mp3" >/dev/null
audio "$dir/none.mp3"

# show: every kind present, each with its version.
out=$("$cli" show "$dir/v2.mp3")
[ "$out" = "$dir/v2.mp3: V2.3 artist=\"\" title=\"Two\" track=\"\" album=\"\" genre=\"\" year=\"\" comment=\"\"" ] \
  || fail "ID3v2-only file: $out"
out=$("$cli" show "$dir/both.mp3")
[ "$(echo "$out" | wc -l)" -eq 2 ] && echo "$out" | grep -q ': V2.4 .*title="Two"' && echo "$out" | grep -q ': v1.0 .*title="One"' \
  || fail "file with two tags: $out"
[ "$("$cli" show "$dir/none.mp3")" = "$dir/none.mp3: no tag" ] || fail "file without a tag"
out=$("$cli" --json show "$dir/both.mp3")
echo "$out" | grep -qF '"tags":[{"kind":"id3v2","version":"V2.4"' && echo "$out" | grep -qF '{"kind":"id3v1","version":"v1.0"' \
  || fail "JSON kinds: $out"

# A change without --kind is an ID3v2 change.
"$cli" set --title New "$dir/both.mp3" >/dev/null
[ "$(title id3v2 "$dir/both.mp3")" = '"title":"New"' ] || fail "set without --kind: ID3v2 unchanged"
[ "$(title id3v1 "$dir/both.mp3")" = '"title":"One"' ] || fail "set without --kind changed ID3v1"

# A comma list: ID3v2 everywhere, ID3v1 where there is one.
"$cli" --kind id3v2,id3v1 set --artist Both "$dir/both.mp3" "$dir/v2.mp3" >/dev/null
for k in id3v2 id3v1; do
  "$cli" --kind $k --json show "$dir/both.mp3" | grep -qF '"artist":"Both"' || fail "comma list: $k of both.mp3"
done
"$cli" --kind id3v2 --json show "$dir/v2.mp3" | grep -qF '"artist":"Both"' || fail "comma list: ID3v2 of v2.mp3"
"$cli" --kind id3v1 --json show "$dir/v2.mp3" | grep -qF '"has_tag":false' || fail "comma list made an ID3v1 tag"
set +e; "$cli" --kind id3v2,id4 show "$dir/v2.mp3" 2>"$dir/err"; st=$?; set -e
[ $st -eq 2 ] && grep -q "^quenlar-cli: --kind: unknown tag kind 'id4'" "$dir/err" || fail "bad kind in a list: $st"

# The options file's kind applies when it names one.
mkdir -p "$dir/config/quenlar"
printf '\xff\xfe' > "$dir/config/quenlar/quenlar.ini"
printf '[View]\r\nDefault TagVendor=1\r\n' | iconv -f UTF-8 -t UTF-16LE >> "$dir/config/quenlar/quenlar.ini"
"$cli" set --title Chosen "$dir/both.mp3" >/dev/null
[ "$(title id3v1 "$dir/both.mp3")" = '"title":"Chosen"' ] || fail "the options file's kind"
[ "$("$cli" show "$dir/v2.mp3")" = "$dir/v2.mp3: no tag" ] || fail "show with the options file's kind"
echo "default kind: ok"
