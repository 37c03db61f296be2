#!/usr/bin/env bash
# quenlar-cli set reads a file and saves it through one open: strace sees
# the audio file opened once, read-write, for each tag kind and for a save
# within the padding as for one that rewrites the file, and counts the
# system calls made on the file, by name or by descriptor, from that open
# to its close. The budget is what the one open takes today and two more
# (the open itself is three calls: the open, a look at what it opened, which
# must be a regular file, and the end of the non-blocking mode it was opened
# in, so that a FIFO could not hold it); a second open and read, or a check
# too many, goes over it.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A sanitizer build makes calls of its own and its leak checker cannot run
# under ptrace: the count is a plain build's to make.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  echo "SKIP: system calls are counted in the plain build, not under the sanitizers"
  exit 0
fi
if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
  echo "SKIP: strace missing or not allowed to trace here"
  exit 0
fi

# $1: what, $2: most calls, rest: the quenlar-cli arguments before the file.
check() {
  local what=$1 budget=$2; shift 2
  local f="$dir/song.mp3" log="$dir/trace.txt"
  strace -f -o "$log" "$cli" "$@" "$f" >/dev/null || fail "$what failed"
  local opens; opens=$(grep -cE 'open(at)?\(.*song\.mp3"' "$log" || true)
  [ "$opens" -eq 1 ] || { grep -E 'song\.mp3' "$log" >&2; fail "$what opened the file $opens times"; }
  grep -E 'open(at)?\(.*song\.mp3"' "$log" | grep -q O_RDWR || fail "$what did not open the file read-write"
  # The calls from the open of the file to the close of its descriptor that
  # touch the file, its folder or what lies beside it, by name or by a
  # descriptor opened on one of them; the change journal's own calls are
  # its database's, not the file's.
  local calls
  calls=$(awk -v dir="$dir" '
    function firstarg(line) {
      sub(/^[0-9]+ +[a-z0-9_]+\(/, "", line); split(line, a, /[,)]/); return a[1]
    }
    !fd && /open(at)?\(.*song\.mp3"/ { split($0, a, "= "); fd = a[2] + 0; mine[fd] = 1; n = 1; next }
    !fd { next }
    $0 ~ "close\\(" fd "\\)" { n++; print n; exit }
    index($0, dir) || (firstarg($0) in mine) {
      n++
      if ($0 ~ /open(at)?\(/ && index($0, dir)) { split($0, a, "= "); if (a[2] + 0 > 0) mine[a[2] + 0] = 1 }
    }' "$log")
  [ -n "$calls" ] || fail "$what: the file was never closed"
  [ "$calls" -le "$budget" ] || { sed -n '/song\.mp3"/,$p' "$log" >&2; fail "$what took $calls calls (budget $budget)"; }
  echo "$what: one open, $calls calls"
}

# A file with a padded ID3v2 tag, made once: later saves fit in place.
{ printf '\xff\xfb\x90\x44'; head -c 19996 /dev/zero; } > "$dir/song.mp3"
# Each kind's first tag is made before counting: a file without a tag of
# the kind is looked at once more, read only, for audio to tag.
"$cli" --kind id3v2 set --title First "$dir/song.mp3" >/dev/null
"$cli" --kind ape set --title First "$dir/song.mp3" >/dev/null
"$cli" --kind id3v1 set --title First "$dir/song.mp3" >/dev/null
check "id3v2 set in place" 13 --kind id3v2 set --title Second
check "id3v2 guess in place" 13 --kind id3v2 guess --pattern "/t"
"$cli" --kind id3v2 show "$dir/song.mp3" | grep -q 'title="song' || fail "guess did not save"
check "ape set" 13 --kind ape set --title Ape
check "id3v1 set" 13 --kind id3v1 set --title One
# A rewrite looks at its copy once more for the journal (the copy's inode).
check "id3v2 set rewrite" 28 --kind id3v2 set --comment "$(head -c 6000 /dev/zero | tr '\0' c)"
echo OK
