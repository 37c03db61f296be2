#!/usr/bin/env bash
# quenlar-cli history and undo, each run a process of its own as after a
# restart: every changing command is one batch; undo takes back the newest
# batch byte for byte (a dry run first changes nothing), names are renamed
# back, a file changed since is reported and left alone with exit 1, and
# the history's JSON has the documented keys and states.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_STATE_HOME="$dir/state"

{ printf '\xff\xfb\x90\x44'; head -c 9000 /dev/urandom; } > "$dir/a.mp3"
{ printf '\xff\xfb\x90\x44'; head -c 7000 /dev/urandom; } > "$dir/b.mp3"
cp "$dir/a.mp3" "$dir/a.orig"; cp "$dir/b.mp3" "$dir/b.orig"

"$cli" undo >/dev/null 2>&1 && fail "undo with an empty journal succeeded"
"$cli" --kind ape set --title "Wrong" "$dir/a.mp3" "$dir/b.mp3" >/dev/null
"$cli" --kind id3v2 set --artist "Wrong too" "$dir/a.mp3" >/dev/null
"$cli" --kind ape rename --pattern "/t - x" "$dir/b.mp3" >/dev/null
[ -f "$dir/Wrong - x.mp3" ] || fail "rename did not happen"

# Newest first; one object per line with the documented keys.
json=$("$cli" --json history --limit 10)
[ "$(wc -l <<<"$json")" -eq 4 ] || fail "history has $(wc -l <<<"$json") entries, not 4"
first=$(head -n 1 <<<"$json")
for key in '"id":4' '"batch":3' '"action":"rename"' '"kind":""' '"old_name":"b.mp3"' '"new_name":"Wrong - x.mp3"' \
           '"state":"done"' '"time":"20'; do
  grep -qF "$key" <<<"$first" || fail "newest entry lacks $key: $first"
done
grep -qF '"action":"save","kind":"ape"' <<<"$(tail -n 1 <<<"$json")" || fail "oldest entry: $(tail -n 1 <<<"$json")"

# A dry run says what would happen and changes nothing.
out=$("$cli" undo --dry-run)
[ "$out" = "$dir/Wrong - x.mp3: would be restored" ] || fail "dry run printed: $out"
[ -f "$dir/Wrong - x.mp3" ] || fail "dry run renamed"

out=$("$cli" undo) || fail "undo of the rename failed: $out"
[ "$out" = "$dir/b.mp3: restored" ] || fail "undo printed: $out"
"$cli" undo >/dev/null || fail "undo of the ID3v2 set failed"

# The ape batch: a.mp3 changed since (another tag saved), b.mp3 not.
"$cli" --kind id3v1 set --title "Later" "$dir/a.mp3" >/dev/null
cp "$dir/a.mp3" "$dir/a.later"
if out=$("$cli" undo 1 2>&1); then fail "undo with a file changed since exited 0"; fi
grep -qxF "quenlar-cli: $dir/a.mp3: changed since; not restored" <<<"$out" || fail "no changed-since line: $out"
grep -qxF "$dir/b.mp3: restored" <<<"$out" || fail "b.mp3 not restored: $out"
cmp -s "$dir/b.mp3" "$dir/b.orig" || fail "b.mp3 is not byte for byte as it was"
cmp -s "$dir/a.mp3" "$dir/a.later" || fail "a.mp3, changed since, was touched"
"$cli" --json history --limit 20 | grep -qF '"state":"undone"' || fail "no entry shows undone"

# Nothing was left torn; recover says nothing and succeeds.
out=$("$cli" recover) || fail "recover failed"
[ -z "$out" ] || fail "recover found something: $out"

# A journal whose pages cannot be read is an error, not an empty history,
# and with undo required nothing is changed.
journal="$XDG_STATE_HOME/quenlar/journal.sqlite"
size=$(stat -c %s "$journal")
head -c $((size - 4096)) /dev/urandom | dd of="$journal" bs=4096 seek=1 conv=notrunc status=none
rm -f "$journal-wal" "$journal-shm"
for command in history undo recover; do
  if err=$("$cli" $command 2>&1 >/dev/null); then fail "$command on a damaged journal exited 0"; fi
  grep -q "journal" <<<"$err" || fail "$command on a damaged journal said: $err"
done
cp "$dir/a.mp3" "$dir/a.before"
mkdir -p "$dir/config/quenlar"
printf '\xff\xfe' > "$dir/config/quenlar/quenlar.ini"
printf '[Journal]\r\nRequireUndo=1\r\n' | iconv -f UTF-8 -t UTF-16LE >> "$dir/config/quenlar/quenlar.ini"
if XDG_CONFIG_HOME="$dir/config" "$cli" --kind ape set --title "Refused" "$dir/a.mp3" >/dev/null 2>&1; then
  fail "a change with undo required and a damaged journal exited 0"
fi
cmp -s "$dir/a.mp3" "$dir/a.before" || fail "a change with undo required and a damaged journal touched the file"
echo OK
