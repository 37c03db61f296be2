#!/usr/bin/env bash
# quenlar-cli --jobs N keeps several files in flight for show, set, rename
# and undo, and says nothing differently for it: each command's output and
# the files it leaves are those of --jobs 1, line for line in the order of
# its arguments, a file that cannot be changed among them included.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash"

names=()
for i in $(seq 1 40); do names+=("$(printf '%02d' $(( (i * 17) % 41 ))) - Song.mp3"); done

# $1: --jobs value; runs every command in a folder of its own and keeps
# the output with the folder's name taken out.
run() {
  local jobs=$1 d="$dir/j$1" out="$dir/out$1"
  mkdir -p "$d"
  local args=()
  for n in "${names[@]}"; do audio "$d/$n"; args+=("$d/$n"); done
  args+=("$d/missing.mp3")
  {
    "$cli" --jobs "$jobs" --kind ape set --artist "A" "${args[@]}" 2>&1 || echo "exit $?"
    "$cli" --jobs "$jobs" --kind ape guess --pattern "/n - /t./?" "${args[@]}" 2>&1 || echo "exit $?"
    "$cli" --jobs "$jobs" --kind ape show "${args[@]}" 2>&1 || echo "exit $?"
    "$cli" --jobs "$jobs" --kind ape --json show "${args[@]}" 2>&1 || echo "exit $?"
    "$cli" --jobs "$jobs" --kind ape rename --pattern "/t (/n)" --digits 3 "${args[@]}" 2>&1 || echo "exit $?"
    "$cli" --jobs "$jobs" --kind id3v1 set --title "U" "$d"/*.mp3 2>&1 || echo "exit $?"
    # Undo takes the changes back newest first, several files at once,
    # and says them in that order whatever order they finish in. The
    # journal's order is the order the changes began in, which workers
    # shuffle: the batch undone here is made one file after another in
    # both runs, so that only the undo runs with --jobs.
    "$cli" --jobs 1 --kind id3v1 set --comment "C" "$d"/*.mp3 2>&1 || echo "exit $?"
    "$cli" --jobs "$jobs" undo 2>&1 || echo "exit $?"
    ls "$d"
    cat "$d"/*.mp3 | md5sum
  } | sed "s|$d|DIR|g" > "$out"
}
run 1
run 8
diff -u "$dir/out1" "$dir/out8" || fail "--jobs 8 said or left something else than --jobs 1"

# The order is the arguments', not the folder's: the first command's lines
# name the files as they were given.
expected=$(printf 'DIR/%s\n' "${names[@]}")
all=$(grep -o 'DIR/[0-9][0-9] - Song.mp3' "$dir/out8" || true)
said=$(head -n ${#names[@]} <<<"$all")
[ "$said" = "$expected" ] || fail "the lines are not in the order of the arguments: $(head -n 3 <<<"$said")"
grep -q "missing.mp3" "$dir/out8" || fail "the missing file was not reported"
echo "jobs_order: ok"
