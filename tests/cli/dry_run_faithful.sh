#!/usr/bin/env bash
# A dry run is the real run up to the write: for every changing command it
# prints what the real run then stores (values cut or dropped by the tag,
# the version written), fails where the real run fails with the same
# message and exit status, and changes no file. Each case runs on two equal
# folders: a dry run on one, the real run on the other.
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap "chmod -R u+w $dir; [ -n \"${KEEP:-}\" ] || rm -rf $dir" EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" HOME="$dir"

audio() { for _ in 1 2 3; do printf '\xff\xfb\x90\x44'; head -c 413 /dev/zero; done > "$1"; }
long=$(printf 'T%.0s' $(seq 55))

# Fixtures, made in the folder given.
plain() { audio "$1/07 - Song.mp3"; }
tagged() {
  audio "$1/a.mp3"
  "$cli" --kind id3v1 set --artist "AC/DC" --title "Back?" "$1/a.mp3" >/dev/null
  "$cli" --kind id3v2 set --artist "AC/DC" --title "Back?" "$1/a.mp3" >/dev/null
}
version23() {
  { printf 'ID3\x03\x00\x00\x00\x00\x00\x19TIT2\x00\x00\x00\x04\x00\x00\x00Old'; head -c 5 /dev/zero; } > "$1/v23.mp3"
  cat "$1/v23.mp3" > "$1/v23.tmp"; audio "$1/x"; cat "$1/x" >> "$1/v23.tmp"; mv "$1/v23.tmp" "$1/v23.mp3"; rm "$1/x"
}
twins() { tagged "$1"; audio "$1/b.mp3"; "$cli" --kind id3v2 set --artist "AC" --title "DC" "$1/b.mp3" >/dev/null
  audio "$1/AC - DC.mp3"; }
lines() { plain "$1"; printf '01|Imported\n' > "$1/../list-$(basename "$1").txt"; }
fullwidth() { audio "$1/ＡＢＣ.mp3"; audio "$1/ABC.mp3"; audio "$1/ＤＥＦ.mp3"; }

# fixture | command (F: the fixture folder, L: its import list)
cases=(
  "plain|--kind id3v1 set --title $long --track abc --year 19999 --genre NoSuchGenre F"
  "plain|--kind id3v2 set --title Song --year 2001 F"
  "version23|--kind id3v2 set --artist New F"
  "plain|--kind ape set --artist Ape F"
  "plain|--kind id3v1 remove F"
  "tagged|--kind id3v2 remove F"
  "tagged|--kind id3v2 rename --pattern /a:_/t F"
  "twins|--kind id3v2 rename --pattern /a_-_/t F/b.mp3"
  "plain|--kind id3v2 guess --pattern /n_-_/t./? F"
  "lines|--kind id3v2 import --pattern /n|/t --input L F"
  "fullwidth|fullhalf F"
  "plain|--kind id3v2 set --albumartist AA --disc 2/3 --composer A --composer B --field TXXX:MOOD=calm F"
  "plain|--kind id3v1 set --title T --albumartist AA F"
)
i=0
for c in "${cases[@]}"; do
  i=$((i + 1))
  fixture=${c%%|*}
  args=${c#*|}
  for side in dry real; do
    mkdir -p "$dir/$i/$side"
    "$fixture" "$dir/$i/$side"
  done
  cp -a "$dir/$i/dry" "$dir/$i/orig"
  run() {
    local side=$1; shift
    local words=() w
    for w in $args; do
      w=${w//_/ }
      case "$w" in F*) w="$dir/$i/$side${w#F}" ;; L) w="$dir/$i/list-$side.txt" ;; esac
      words+=("$w")
    done
    set +e
    "$cli" "${words[@]}" "$@" >"$dir/$i/$side.out" 2>"$dir/$i/$side.err"
    echo $? > "$dir/$i/$side.status"
    set -e
    sed -i "s#$dir/$i/$side#D#g" "$dir/$i/$side.out" "$dir/$i/$side.err"
  }
  run dry --dry-run
  run real
  what="case $i ($args)"
  diff -r "$dir/$i/orig" "$dir/$i/dry" >/dev/null || fail "$what: the dry run changed files"
  [ "$(cat "$dir/$i/dry.status")" = "$(cat "$dir/$i/real.status")" ] \
    || fail "$what: exit $(cat "$dir/$i/dry.status") dry, $(cat "$dir/$i/real.status") real"
  diff "$dir/$i/dry.err" "$dir/$i/real.err" >&2 || fail "$what: errors differ"
  # The dry run's record lines are what the files hold after the real run;
  # with them as "OK" and its notes left out, it prints what the real run does.
  kind=$(echo "$args" | grep -o -- '--kind [a-z0-9]*' || true)
  while IFS= read -r line; do
    file=${line%%: *}
    shown=$("$cli" $kind show "${file/D/$dir/$i/real}" | sed "s#$dir/$i/real#D#g")
    [ "$line" = "$shown" ] || fail "$what: dry run showed
  $line
