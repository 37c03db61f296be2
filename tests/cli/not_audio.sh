#!/usr/bin/env bash
# A file is given a new tag only when it holds audio or a tag already: a text
# file named "notes.mp3" is refused, byte for byte unchanged. Extensions are
# taken from folders in any case.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"

frames() { for _ in 1 2 3; do printf '\xff\xfb\x90\x44'; head -c 413 /dev/zero; done; }
# name | how the file is made | expected: tag (a new tag is written) or refused
cases=(
  "notes.mp3|printf 'Shopping list\\nmilk\\n'|refused"
  "zeros.mp3|head -c 4000 /dev/zero|refused"
  "frames.mp3|frames|tag"
  "v1only.mp3|head -c 500 /dev/zero; printf 'TAG'; head -c 125 /dev/zero|tag"
  "v2only.mp3|printf 'ID3\\x03\\x00\\x00\\x00\\x00\\x00\\x00'; head -c 200 /dev/zero|tag"
  "monkey.ape|printf 'MAC \\x96\\x0f'; head -c 500 /dev/zero|tag"
)
for kind in id3v1 id3v2 ape; do
  for c in "${cases[@]}"; do
    IFS='|' read -r name make want <<<"$c"
    f="$dir/$name"
    eval "$make" > "$f"
    cp "$f" "$dir/before"
    set +e
    out=$("$cli" --kind "$kind" set --title New "$f" 2>&1); st=$?
    set -e
    if [ "$want" = refused ]; then
      [ $st -eq 1 ] || fail "$kind $name: exit $st: $out"
      echo "$out" | grep -q "$name: not an MPEG audio file" || fail "$kind $name: message: $out"
      cmp -s "$f" "$dir/before" || fail "$kind $name: the file changed"
    else
      [ $st -eq 0 ] || fail "$kind $name: exit $st: $out"
      "$cli" --kind "$kind" show "$f" | grep -q 'title="New"' || fail "$kind $name: no tag written"
    fi
    rm "$f"
  done
done

# Any case of the extension is taken from a folder.
mkdir "$dir/case"
for n in a.mp3 b.MP3 c.Mp3 d.mP3 e.ape f.APE g.Ape; do frames > "$dir/case/$n"; done
frames > "$dir/case/h.mp4"
n=$("$cli" --json show "$dir/case" | wc -l)
[ "$n" -eq 7 ] || fail "folder scan took $n files"
echo "not audio: ok"
