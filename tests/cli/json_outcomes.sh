#!/usr/bin/env bash
# --json for every command: one object per file and line with its outcome
# and message, failures included; errors are objects too. --files-from
# takes names one a line, or NUL-separated with -0, from a file or stdin.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
# Each line of the file given is one JSON object; prints the values of `key`.
field() { python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    print(json.loads(line)[sys.argv[2]])' "$@"; }

mkdir "$dir/m"
audio "$dir/m/01 - One.mp3"
audio "$dir/m/02 - Two.mp3"
printf 'Shopping list\nmilk\n' > "$dir/m/notes.mp3"
printf '1|A\n2|B\n' > "$dir/list.txt"

# command (M: the folder) | exit | outcomes, in file order
cases=(
  "--kind id3v2 set --title T M|1|saved saved failed"
  "--kind id3v2 guess --pattern /n_-_/t M/01_-_One.mp3|0|saved"
  "--kind id3v2 set -n --year 2000 M/01_-_One.mp3|0|would_save"
  "--kind id3v2 import --pattern /n|/t --input LIST M/01_-_One.mp3 M/02_-_Two.mp3|0|saved saved"
  "--kind id3v2 convert --from windows --codepage-from 1252 --to unicode M/01_-_One.mp3|0|saved"
  "--kind id3v2 rename --pattern /t_(/n) M/01_-_One.mp3|0|renamed"
  "--kind id3v2 remove M/A_(01).mp3 M/02_-_Two.mp3|0|removed removed"
  "--kind id3v2 remove M/02_-_Two.mp3|0|no_tag"
  "undo|0|restored restored"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args want_st want <<<"${c/|\/t/@SLASHT}"
  args=${args/@SLASHT/|/t}
  words=()
  for w in $args; do
    w=${w//_/ }
    case "$w" in M*) w="$dir/m${w#M}" ;; LIST) w="$dir/list.txt" ;; esac
    words+=("$w")
  done
  set +e; "$cli" --json "${words[@]}" >"$dir/out" 2>"$dir/err"; st=$?; set -e
  [ "$st" = "$want_st" ] || fail "'$args': exit $st: $(cat "$dir/out" "$dir/err")"
  got=$(field "$dir/out" outcome | tr '\n' ' ')
  [ "$got" = "$want " ] || fail "'$args': outcomes '$got', want '$want': $(cat "$dir/out")"
  [ ! -s "$dir/err" ] || fail "'$args': stderr: $(cat "$dir/err")"
done
# The failure names its file and says why.
"$cli" --json --kind id3v2 set --title T "$dir/m/notes.mp3" >"$dir/out" || true
[ "$(field "$dir/out" message)" = "not an MPEG audio file; no tag was written" ] || fail "failure message: $(cat "$dir/out")"
[ "$(field "$dir/out" file)" = "$dir/m/notes.mp3" ] || fail "failure file: $(cat "$dir/out")"
# A dry run's object is the tag it would store, with its notes.
"$cli" --json --kind id3v1 set -n --title "$(printf 'x%.0s' $(seq 40))" "$dir/m/02 - Two.mp3" >"$dir/out"
field "$dir/out" notes | grep -q "cut to 30 characters" || fail "dry run notes: $(cat "$dir/out")"

# Errors are objects too.
set +e; "$cli" --json shwo "$dir/m" 2>"$dir/err"; st=$?; set -e
[ $st -eq 2 ] && field "$dir/err" error | grep -q "unknown command 'shwo'" || fail "usage error as JSON: $(cat "$dir/err")"
set +e; "$cli" --json show "$dir/m/missing.mp3" >"$dir/out" 2>"$dir/err"; st=$?; set -e
[ $st -eq 1 ] && [ "$(field "$dir/out" outcome)" = failed ] || fail "missing file as JSON: $(cat "$dir/out" "$dir/err")"

# --files-from: lines, NUL-separated names, standard input.
printf '%s\n' "$dir/m/02 - Two.mp3" "$dir/m/notes.mp3" > "$dir/names"
[ "$("$cli" --json --files-from "$dir/names" show | wc -l)" -eq 2 ] || fail "--files-from FILE"
n=$(find "$dir/m" -name '0*.mp3' -print0 | "$cli" -0 --files-from - --json show | tr -cd '\0' | wc -c)
[ "$n" -eq 1 ] || fail "-0 --files-from -: $n files"
printf 'a b\nc.mp3' > "$dir/names"
set +e; out=$("$cli" -0 --files-from "$dir/names" show 2>&1); st=$?; set -e
# One name, line break and all (shown escaped), which is not there.
[ $st -eq 1 ] && echo "$out" | grep -qF 'a b\nc.mp3: No such file' || fail "-0 took a line break as a separator: $out"
# -0 out: each result ends with NUL, a name with a line break stays whole.
nl="$dir/m/line
break.mp3"
audio "$nl"
"$cli" -0 --kind id3v2 set --title Z "$nl" "$dir/m/02 - Two.mp3" > "$dir/out"
[ "$(tr -cd '\0' < "$dir/out" | wc -c)" -eq 2 ] || fail "-0: $(od -c "$dir/out" | head)"
[ "$(tr -cd '\n' < "$dir/out" | wc -c)" -eq 0 ] || fail "-0 printed a line break"
[ "$("$cli" -0 --json --kind id3v2 show "$nl" | tr '\0' '\n' | wc -l)" -eq 1 ] || fail "-0 --json"
echo "json outcomes: ok"