the real run stored
  $shown"
  done < <(grep -E '^D/[^:]*: [^ ]+ artist="' "$dir/$i/dry.out" || true)
  sed -E -e 's/^(D\/[^:]*): [^ ]+ artist=".*/\1: OK/' -e '/^D\/[^:]*: [a-z]+ ".*" (cut|dropped|stored)/d' \
      -e 's/: would rename$/: OK/' -e 's/: would remove$/: removed/' "$dir/$i/dry.out" > "$dir/$i/dry.norm"
  diff "$dir/$i/dry.norm" "$dir/$i/real.out" >&2 || fail "$what: outcomes differ"
done

# What is cut or dropped, and why.
out=$(cat "$dir/1/dry.out")
echo "$out" | grep -q 'title "T\{55\}" cut to 30 characters' || fail "cut title not said: $out"
echo "$out" | grep -q 'track "abc" dropped' || fail "dropped track not said: $out"
echo "$out" | grep -q 'genre "NoSuchGenre" dropped' || fail "dropped genre not said: $out"
echo "$out" | grep -q 'year "19999" cut to 4' || fail "cut year not said: $out"
# A 2.3 file keeps its version, and the dry run says so.
grep -q 'V2.3' "$dir/3/dry.out" || fail "version written not shown: $(cat "$dir/3/dry.out")"
grep -q 'no ID3v1 tag' "$dir/5/dry.out" || fail "remove without a tag: $(cat "$dir/5/dry.out")"
# A "/" in a value becomes "-" in a name; ":" and "?" are a name's own on Linux.
[ "$(cat "$dir/7/dry.status")" = 0 ] && grep -qF 'AC-DC: Back?.mp3' "$dir/7/dry.out" \
  || fail "the name from AC/DC was not proposed: $(cat "$dir/7/dry.out" "$dir/7/dry.err")"
grep -q '^quenlar-cli: D/b.mp3 -> AC - DC.mp3: File exists' "$dir/8/dry.err" || fail "a taken name was not refused"
grep -q '^quenlar-cli: D/ＡＢＣ.mp3 -> ABC.mp3: File exists' "$dir/11/dry.err" || fail "fullhalf onto a taken name"
# Fields past the seven are printed as stored; one the kind cannot hold is
# said and left out.
grep -qF 'albumartist="AA" disc="2/3" composer="A; B"' "$dir/12/dry.out" || fail "new fields: $(cat "$dir/12/dry.out")"
grep -q 'albumartist is not supported by the ID3v1 tag' "$dir/13/dry.err" || fail "ID3v1: $(cat "$dir/13/dry.err")"

# A file that cannot be written fails the dry run as the real run (as root,
# through an unprivileged user, for whom the mode holds).
as_user=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
if [ "$(id -u)" != 0 ] || [ ${#as_user[@]} -gt 0 ]; then
  chmod 711 "$dir"
  mkdir -m 777 "$dir/ro"
  audio "$dir/ro/ro.mp3"; chmod 444 "$dir/ro/ro.mp3"
  for side in dry real; do
    flag=(); [ $side = dry ] && flag=(--dry-run)
    set +e
    env XDG_STATE_HOME="$dir/ro/state" XDG_CONFIG_HOME="$dir/ro/config" HOME="$dir/ro" \
      "${as_user[@]}" "$cli" --kind id3v2 set --title X "${flag[@]}" "$dir/ro/ro.mp3" >"$dir/ro/$side.out" 2>&1
    echo $? > "$dir/ro/$side.status"
    set -e
  done
  [ "$(cat "$dir/ro/dry.status")" = 1 ] && [ "$(cat "$dir/ro/real.status")" = 1 ] \
    || fail "read-only file: exit $(cat "$dir/ro/dry.status") dry, $(cat "$dir/ro/real.status") real"
  grep -q 'ro.mp3: Permission denied' "$dir/ro/dry.out" || fail "read-only file, dry run: $(cat "$dir/ro/dry.out")"
  grep -q 'ro.mp3: Permission denied' "$dir/ro/real.out" || fail "read-only file, real run: $(cat "$dir/ro/real.out")"
fi
echo "dry run faithful: ok"
