#!/usr/bin/env bash
# Builds the benchmark programs and runs Quenlar, TagLib and the floor side by
# side on the same files, in one run, then prints a table of per-file times,
# system calls per file and the ratios.
#   bench/compare.sh [FILES]        FILES per set (default 5000)
# Environment: BENCH_DIR (default a new folder under /tmp), REWRITE_FILES (200),
# FOLDER_FILES (50000), RUNS (best of, default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-5000}
rewrite_files=${REWRITE_FILES:-200}
folder_files=${FOLDER_FILES:-50000}
runs=${RUNS:-3}
work=${BENCH_DIR:-$(mktemp -d /tmp/quenlar-bench-XXXXXX)}
build="$root/build-bench"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLAR_TESTS=OFF -DQUENLAR_GUI=OFF \
  -DQUENLAR_BENCH=ON >/dev/null
cmake --build "$build" --target quenlar-corpus bench-floor quenlar-bench taglib-bench >/dev/null
bin="$build/bench"

make_set() {  # set count -> folder with list.txt
  local set=$1 count=$2 dir="$work/$1"
  if [ ! -f "$dir/list.txt" ]; then
    mkdir -p "$dir/files"
    "$bin/quenlar-corpus" "$set" "$dir/files" "$count"
    find "$dir/files" -type f | sort > "$dir/list.txt"
    head -n 200 "$dir/list.txt" > "$dir/subset.txt"
  fi
  echo "$dir"
}

# Best total microseconds of RUNS runs of a command; files are restored from
# a pristine copy before each run of a writing command.
best() {
  local pristine=$1; shift
  local bestus=""
  for _ in $(seq "$runs"); do
    if [ -n "$pristine" ]; then rm -rf "$pristine.work"; cp -r "$pristine" "$pristine.work"; fi
    local line us
    line=$("$@" | grep total_us) || { echo "FAILED: $*" >&2; exit 1; }
    us=$(echo "$line" | sed 's/.*total_us=\([0-9]*\).*/\1/')
    if [ -z "$bestus" ] || [ "$us" -lt "$bestus" ]; then bestus=$us; fi
  done
  echo "$bestus"
}

# System calls per file: strace -c over the 200-file subset, minus the calls
# a program makes with no file at all.
syscalls() {
  local list=$1; shift
  local empty="$work/empty.txt"; : > "$empty"
  local total base n
  total=$(strace -f -c -o /dev/stdout "$@" "$list" 2>/dev/null | awk '/^[0-9 .]+ total/ {print $3}' | tail -1)
  base=$(strace -f -c -o /dev/stdout "$@" "$empty" 2>/dev/null | awk '/^[0-9 .]+ total/ {print $3}' | tail -1)
  n=$(wc -l < "$list")
  awk -v t="$total" -v b="$base" -v n="$n" 'BEGIN { printf "%.1f", (t - b) / n }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }
per() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.2f", a / n }'; }

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -sr)"
echo "Files per set: $files; best of $runs runs; page cache warm."
echo
echo "| task | Quenlar us/file | floor us/file | TagLib us/file | Quenlar/floor | TagLib/Quenlar | syscalls/file Quenlar | TagLib |"
echo "|---|---|---|---|---|---|---|---|"

for set in id3v23 id3v24 ape; do
  dir=$(make_set "$set" "$files")
  kind=id3v2; floor=read-head
  if [ "$set" = ape ]; then kind=ape; floor=read-tail; fi
  q=$(best "" "$bin/quenlar-bench" read "$kind" "$dir/list.txt")
  f=$(best "" "$bin/bench-floor" "$floor" "$dir/list.txt")
  t=$(best "" "$bin/taglib-bench" read "$dir/list.txt")
  qs=$(syscalls "$dir/subset.txt" "$bin/quenlar-bench" read "$kind")
  ts=$(syscalls "$dir/subset.txt" "$bin/taglib-bench" read)
  echo "| read 7 fields, $set | $(per "$q" "$files") | $(per "$f" "$files") | $(per "$t" "$files") | $(ratio "$q" "$f") | $(ratio "$t" "$q") | $qs | $ts |"
done

for set in id3v23 ape; do
  dir=$(make_set "$set" "$files")
  kind=id3v2; [ "$set" = ape ] && kind=ape
  sed "s#$dir/files/#$dir/files.work/#" "$dir/list.txt" > "$dir/list.work.txt"
  q=$(best "$dir/files" "$bin/quenlar-bench" settitle "$kind" "$dir/list.work.txt")
  f=$(best "$dir/files" "$bin/bench-floor" write-title "$dir/list.work.txt")
  t=$(best "$dir/files" "$bin/taglib-bench" settitle "$kind" "$dir/list.work.txt")
  echo "| set title in place, $set | $(per "$q" "$files") | $(per "$f" "$files") | $(per "$t" "$files") | $(ratio "$q" "$f") | $(ratio "$t" "$q") | | |"
done

dir=$(make_set rewrite "$rewrite_files")
sed "s#$dir/files/#$dir/files.work/#" "$dir/list.txt" > "$dir/list.work.txt"
q=$(best "$dir/files" "$bin/quenlar-bench" rewrite "$dir/list.work.txt")
t=$(best "$dir/files" "$bin/taglib-bench" rewrite "$dir/list.work.txt")
start=$(date +%s%N); cp -r "$dir/files" "$dir/cp.out"; end=$(date +%s%N); rm -rf "$dir/cp.out"
c=$(( (end - start) / 1000 ))
echo "| rewrite past padding, 5 MB ($rewrite_files files) | $(per "$q" "$rewrite_files") | cp: $(per "$c" "$rewrite_files") | $(per "$t" "$rewrite_files") | $(ratio "$q" "$c") | $(ratio "$t" "$q") | | |"

folder="$work/folder"
if [ ! -d "$folder" ]; then
  mkdir -p "$folder"
  (cd "$folder" && seq -f "%06g.mp3" 1 "$folder_files" | xargs touch)
fi
q=$(best "" "$bin/quenlar-bench" list "$folder")
f=$(best "" "$bin/bench-floor" list "$folder")
bytes=$("$bin/quenlar-bench" list "$folder" | sed -n 's/bytes_per_record=//p')
echo "| open folder of $folder_files files | $(per "$q" "$folder_files") | $(per "$f" "$folder_files") | | $(ratio "$q" "$f") | | $bytes bytes/record | |"
echo
echo "Rewrites include fsync of each new file (the crash-safe procedure); cp does not."
