#!/usr/bin/env bash
# The command line's conventions: global options before or after the
# command, short options, help for a command, a near name for a mistyped
# command or option, every error on stderr starting with "quenlar-cli:",
# results on stdout, exit 1 for no audio files and for results that cannot
# be written, exit 2 for usage errors such as set without a field.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
mkdir -p "$dir/m/sub" "$dir/empty"
audio "$dir/m/a.mp3"
audio "$dir/m/sub/b.mp3"
cp "$dir/m/a.mp3" "$dir/before"
printf 'text\n' > "$dir/m/readme.txt"

# args (M: the folder) | exit | stdout (grep -E, "" for empty) | stderr (grep -E, "" for empty)
cases=(
  "show --json M/a.mp3|0|^\\{\"file\"|"
  "--json show M/a.mp3|0|^\\{\"file\"|"
  "--kind id3v2 show M/a.mp3|0|a.mp3: no tag|"
  "show --kind id3v2 M/a.mp3|0|a.mp3: no tag|"
  "history --json|0||"
  "show -r M|0|sub/b.mp3|"
  "-q --kind id3v2 set --title Q M/a.mp3|0||"
  "--kind id3v2 set -n --title N M/a.mp3|0|title=\"N\"|"
  "-V|0|^quenlar-cli [0-9]|"
  "help set|0|Usage: quenlar-cli set|"
  "help|0|Usage: quenlar-cli|"
  "set M/a.mp3|2||^quenlar-cli: set: no field given"
  "shwo M|2||^quenlar-cli: unknown command 'shwo'; did you mean 'show'\\?"
  "show --tilte x M|2||^quenlar-cli: unknown option '--tilte'; did you mean '--title'\\?"
  "show M/missing.mp3|1||^quenlar-cli: .*missing.mp3: No such file"
  "show EMPTY|1||^quenlar-cli: no MP3 or APE files in"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args want_st want_out want_err <<<"$c"
  words=()
  for w in $args; do
    case "$w" in M*) w="$dir/m${w#M}" ;; EMPTY) w="$dir/empty" ;; esac
    words+=("$w")
  done
  set +e
  "$cli" "${words[@]}" >"$dir/out" 2>"$dir/err"; st=$?
  set -e
  what="'$args'"
  [ "$st" = "$want_st" ] || fail "$what: exit $st, stdout $(cat "$dir/out"), stderr $(cat "$dir/err")"
  for s in out err; do
    want=want_$s
    if [ -z "${!want}" ]; then
      [ ! -s "$dir/$s" ] || fail "$what: std$s not empty: $(cat "$dir/$s")"
    else
      grep -qE -- "${!want}" "$dir/$s" || fail "$what: std$s does not match ${!want}: $(cat "$dir/$s")"
    fi
  done
  if grep -v '^quenlar-cli: \|^Run ' "$dir/err" | grep -q .; then fail "$what: an error line without the prefix"; fi
done
# -q printed nothing, and the dry run changed nothing.
"$cli" -q --kind id3v2 set --title Q2 "$dir/m/a.mp3" | grep -q . && fail "-q printed results"
"$cli" --kind id3v2 set -n --title N2 "$dir/m/a.mp3" >/dev/null
"$cli" --kind id3v2 show "$dir/m/a.mp3" | grep -q 'title="Q2"' || fail "-n wrote the file"

# remove says what it removed.
[ "$("$cli" --kind id3v2 remove "$dir/m/a.mp3")" = "$dir/m/a.mp3: removed" ] || fail "remove outcome"

# Results that cannot be written fail the run.
set +e; "$cli" show "$dir/m/a.mp3" > /dev/full 2>"$dir/err"; st=$?; set -e
[ $st -eq 1 ] && grep -q '^quenlar-cli: cannot write the results' "$dir/err" || fail "/dev/full: exit $st $(cat "$dir/err")"
echo "conventions: ok"
