#!/usr/bin/env bash
# Plain output never hands the terminal a control character: in file names,
# tag values and messages, ESC, CR, LF and the other controls are shown
# escaped ("\x1b", "\r", "\n"), like bytes that are not UTF-8, and a
# backslash is doubled, so nothing moves the cursor or forges a line such
# as "PATH: OK". JSON escapes them its own way.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
q() { "$cli" --kind id3v2 --codepage 1252 "$@"; }
run() { set +e; out=$(q "$@" 2>"$dir/err"); st=$?; err=$(cat "$dir/err"); set -e; }
raw() { LC_ALL=C grep -q "[[:cntrl:]]" <<<"$1"; }  # a control character other than the line ends between lines
lines() { grep -c '' <<<"$1" || true; }

evil=$'a\e[2J\rb\nc.mp3'
shown='a\x1b[2J\rb\nc.mp3'
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/$evil"
{ printf '\xff\xfb\x90\x44'; head -c 2996 /dev/zero; } > "$dir/back\\slash.mp3"

struct=(
  # field     value                             shown
  "title"     $'T\e]0;pwned\a'                  'T\x1b]0;pwned\x07'
  "artist"    $'A\r\n/tmp/x.mp3: OK'            'A\r\n/tmp/x.mp3: OK'
  "album"     $'B\tC\x7f D\xc2\x9b31m'          'B\tC\x7f D\xc2\x9b31m'
  "comment"   $'quote" year="1999'              'quote\" year=\"1999'
)
args=()
for ((i = 0; i < ${#struct[@]}; i += 3)); do args+=("--${struct[i]}" "${struct[i + 1]}"); done

run set "${args[@]}" "$dir/$evil"
[ $st -eq 0 ] || fail "set exit $st: $err"
[ "$out" = "$dir/$shown: OK" ] || fail "set printed: $(printf %q "$out")"

run show "$dir/$evil" "$dir/back\\slash.mp3"
[ $st -eq 0 ] || fail "show exit $st: $err"
[ "$(lines "$out")" -eq 2 ] || fail "show printed $(lines "$out") lines: $(printf %q "$out")"
raw "$out" && fail "show printed a control character: $(printf %q "$out")"
grep -qF "$dir/$shown: V2.4 " <<<"$out" || fail "show's name: $(printf %q "$out")"
for ((i = 0; i < ${#struct[@]}; i += 3)); do
  grep -qF "${struct[i]}=\"${struct[i + 2]}\"" <<<"$out" || fail "${struct[i]} shown as: $(printf %q "$out")"
done
grep -qxF "$dir/back\\\\slash.mp3: no tag" <<<"$out" || fail "backslash name: $(printf %q "$out")"

# Failures on stderr: the name escaped there too.
run show "$dir/$evil.missing"
[ $st -eq 1 ] || fail "show of a missing file exit $st"
[ "$(lines "$err")" -eq 1 ] && ! raw "$err" || fail "stderr: $(printf %q "$err")"
grep -qF "$dir/$shown.missing: " <<<"$err" || fail "stderr name: $(printf %q "$err")"

# Renames show the proposed name escaped.
run rename --dry-run --pattern "/t" "$dir/$evil"
[ "$(lines "$out")" -eq 1 ] && ! raw "$out" || fail "rename --dry-run: $(printf %q "$out")"

# JSON carries the real text, escaped as JSON escapes it (the C0 controls).
run --json show "$dir/$evil"
[ "$(lines "$out")" -eq 1 ] && ! grep -q $'[\e\a\r]' <<<"$out" || fail "json: $(printf %q "$out")"
grep -qF '"title":"T\u001b]0;pwned\u0007"' <<<"$out" || fail "json title: $out"
echo OK
