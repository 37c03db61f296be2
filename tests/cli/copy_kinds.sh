#!/usr/bin/env bash
# Text that an ID3v1 tag's code page cannot hold has a way forward: convert
# stores the repaired text in another kind with --to-kind, and copy moves a
# tag's values into another kind; both are journaled and can be undone. The
# failure without them says so.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
# An ID3v1 tag whose title is the GBK bytes of 中文, read through 1252.
gbk_v1() {
  audio "$1"
  { printf 'TAG\xd6\xd0\xce\xc4'; head -c 26 /dev/zero; printf 'Artist'; head -c 24 /dev/zero; head -c 64 /dev/zero
    printf '\xff'; } >> "$1"
}
q() { "$cli" --codepage 1252 "$@"; }

gbk_v1 "$dir/a.mp3"
cp "$dir/a.mp3" "$dir/a.orig"

# Back into ID3v1 it cannot go: the run fails, says why and what to do.
set +e; q --kind id3v1 convert --from gbk --to unicode-s "$dir/a.mp3" >/dev/null 2>"$dir/err"; st=$?; set -e
[ $st -eq 1 ] || fail "convert into ID3v1: exit $st"
grep -q 'cannot be stored in code page 1252' "$dir/err" && grep -q -- '--to-kind id3v2' "$dir/err" \
  && grep -q 'quenlar-cli copy --from-kind id3v1 --to-kind id3v2' "$dir/err" || fail "no way forward said: $(cat "$dir/err")"
cmp -s "$dir/a.mp3" "$dir/a.orig" || fail "a failed convert changed the file"

# --to-kind: the repaired text goes to ID3v2; the ID3v1 tag stays as it was.
out=$(q --kind id3v1 convert -n --from gbk --to unicode-s --to-kind id3v2 "$dir/a.mp3")
echo "$out" | grep -q 'V2.4 artist="Artist" title="中文"' || fail "dry run of --to-kind: $out"
cmp -s "$dir/a.mp3" "$dir/a.orig" || fail "the dry run changed the file"
q --kind id3v1 convert --from gbk --to unicode-s --to-kind id3v2 "$dir/a.mp3" | grep -q ': OK' || fail "convert --to-kind"
q --kind id3v2 --json show "$dir/a.mp3" | grep -qF '"artist":"Artist","title":"中文"' || fail "ID3v2 after --to-kind"
q --kind id3v1 --json show "$dir/a.mp3" | grep -qF '"title":"ÖÐÎÄ"' || fail "ID3v1 changed by --to-kind"
"$cli" undo | grep -q 'a.mp3: restored' || fail "undo of convert --to-kind"
cmp -s "$dir/a.mp3" "$dir/a.orig" || fail "undo did not give the file back"

# copy: the values as they are, then repaired in ID3v2, where they fit.
audio "$dir/none.mp3"
set +e; out=$(q copy --from-kind id3v1 --to-kind id3v2 "$dir/a.mp3" "$dir/none.mp3" 2>"$dir/err"); st=$?; set -e
[ $st -eq 1 ] && echo "$out" | grep -q 'a.mp3: OK' && grep -q 'none.mp3: no ID3v1 tag to copy' "$dir/err" \
  || fail "copy: $st $out $(cat "$dir/err")"
q --kind id3v2 --json show "$dir/a.mp3" | grep -qF '"title":"ÖÐÎÄ"' || fail "copy did not copy"
q --kind id3v1 --json show "$dir/none.mp3" | grep -qF '"has_tag":false' || fail "copy made an ID3v1 tag"
q --kind id3v2 --json show "$dir/none.mp3" | grep -qF '"has_tag":false' || fail "copy made an ID3v2 tag from nothing"
q --kind id3v2 --encoding utf8 convert --from gbk --to unicode-s "$dir/a.mp3" >/dev/null
q --kind id3v2 --json show "$dir/a.mp3" | grep -qF '"title":"中文"' || fail "convert after copy"
"$cli" history --json | grep -q '"batch"' || fail "copy not journaled"
set +e; q copy --from-kind id3v2 --to-kind id3v2 "$dir/a.mp3" 2>/dev/null; st=$?; set -e
[ $st -eq 2 ] || fail "copy onto the same kind: exit $st"
echo "copy kinds: ok"
