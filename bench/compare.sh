#!/usr/bin/env bash
# Builds the benchmark programs and runs Quenlar, TagLib and the floor side by
# side on the same files, in one run, then prints a table of per-file times,
# system calls per file and the ratios.
#   bench/compare.sh [FILES]        FILES per set (default 5000)
# Environment: BENCH_DIR (default a new folder under /tmp), REWRITE_FILES (200),
# FOLDER_FILES (100000), SHARED_FILES (5), RUNS (best of, default 3),
# JOURNAL_ROWS and JOURNAL_DIRS (see the journal rows), ROWS (the
# groups of rows to run, comma-separated, default all:
# read,set,rewrite,shared,folder,journal,slowdisk,batches), BATCH_FILES (10000),
# BATCH_JOBS (4).
# The "slowdisk" rows run the file list in an offscreen window over a folder
# of 10,000 tagged files with 0, 2 and 10 ms added to every open.
# The "batches" rows run Save Tag, Escape, Rename File and its undo through
# the window's batch runner with 0, 2 and 10 ms added to every open and
# write, 1 against BATCH_JOBS files in flight, and quenlar-cli show with a
# cold page cache (dropping it needs root).
# The "shared" rows make XFS (with reflink) and btrfs file systems on loop
# devices, which needs root; where that is refused they say so and are skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-5000}
rewrite_files=${REWRITE_FILES:-200}
folder_files=${FOLDER_FILES:-100000}
runs=${RUNS:-3}
shared_files=${SHARED_FILES:-5}
rows=${ROWS:-read,set,rewrite,shared,folder,journal,slowdisk,batches}
want() { case ",$rows," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
work=${BENCH_DIR:-$(mktemp -d /tmp/quenlar-bench-XXXXXX)}
build="$root/build-bench"
mkdir -p "$work"

"$root/scripts/install-deps.sh" --bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLAR_TESTS=OFF -DQUENLAR_GUI=OFF \
  -DQUENLAR_BENCH=ON >/dev/null
cmake --build "$build" --target quenlar-corpus bench-floor bench-nofsync bench-nolook quenlar-bench taglib-bench \
  quenlar-journal-bench >/dev/null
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

# Best total microseconds of RUNS runs of a command; for a writing command
# the files are restored from a pristine copy before each run, and written
# out (sync) so that no write-back of the copy runs into the measurement.
best() {
  local pristine=$1; shift
  local bestus=""
  for _ in $(seq "$runs"); do
    if [ -n "$pristine" ]; then rm -rf "$pristine.work"; cp -r "$pristine" "$pristine.work"; sync; fi
    local line us
    line=$("$@" | grep total_us) || { echo "FAILED: $*" >&2; exit 1; }
    us=$(echo "$line" | sed 's/.*total_us=\([0-9]*\).*/\1/')
    if [ -z "$bestus" ] || [ "$us" -lt "$bestus" ]; then bestus=$us; fi
  done
  echo "$bestus"
}

# The same for several commands separated by "--", run in turn within each
# round so that all of them meet the same load of the machine: a ratio of
# two rows then compares like minutes. Prints the best of each, in order.
best_each() {
  local pristine=$1; shift
  local cmds=() cur="" a
  for a in "$@"; do
    if [ "$a" = "--" ]; then cmds+=("$cur"); cur=""; else cur+=" $(printf '%q' "$a")"; fi
  done
  cmds+=("$cur")
  local bests=() i line us
  for _ in $(seq "$runs"); do
    for i in "${!cmds[@]}"; do
      if [ -n "$pristine" ]; then rm -rf "$pristine.work"; cp -r "$pristine" "$pristine.work"; sync; fi
      line=$(eval "${cmds[$i]}" | grep total_us) || { echo "FAILED: ${cmds[$i]}" >&2; exit 1; }
      us=$(echo "$line" | sed 's/.*total_us=\([0-9]*\).*/\1/')
      if [ -z "${bests[$i]:-}" ] || [ "$us" -lt "${bests[$i]}" ]; then bests[$i]=$us; fi
    done
  done
  echo "${bests[@]}"
}

# strace -c summary of a command: the "calls" column of the total line.
strace_calls() {
  strace -c -o "$work/strace.txt" "$@" >/dev/null 2>&1 || true
  awk '$NF == "total" {print $4}' "$work/strace.txt"
}

# System calls per file: strace -c over the 200-file subset, minus the calls
# a program makes with an empty list.
syscalls() {
  local list=$1; shift
  local empty="$work/empty.txt"; : > "$empty"
  local total base n
  total=$(strace_calls "$@" "$list")
  base=$(strace_calls "$@" "$empty")
  n=$(wc -l < "$list")
  awk -v t="$total" -v b="$base" -v n="$n" 'BEGIN { printf "%.1f", (t - b) / n }'
}

# How the program opens the corpus files: the access modes seen.
open_modes() {
  local list=$1; shift
  local first; first=$(head -n 1 "$list")
  head -n 5 "$list" > "$work/five.txt"
  strace -e trace=open,openat -o "$work/opens.txt" "$@" "$work/five.txt" >/dev/null 2>&1 || true
  grep -F "$(dirname "$first")" "$work/opens.txt" | grep -o 'O_RDONLY\|O_RDWR\|O_WRONLY' | sort -u | paste -sd/
}

# Opens of the corpus files per file, over five of them.
open_count() {
  local list=$1; shift
  local first; first=$(head -n 1 "$list")
  head -n 5 "$list" > "$work/five.txt"
  strace -e trace=open,openat -o "$work/opens.txt" "$@" "$work/five.txt" >/dev/null 2>&1 || true
  grep -cF "$(dirname "$first")" "$work/opens.txt" | awk '{ printf "%.1f", $1 / 5 }'
}

# Heap allocations per file under valgrind, over the 200-file subset minus
# an empty list: a count that the load of the machine does not disturb.
allocs() {
  local list=$1; shift
  command -v valgrind >/dev/null || { echo "-"; return; }
  local empty="$work/empty.txt"; : > "$empty"
  local total base n
  total=$(valgrind "$@" "$list" 2>&1 >/dev/null | sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' | tr -d ,)
  base=$(valgrind "$@" "$empty" 2>&1 >/dev/null | sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' | tr -d ,)
  n=$(wc -l < "$list")
  awk -v t="$total" -v b="$base" -v n="$n" 'BEGIN { printf "%.1f", (t - b) / n }'
}

# Whether two writing commands leave the 200-file subset byte for byte
# alike, each run on a fresh copy of the pristine files: "same bytes" or
# the first file that differs.
same_result() {
  local dir=$1 list=$2; shift 2
  local split; split=$(printf '%s\n' "$@" | grep -n '^--$' | cut -d: -f1)
  local first=("${@:1:split-1}") second=("${@:split+1}")
  rm -rf "$dir/files.work" "$dir/first.out"; cp -r "$dir/files" "$dir/files.work"
  "${first[@]}" "$list" >/dev/null || { echo "failed"; return; }
  mv "$dir/files.work" "$dir/first.out"; cp -r "$dir/files" "$dir/files.work"
  "${second[@]}" "$list" >/dev/null || { echo "failed"; return; }
  local f result="same bytes"
  while read -r f; do
    cmp -s "$f" "${f/files.work/first.out}" || { result="differ: $(basename "$f")"; break; }
  done < "$list"
  rm -rf "$dir/first.out"
  echo "$result"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }
per() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.2f", a / n }'; }

cpu=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
echo "Machine: $cpu, $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -sr), $(df -T "$work" | awk 'NR==2 {print $2}') file system"
echo "TagLib $(pkg-config --modversion taglib); files per set: $files; best of $runs runs; page cache warm; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| task | Quenlar us/file | floor us/file | TagLib us/file | Quenlar/floor | TagLib/Quenlar | syscalls/file Quenlar / floor / TagLib | opens Quenlar / TagLib | allocations/file Quenlar / TagLib |"
echo "|---|---|---|---|---|---|---|---|---|"

want read && for set in id3v23 id3v24 ape; do
  dir=$(make_set "$set" "$files")
  kind=id3v2; floor=read-head
  if [ "$set" = ape ]; then kind=ape; floor=read-tail; fi
  times=$(best_each "" "$bin/quenlar-bench" read "$kind" "$dir/list.txt" -- \
    "$bin/bench-floor" "$floor" "$dir/list.txt" -- "$bin/taglib-bench" read "$dir/list.txt")
  read -r q f t <<< "$times"
  qs=$(syscalls "$dir/subset.txt" "$bin/quenlar-bench" read "$kind")
  fs=$(syscalls "$dir/subset.txt" "$bin/bench-floor" "$floor")
  ts=$(syscalls "$dir/subset.txt" "$bin/taglib-bench" read)
  qo=$(open_modes "$dir/list.txt" "$bin/quenlar-bench" read "$kind")
  to=$(open_modes "$dir/list.txt" "$bin/taglib-bench" read)
  qa=$(allocs "$dir/subset.txt" "$bin/quenlar-bench" read "$kind")
  ta=$(allocs "$dir/subset.txt" "$bin/taglib-bench" read)
  echo "| read 7 fields, $set | $(per "$q" "$files") | $(per "$f" "$files") | $(per "$t" "$files") | $(ratio "$q" "$f") | $(ratio "$t" "$q") | $qs / $fs / $ts | $qo / $to | $qa / $ta |"
done

want set && for set in id3v23 ape; do
  dir=$(make_set "$set" "$files")
  kind=id3v2; floor=write-head
  if [ "$set" = ape ]; then kind=ape; floor=write-tail; fi
  sed "s#$dir/files/#$dir/files.work/#" "$dir/list.txt" > "$dir/list.work.txt"
  head -n 200 "$dir/list.work.txt" > "$dir/subset.work.txt"
  # The fourth: Quenlar with its looks for what an interrupted save left
  # answered "none" in memory, to weigh those looks in the same minutes.
  times=$(best_each "$dir/files" "$bin/quenlar-bench" settitle "$kind" "$dir/list.work.txt" -- \
    "$bin/bench-floor" "$floor" "$dir/list.work.txt" -- "$bin/taglib-bench" settitle "$kind" "$dir/list.work.txt" -- \
    env LD_PRELOAD="$bin/libbench-nolook.so" "$bin/quenlar-bench" settitle "$kind" "$dir/list.work.txt")
  read -r q f t ql <<< "$times"
  # Each count runs on files as the corpus made them: a file set before
  # can take a shorter way (an APE tag written without its header).
  fresh() { rm -rf "$dir/files.work"; cp -r "$dir/files" "$dir/files.work"; }
  fresh; qs=$(syscalls "$dir/subset.work.txt" "$bin/quenlar-bench" settitle "$kind")
  fresh; fs=$(syscalls "$dir/subset.work.txt" "$bin/bench-floor" "$floor")
  fresh; ts=$(syscalls "$dir/subset.work.txt" "$bin/taglib-bench" settitle "$kind")
  fresh; qo=$(open_count "$dir/list.work.txt" "$bin/quenlar-bench" settitle "$kind")
  fresh; to=$(open_count "$dir/list.work.txt" "$bin/taglib-bench" settitle "$kind")
  fresh; qa=$(allocs "$dir/subset.work.txt" "$bin/quenlar-bench" settitle "$kind")
  fresh; ta=$(allocs "$dir/subset.work.txt" "$bin/taglib-bench" settitle "$kind")
  echo "| read and set a title that fits, $set | $(per "$q" "$files") | $(per "$f" "$files") | $(per "$t" "$files") | $(ratio "$q" "$f") | $(ratio "$t" "$q") | $qs / $fs / $ts | $qo / $to | $qa / $ta |"
  echo "| the same without the looks for a left copy (measuring only), $set | $(per "$ql" "$files") | $(per "$f" "$files") | | $(ratio "$ql" "$f") | | | | |"
  save=save-head; [ "$set" = ape ] && save=save-tail
  times=$(best_each "$dir/files" "$bin/quenlar-bench" save "$kind" "$dir/list.work.txt" -- \
    "$bin/bench-floor" "$save" "$dir/list.work.txt")
  read -r q f <<< "$times"
  echo "| set a title that fits on tags read before (the save alone), $set | $(per "$q" "$files") | $(per "$f" "$files") | | $(ratio "$q" "$f") | | | | |"
  # The floor must leave the files as Quenlar does, or the ratio compares unlike work.
  echo "| files after the floor's read-and-set and save alone against Quenlar's, $set | $(same_result "$dir" "$dir/subset.work.txt" "$bin/quenlar-bench" settitle "$kind" -- "$bin/bench-floor" "$floor") / $(same_result "$dir" "$dir/subset.work.txt" "$bin/quenlar-bench" settitle "$kind" -- "$bin/bench-floor" "$save") | | | | | | | |"
done

if want rewrite; then
dir=$(make_set rewrite "$rewrite_files")
sed "s#$dir/files/#$dir/files.work/#" "$dir/list.txt" > "$dir/list.work.txt"
q=$(best "$dir/files" "$bin/quenlar-bench" rewrite "$dir/list.work.txt")
qn=$(best "$dir/files" env LD_PRELOAD="$bin/libbench-nofsync.so" "$bin/quenlar-bench" rewrite "$dir/list.work.txt")
t=$(best "$dir/files" "$bin/taglib-bench" rewrite "$dir/list.work.txt")
r=$(best "$dir/files" "$bin/bench-floor" replace "$dir/list.work.txt")
c=""
for _ in $(seq "$runs"); do
  rm -rf "$dir/cp.out"; sync
  start=$(date +%s%N); cp -r "$dir/files" "$dir/cp.out"; end=$(date +%s%N)
  us=$(( (end - start) / 1000 ))
  if [ -z "$c" ] || [ "$us" -lt "$c" ]; then c=$us; fi
done
rm -rf "$dir/cp.out" "$dir/files.work"
qf=$(( q > qn ? q - qn : 0 ))
echo "| rewrite past the padding, 5 MB, $rewrite_files files: without fsync (with) | $(per "$qn" "$rewrite_files") ($(per "$q" "$rewrite_files")) | cp: $(per "$c" "$rewrite_files") | $(per "$t" "$rewrite_files") | $(ratio "$qn" "$c") ($(ratio "$q" "$c")) | $(ratio "$t" "$qn") | fsync adds $(per "$qf" "$rewrite_files") us/file | | |"
echo "| the same against a new file renamed over the old, no fsync | $(per "$qn" "$rewrite_files") | replace: $(per "$r" "$rewrite_files") | | $(ratio "$qn" "$r") | | | |"
fi

# The rewrite on file systems that share blocks between files: 100 MB files
# whose tag grows past its padding, against cp copying the data of the same
# files. Each work file is a shared-block copy of a pristine one, so that
# after the save filefrag shows how much of the new file still shares the
# pristine file's blocks: all but the head only if the copy shared them.
mounted=()
unmount_all() { for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done; }
trap unmount_all EXIT
shared_row() {
  local fs=$1 label="tag grows past the padding, 100 MB files, $fs" mkfs
  case $fs in
    xfs) mkfs=(mkfs.xfs -q -f -m reflink=1) ;;
    btrfs) mkfs=(mkfs.btrfs -q -f) ;;
  esac
  local img="$work/$fs.img" mnt="$work/$fs.mnt"
  if ! command -v "${mkfs[0]}" >/dev/null || ! command -v filefrag >/dev/null; then
    echo "| $label | skipped: ${mkfs[0]} or filefrag missing | | | | | | |"
    return
  fi
  rm -f "$img"; truncate -s 3G "$img"; mkdir -p "$mnt"
  if ! "${mkfs[@]}" "$img" >/dev/null 2>&1 || ! mount -o loop "$img" "$mnt" 2>/dev/null; then
    echo "| $label | skipped: no loop mount allowed here | | | | | | |"
    rm -f "$img"
    return
  fi
  mounted+=("$mnt")
  mkdir -p "$mnt/pristine" "$mnt/work" "$mnt/cp"
  "$bin/quenlar-corpus" big "$mnt/pristine" "$shared_files"
  ls "$mnt/pristine" | sed "s#^#$mnt/work/#" > "$mnt/list.txt"
  local q="" qn="" c="" us line
  for preload in "" "$bin/libbench-nofsync.so"; do
    for _ in $(seq "$runs"); do
      rm -f "$mnt"/work/*; cp --reflink=always "$mnt"/pristine/* "$mnt/work/"; sync
      line=$(env ${preload:+LD_PRELOAD=$preload} "$bin/quenlar-bench" rewrite "$mnt/list.txt" | grep total_us) || {
        echo "FAILED: quenlar-bench rewrite on $fs" >&2; exit 1; }
      us=$(echo "$line" | sed 's/.*total_us=\([0-9]*\).*/\1/')
      if [ -z "$preload" ]; then
        if [ -z "$q" ] || [ "$us" -lt "$q" ]; then q=$us; fi
      elif [ -z "$qn" ] || [ "$us" -lt "$qn" ]; then qn=$us; fi
    done
  done
  # How much of the saved files still shares blocks with the pristine ones.
  local shared total
  read -r shared total < <(for f in "$mnt"/work/*; do filefrag -v "$f"; done |
    awk '$1 ~ /^[0-9]+:$/ { n = $0; sub(/^.*: *[0-9]+\.\. *[0-9]+: *[0-9]+\.\. *[0-9]+: */, "", n); len = n + 0;
           total += len; if ($0 ~ /shared/) shared += len } END { print shared + 0, total + 0 }')
  for _ in $(seq "$runs"); do
    rm -f "$mnt"/cp/*; sync
    start=$(date +%s%N); cp --reflink=never "$mnt"/pristine/* "$mnt/cp/"; end=$(date +%s%N)
    us=$(( (end - start) / 1000 ))
    if [ -z "$c" ] || [ "$us" -lt "$c" ]; then c=$us; fi
  done
  umount "$mnt" && mounted=("${mounted[@]/$mnt}")
  rm -f "$img"
  echo "| $label, $shared_files files: without fsync (with) | $(per "$qn" "$shared_files") ($(per "$q" "$shared_files")) | cp: $(per "$c" "$shared_files") | | $(ratio "$qn" "$c") ($(ratio "$q" "$c")) | | $(awk -v s="$shared" -v t="$total" 'BEGIN { printf "%.1f", t ? 100 * s / t : 0 }')% of the new files' blocks shared | | |"
}
if want shared; then
  for fs in xfs btrfs; do shared_row "$fs"; done
fi

if want folder; then
folder="$work/folder"
if [ ! -d "$folder" ]; then
  mkdir -p "$folder"
  (cd "$folder" && seq -f "%06g.mp3" 1 "$folder_files" | xargs touch)
fi
q=$(best "" "$bin/quenlar-bench" list "$folder")
f=$(best "" "$bin/bench-floor" list "$folder")
bytes=$("$bin/quenlar-bench" list "$folder" | sed -n 's/bytes_per_record=//p')
echo "| open a folder of $folder_files files (records only) | $(per "$q" "$folder_files") | $(per "$f" "$folder_files") | | $(ratio "$q" "$f") | | $bytes bytes/record | | |"
fi

# The change journal's cost: Save Tag over rows read before (untimed), with
# every change written ahead to the journal in one batch, against the same
# save without a journal, in turn within each round. JOURNAL_ROWS (default
# "3000 10000") are the batch sizes; JOURNAL_DIRS the folders the files and
# the journal live in, by default a tmpfs and an ext4 image on a loop device
# made here (root; where mounting is refused, the work folder). The
# journal's share is what it adds per file, in time until the batch ended
# and in processor time, which counts every thread of the process (the
# journal files its chunks on one of its own) and which a loaded machine
# disturbs less.
if want journal; then
  echo
  echo "| Save Tag, journaled against unjournaled | file system | journaled us/file | unjournaled us/file | journaled/unjournaled | journal's share us/file | processor time journaled / unjournaled us/file | processor time journaled/unjournaled | journal's share of processor time us/file |"
  echo "|---|---|---|---|---|---|---|---|---|"
  field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p"; }
  journal_dirs=${JOURNAL_DIRS:-}
  if [ -z "$journal_dirs" ]; then
    jt="$work/journal-tmpfs.mnt" je="$work/journal-ext4.mnt"
    mkdir -p "$jt" "$je"
    if mount -t tmpfs -o size=2g tmpfs "$jt" 2>/dev/null; then
      mounted+=("$jt"); journal_dirs="$jt"
    fi
    rm -f "$work/journal-ext4.img"; truncate -s 2G "$work/journal-ext4.img"
    if mkfs.ext4 -q -F "$work/journal-ext4.img" >/dev/null 2>&1 && mount -o loop "$work/journal-ext4.img" "$je" 2>/dev/null; then
      mounted+=("$je"); journal_dirs="$journal_dirs $je"
    fi
    journal_dirs=${journal_dirs:-$work}
  fi
  for jdir in $journal_dirs; do
    mkdir -p "$jdir"
    fs=$(df -T "$jdir" | awk 'NR==2 {print $2}')
    case $fs in ext4) [ "$jdir" = "${je:-}" ] && fs="ext4 image" ;; esac
    for n in ${JOURNAL_ROWS:-3000 10000}; do
      for set in id3v23 ape; do
        kind=id3v2; [ "$set" = ape ] && kind=ape
        dir="$jdir/journal-$set-$n"
        if [ ! -f "$dir/list.txt" ]; then
          mkdir -p "$dir/files"
          "$bin/quenlar-corpus" "$set" "$dir/files" "$n" >/dev/null
          find "$dir/files" -type f | sort > "$dir/list.txt"
        fi
        sed "s#$dir/files/#$dir/files.work/#" "$dir/list.txt" > "$dir/list.work.txt"
        pw="" jw="" pc="" jc=""
        for _ in $(seq "$runs"); do
          rm -rf "$dir/files.work"; cp -r "$dir/files" "$dir/files.work"; sync
          out=$("$bin/quenlar-journal-bench" "$kind" "$dir/list.work.txt") || { echo "FAILED: journal bench" >&2; exit 1; }
          w=$(echo "$out" | field total_us); c=$(echo "$out" | field cpu_us)
          if [ -z "$pw" ] || [ "$w" -lt "$pw" ]; then pw=$w; fi
          if [ -z "$pc" ] || [ "$c" -lt "$pc" ]; then pc=$c; fi
          rm -rf "$dir/files.work" "$jdir/journal.sqlite"*; cp -r "$dir/files" "$dir/files.work"; sync
          out=$("$bin/quenlar-journal-bench" "$kind" "$dir/list.work.txt" "$jdir/journal.sqlite") || {
            echo "FAILED: journal bench" >&2; exit 1; }
          w=$(echo "$out" | field total_us); c=$(echo "$out" | field cpu_us)
          if [ -z "$jw" ] || [ "$w" -lt "$jw" ]; then jw=$w; fi
          if [ -z "$jc" ] || [ "$c" -lt "$jc" ]; then jc=$c; fi
        done
        rm -rf "$dir/files.work" "$jdir/journal.sqlite"*
        share=$(awk -v a="$jw" -v b="$pw" -v n="$n" 'BEGIN { printf "%.2f", (a - b) / n }')
        cshare=$(awk -v a="$jc" -v b="$pc" -v n="$n" 'BEGIN { printf "%.2f", (a - b) / n }')
        echo "| $n rows, $set | $fs | $(per "$jw" "$n") | $(per "$pw" "$n") | $(ratio "$jw" "$pw") | $share | $(per "$jc" "$n") / $(per "$pc" "$n") | $(ratio "$jc" "$pc") | $cshare |"
      done
    done
  done
  echo
  echo "load average after the journal rows: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

if want slowdisk; then
  # The window's libraries are built in a folder of their own (the rows
  # above build without them).
  gui_build="$root/build-bench-gui"
  cmake -S "$root" -B "$gui_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLAR_TESTS=OFF -DQUENLAR_BENCH=ON >/dev/null
  cmake --build "$gui_build" --target quenlar-bench-list >/dev/null
  echo
  echo "| the list on a slow disk, 10,000 files | visible rows / reader threads | until every visible row shows its tags (ms) | target: latency x rows / threads + 20% (ms) | longest event-loop stall while filling (ms) | while scrolling top to bottom, a page per frame (ms) | files read by then |"
  echo "|---|---|---|---|---|---|---|"
  # Each column is its best of the runs, as the time rows are: a loaded
  # machine stalls every process now and then, whatever it does.
  for latency in 0 2 10; do
    lines=""
    for _ in $(seq "$runs"); do
      line=$("$gui_build/bench/quenlar-bench-list" "$work/slowdisk" 10000 "$latency" 2>/dev/null | grep fill_ms) || {
        echo "FAILED: quenlar-bench-list $latency" >&2; exit 1; }
      lines+="$line"$'\n'
    done
    best() { printf '%s' "$lines" | sed -n "s/.* $1=\([0-9.]*\).*/\1/p" | sort -g | head -n 1; }
    echo "| $latency ms per open | $(best visible_rows) / $(best threads) | $(best fill_ms) | $(best target_ms) | $(best fill_stall_ms) | $(best scroll_stall_ms) | $(best reads) |"
  done
fi

if want batches; then
  # Save Tag, Escape, Rename File and undo, run by the window's batch runner
  # on a slow disk, and `show` with a cold page cache; the window's
  # libraries as for the list above, or those of BATCH_BUILD (a build
  # folder made already: only the two programs are built in it).
  if [ -n "${BATCH_BUILD:-}" ]; then
    gui_build=$BATCH_BUILD
  else
    gui_build="$root/build-bench-gui"
    cmake -S "$root" -B "$gui_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLAR_TESTS=OFF -DQUENLAR_BENCH=ON >/dev/null
  fi
  cmake --build "$gui_build" --target quenlar-bench-batch quenlar-cli >/dev/null
  files=${BATCH_FILES:-10000}
  jobs=${BATCH_JOBS:-4}
  # BATCH_LATENCIES (default "0 2 10"): ms added to every open and write.
  # The undo of a Save Tag is run too, with the same latencies.
  latencies=${BATCH_LATENCIES:-0 2 10}
  batch() { "$gui_build/bench/quenlar-bench-batch" "$work/batch" "$files" "$@" 2>/dev/null || {
    echo "FAILED: quenlar-bench-batch $*" >&2; exit 1; }; }
  field() { sed -n "s/.* $1=\([0-9.-]*\).*/\1/p" <<<"$line"; }
  echo
  echo "Load average before the batch rows: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| Save Tag of $files rows on a slow disk | in flight | time (ms) | target: latency x opens and writes / in flight + 20% (ms) | the same with a measured sleep of the latency (ms) | a sleep of the latency takes (ms) | longest event-loop stall while saving (ms) | the same, idle event loop, 2 s before (ms) |"
  echo "|---|---|---|---|---|---|---|---|"
  for latency in $latencies; do
    for n in 1 "$jobs"; do
      line=$(batch "$latency" "$n" save)
      echo "| $latency ms per open and write | $n | $(field ms) | $(field target_ms) | $(field target_slept_ms) | $(field sleep_ms) | $(field stall_ms) | $(field idle_stall_ms) |"
    done
  done
  echo
  echo "| Escape during Save Tag of $files rows | in flight | from Escape to the last file ended (ms) | to the batch stopped, journal included (ms) | rows changed, journaled as one batch |"
  echo "|---|---|---|---|---|"
  for latency in $latencies; do
    [ "$latency" = 0 ] && continue
    line=$(batch "$latency" "$jobs" escape)
    echo "| $latency ms per open and write | $jobs | $(field stop_ms) | $(field escape_ms) | $(field changed) |"
  done
  echo
  echo "| Rename File of $files rows, then undo | in flight | rename (ms) | undo (ms) | longest stall while renaming / undoing (ms) |"
  echo "|---|---|---|---|---|"
  for latency in $latencies; do
    for n in 1 "$jobs"; do
      line=$(batch "$latency" "$n" rename)
      echo "| $latency ms per open and write | $n | $(field ms) | $(field undo_ms) | $(field stall_ms) / $(field undo_stall_ms) |"
    done
  done
  echo
  echo "| Undo of a Save Tag of $files rows | in flight | time (ms) | target: latency x opens and writes / in flight + 20% (ms) | the same with a measured sleep (ms) | longest event-loop stall (ms) |"
  echo "|---|---|---|---|---|---|"
  for latency in $latencies; do
    for n in 1 "$jobs"; do
      line=$(batch "$latency" "$n" undo)
      echo "| $latency ms per open and write | $n | $(field ms) | $(field target_ms) | $(field target_slept_ms) | $(field stall_ms) |"
    done
  done
  echo
  echo "| quenlar-cli show of $files files, cold page cache | --jobs | time (ms) |"
  echo "|---|---|---|"
  for n in 1 "$jobs" 16; do
    sync
    if ! echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; then
      echo "(the page cache cannot be dropped here: the times are warm)" >&2
    fi
    start=$(date +%s%N)
    "$gui_build/src/cli/quenlar-cli" --jobs "$n" --kind id3v1 show "$work/batch" >/dev/null
    echo "| | $n | $(( ($(date +%s%N) - start) / 1000000 )) |"
  done
fi

echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Floors: reads open read-only and read the header and tag (ID3v2) or the trailer, Lyrics3 block,"
echo "APE footer and items; in-place writes do the same on a read-write descriptor and write the tag"
echo "with the new title back (ID3v2 within its padding; APE from its old start with the Lyrics3 block"
echo "and ID3v1 tag after it, cut where it shrank), leaving the same bytes as Quenlar, without fsync as"
echo "Quenlar's change in place; a save alone checks the header (or finds the APE footer) and writes the tag held from an"
echo "untimed read, as Quenlar saves rows it has shown; TagLib cannot keep 5,000 files open between"
echo "its read and its save, so it is compared on read and save together; the rewrite floor is cp of the same files, and the replace floor writes a new file with"
echo "copy_file_range and renames it over the old one, which frees the old file's blocks as Quenlar's"
echo "rewrite does; the folder floor is opendir/readdir keeping the names; bytes/record is the heap a"
echo "listed row holds until it is first shown (its record is made then)."
echo "Quenlar's rewrite fsyncs each new file before renaming it over the old one; the ratio leaves"
echo "that out (the same run with fsync preloaded away) and shows the whole in parentheses."
echo "On XFS and btrfs the cp floor copies the data (--reflink=never); the last column is the part of"
echo "the saved files' blocks that filefrag marks shared with the pristine copies they were made from."

# Pictures: the memory of reading the fields of 1,000 files that each hold a
# 5 MB front cover, against 1,000 without one (peak and held resident
# memory, each set read in a process of its own). Target: under 2x. Runs
# when ROWS is not given or names "pictures".
if [ -z "${ROWS:-}" ] || want pictures; then
  cmake --build "$build" --target quenlar-picture-bench >/dev/null
  rm -rf "$work/pictures"
  value() { printf '%s' "$line" | sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
  mb() { awk -v k="$(value "$1")" 'BEGIN{printf "%.1f", k/1024}'; }
  echo
  echo "| reading the fields of 1,000 files | with a 5 MB picture each (MB) | without (MB) | ratio (target under 2) |"
  echo "|---|---|---|---|"
  for kind in id3v2 ape; do
    rm -rf "$work/pictures"
    line=$("$bin/quenlar-picture-bench" "$work/pictures" 1000 5 "$kind") || {
      echo "FAILED: quenlar-picture-bench" >&2; exit 1; }
    echo "| $kind: peak resident memory | $(mb peak_with_kb) | $(mb peak_without_kb) | $(value peak_ratio) |"
    echo "| $kind: held by the records after the read | $(mb held_with_kb) | $(mb held_without_kb) | $(value held_ratio) |"
  done
  rm -rf "$work/pictures"
fi
