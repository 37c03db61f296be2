#!/usr/bin/env bash
# --recursive follows links to folders but lists each folder once (by
# device and inode), so links that loop end; and a changing command changes
# each file once however many names reach it (a link, a hard link, a path
# given twice, a folder given inside another). Every run is bounded in time
# and memory: a walk that loops must fail the test, not hang the machine.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
# AddressSanitizer reserves terabytes of address space up front: under it
# the time limit alone bounds a run.
limit=2000000
if [ -n "${ASAN_OPTIONS:-}" ]; then limit=unlimited; fi
run() { set +e; out=$(ulimit -v "$limit"; timeout 20 "$cli" "$@" 2>"$dir/err"); st=$?; err=$(cat "$dir/err"); set -e; }
lines() { grep -c . <<<"$1" || true; }

mkdir -p "$dir/lib/sub"
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/lib/a.mp3"
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/lib/sub/b.mp3"
ln -s . "$dir/lib/self"
ln -s .. "$dir/lib/sub/up"
ln -s "$dir/lib" "$dir/lib/sub/home"

# Reading: each file once, under the name the walk met first.
run --kind ape --recursive show "$dir/lib"
[ $st -eq 0 ] || fail "show --recursive exit $st: $err"
[ "$(lines "$out")" -eq 2 ] || fail "show --recursive listed: $out"
grep -qF "$dir/lib/a.mp3: no tag" <<<"$out" || fail "a.mp3 missing: $out"
grep -qF "$dir/lib/sub/b.mp3: no tag" <<<"$out" || fail "sub/b.mp3 missing: $out"

# Changing: one save per file, one journal entry per file.
run --kind ape --recursive set --title T "$dir/lib"
[ $st -eq 0 ] || fail "set --recursive exit $st: $err"
[ "$(lines "$out")" -eq 2 ] || fail "set --recursive saved: $out"
[ "$(lines "$("$cli" history)")" -eq 2 ] || fail "the journal holds: $("$cli" history)"

# Many names of one file, and folders given again: each file once.
ln -s a.mp3 "$dir/lib/link.mp3"
ln "$dir/lib/a.mp3" "$dir/lib/hard.mp3"
run --kind ape set --title U "$dir/lib/a.mp3" "$dir/lib/link.mp3" "$dir/lib/hard.mp3" "$dir/lib/a.mp3"
[ $st -eq 0 ] || fail "set of one file's names exit $st: $err"
[ "$out" = "$dir/lib/a.mp3: OK" ] || fail "one file's names saved: $out"
run --kind ape --recursive set --title V "$dir/lib" "$dir/lib/sub" "$dir/lib/self"
[ $st -eq 0 ] || fail "set of nested folders exit $st: $err"
[ "$(lines "$out")" -eq 2 ] || fail "nested folders saved: $out"
[ "$(lines "$("$cli" history)")" -eq 5 ] || fail "the journal holds: $("$cli" history)"

# A read lists what it is given: every name.
run --kind ape show "$dir/lib/a.mp3" "$dir/lib/link.mp3"
[ "$(lines "$out")" -eq 2 ] || fail "show of two names listed: $out"
echo OK
