#!/usr/bin/env bash
# Only regular files are read for tags or changed. A name ending in ".mp3"
# that is a device node, a FIFO or a socket, or a link to one, is refused
# with "Not a regular file" by every command: nothing is written to a
# device, no file is put in its place, the journal records nothing, and no
# command waits on a FIFO. Devices are fake nodes made in a scratch folder
# (the zero device's numbers: writes to it vanish should a check fail);
# where mknod is not permitted those cases are skipped.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
mkdir "$dir/m"
# Every run is bounded: a FIFO that blocks an open must fail the test, not
# hang it.
run() { set +e; out=$(timeout 10 "$cli" "$@" 2>"$dir/err"); st=$?; err=$(cat "$dir/err"); set -e; }

# What the scratch folder holds besides the nodes under test.
others() { ls -A "$dir/m" | grep -v -x -e 'song.mp3' -e 'dev.mp3' -e 'fifo.mp3' -e 'sock.mp3' -e 'node' || true; }

nodes=()
if mknod "$dir/m/node" c 1 5 2>/dev/null; then
  ln -s node "$dir/m/song.mp3"
  mknod "$dir/m/dev.mp3" c 1 5
  nodes+=(song.mp3 dev.mp3)
else
  echo "SKIP: mknod is not permitted here; device cases skipped"
fi
mkfifo "$dir/m/fifo.mp3"
nodes+=(fifo.mp3)
if python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$dir/m/sock.mp3" 2>/dev/null; then
  nodes+=(sock.mp3)
else
  echo "SKIP: no AF_UNIX socket could be bound; socket case skipped"
fi

# Every command, every tag kind, on each node: exit 1, the reason, the node
# as it was.
commands=(
  "show"
  "detect"
  "set --title New"
  "remove"
  "guess --pattern /t"
  "convert --from gbk --to unicode-s"
  "convert --from auto"
  "rename --pattern /t-x"
  "export"
)
for name in "${nodes[@]}"; do
  path="$dir/m/$name"
  kind_before=$(stat -L -c %F "$path")
  for kind in id3v1 id3v2 ape; do
    for c in "${commands[@]}"; do
      # shellcheck disable=SC2086
      run --kind $kind $c "$path"
      what="$kind $c on $name"
      [ $st -ne 124 ] || fail "$what waited for the FIFO"
      [ $st -eq 1 ] || fail "$what exit $st: $out $err"
      grep -qF "$path: Not a regular file" <<<"$err" || fail "$what gave: $err"
      grep -qF ": OK" <<<"$out" && fail "$what reported a save: $out"
      [ "$(stat -L -c %F "$path")" = "$kind_before" ] || fail "$what replaced the node: $(stat -L -c %F "$path")"
      [ -z "$(others)" ] || fail "$what left: $(others)"
    done
  done
done
[ -L "$dir/m/song.mp3" ] || fail "the link was replaced"

# A device or FIFO inside a folder is listed as the folder's audio file and
# refused like a named one; the regular file beside it is still changed.
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/m/real.mp3"
run --kind id3v2 --recursive set --title New "$dir/m"
[ $st -eq 1 ] || fail "set on the folder exit $st"
grep -qF "$dir/m/real.mp3: OK" <<<"$out" || fail "the regular file was not saved: $out $err"
grep -qF "$dir/m/fifo.mp3: Not a regular file" <<<"$err" || fail "the FIFO in the folder: $err"
rm "$dir/m/real.mp3"

# The journal holds the one save of the regular file, nothing of the nodes.
history=$("$cli" history)
[ "$(grep -c . <<<"$history")" -eq 1 ] || fail "the journal holds: $history"
grep -qF "real.mp3" <<<"$history" || fail "the journal lacks the real save: $history"

# An export never puts its file in place of a device node.
if [ -c "$dir/m/node" ]; then
  { printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/a.mp3"
  run export --output "$dir/m/node" "$dir/a.mp3"
  [ $st -eq 1 ] || fail "export onto a device exit $st"
  [ -c "$dir/m/node" ] || fail "export replaced the device node"
  [ -z "$(others)" ] || fail "export left: $(others)"
fi
echo OK
