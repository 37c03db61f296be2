#!/usr/bin/env bash
# A change journal that cannot be opened: a change is made without undo and
# says so, or, with undo required in the options file, exits 1 before the
# file is touched; history says why it has nothing to show.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"

# The state folder cannot be made: a file lies where it would be.
echo "a file where the folder would be" > "$dir/state"
audio "$dir/a.before"

mkdir -p "$dir/config/quenlar"
for require in 0 1; do
  { printf '\xff\xfe'; printf '[Journal]\r\nRequireUndo=%s\r\n' "$require" | iconv -f UTF-8 -t UTF-16LE; } \
    > "$dir/config/quenlar/quenlar.ini"
  cp "$dir/a.before" "$dir/a.mp3"
  status=0
  err=$("$cli" --kind ape set --title "New" "$dir/a.mp3" 2>&1 >/dev/null) || status=$?
  grep -q "the change journal cannot be opened" <<<"$err" || fail "RequireUndo=$require said: $err"
  if [ "$require" = 1 ]; then
    [ "$status" = 1 ] || fail "with undo required the change exited $status"
    cmp -s "$dir/a.mp3" "$dir/a.before" || fail "with undo required the file was touched"
  else
    [ "$status" = 0 ] || fail "without undo required the change exited $status: $err"
    grep -q "changes will not be undoable" <<<"$err" || fail "no word that undo is lost: $err"
    if cmp -s "$dir/a.mp3" "$dir/a.before"; then fail "without undo required the file was not changed"; fi
  fi
done
if "$cli" history >/dev/null 2>&1; then fail "history without a journal exited 0"; fi
echo OK
