#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks the tree as a
# packager would: every file in its GNU place, nothing outside the prefix, the
# installed quenlar-cli working on a file, the manual page and the completions
# naming every option the program has, and the desktop files passing the
# freedesktop validators when they are installed.
#   install_tree.sh BUILD_DIR PREFIX APP_ID VERSION WITH_GUI(0|1)
set -euo pipefail
build="$1" prefix="$2" id="$3" version="$4" gui="$5"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" >"$stage.log" 2>&1 || { cat "$stage.log" >&2; rm -f "$stage.log"; fail "cmake --install"; }
rm -f "$stage.log"
root="$stage$prefix"

# ---- the tree ---------------------------------------------------------------
expected=(
  bin/quenlar-cli
  share/man/man1/quenlar-cli.1.gz
  share/doc/quenlar-cli/changelog.gz
  share/doc/quenlar-cli/copyright
  share/bash-completion/completions/quenlar-cli
  share/quenlar/lang/German.lng
)
if [ "$gui" = 1 ]; then
  expected+=(
    bin/quenlar
    share/man/man1/quenlar.1.gz
    share/doc/quenlar/changelog.gz
    share/doc/quenlar/copyright
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
  )
  for size in 16 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done
fi
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "not installed: $prefix/$f"
done
for f in bin/quenlar-cli bin/quenlar; do
  [ ! -e "$root/$f" ] || [ -x "$root/$f" ] || fail "not executable: $f"
done
programs=$(ls "$root/bin" | tr '\n' ' ')
[ "$programs" = "$([ "$gui" = 1 ] && echo 'quenlar quenlar-cli ' || echo 'quenlar-cli ')" ] \
  || fail "bin/ holds more than the programs: $programs"
ls "$root"/share/zsh/*/_quenlar-cli >/dev/null 2>&1 || fail "no zsh completion under $prefix/share/zsh"
outside=$(cd "$stage" && find . -type f | grep -v "^\.$prefix/" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
# Nothing from the build tree leaks in: no tests, no libraries, no headers.
extra=$(cd "$root" && find . -type f \( -name '*.a' -o -name '*.h' -o -name 'test_*' \))
[ -z "$extra" ] || fail "build leftovers installed: $extra"

# The rendered icons are the size their folder says and not empty pictures.
if [ "$gui" = 1 ] && command -v python3 >/dev/null; then
  python3 - "$root/share/icons/hicolor" "$id" <<'PY' || fail "rendered icons"
import struct, sys, zlib
root, app = sys.argv[1], sys.argv[2]
for size in (16, 48, 256):
    data = open(f"{root}/{size}x{size}/apps/{app}.png", "rb").read()
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert (width, height) == (size, size), (size, width, height)
    # The pixel data inflated is not all one byte: something was drawn.
    idat = b"".join(data[i + 8:i + 8 + struct.unpack(">I", data[i:i + 4])[0]]
                    for i in range(8, len(data)) if data[i + 4:i + 8] == b"IDAT")
    pixels = zlib.decompress(idat)
    assert len(set(pixels)) > 8, f"{size}x{size} is blank"
PY
fi

# ---- the installed programs --------------------------------------------------
cli="$root/bin/quenlar-cli"
[ "$("$cli" --version)" = "quenlar-cli $version" ] || fail "quenlar-cli --version: $("$cli" --version)"
if [ "$gui" = 1 ]; then
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/quenlar" --version)" = "quenlar $version" ] \
    || fail "quenlar --version"
fi
# A file of MPEG silence gets a tag from the installed program and shows it.
work="$stage/work"
mkdir "$work"
for _ in $(seq 10); do printf '\xff\xfb\x90\x44'; head -c 413 /dev/zero; done >"$work/song.mp3"
(
  cd "$work"
  export XDG_CONFIG_HOME="$work/config"
  "$cli" --kind id3v2 set --title 'Été' --track 7 song.mp3 >/dev/null
  out=$("$cli" --kind id3v2 --json show song.mp3)
  grep -qF '"title":"Été","track":"7"' <<<"$out" || fail "installed quenlar-cli did not tag the file: $out"
  "$cli" --kind id3v2 rename --pattern '/n - /t' song.mp3 >/dev/null
  [ -f "$work/07 - Été.mp3" ] || fail "installed quenlar-cli did not rename: $(ls "$work")"
)

# ---- documentation and completions name every option ----------------------
# The option names are taken from the program's own help, so an option added
# to quenlar-cli without a word in its manual page or completions fails here.
# Manual pages are installed compressed; the checks read them unpacked.
mkdir "$stage/man"
for page in "$root"/share/man/man1/*.1.gz; do
  gzip -t "$page" || fail "$page is not gzip"
  zcat "$page" > "$stage/man/$(basename "$page" .gz)"
done
man1="$stage/man/quenlar-cli.1"
bashc="$root/share/bash-completion/completions/quenlar-cli"
zshc=$(ls "$root"/share/zsh/*/_quenlar-cli)
commands=$("$cli" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}')
[ -n "$commands" ] || fail "no commands in quenlar-cli --help"
options=$("$cli" --help | grep -o -- '--[a-z0-9-]*' | sort -u)
for c in $commands; do
  options+=$'\n'$("$cli" "$c" --help | grep -o -- '--[a-z0-9-]*' | sort -u)
  grep -q "^\.B[RI]* $c\b" "$man1" || fail "manual page lacks the command $c"
  grep -qw -- "$c" "$bashc" || fail "bash completion lacks the command $c"
  grep -q "'$c:" "$zshc" || fail "zsh completion lacks the command $c"
done
# Short forms too ("-n,--dry-run"), with their long ones in the pages.
shorts=$({ "$cli" --help; for c in $commands; do "$cli" "$c" --help; done; } | grep -oE -- '^ +-[a-zA-Z0-9],' | tr -d ' ,' | sort -u)
[ -n "$shorts" ] || fail "no short options in quenlar-cli --help"
for o in $shorts; do
  grep -qF -- "\\$o" "$man1" || fail "manual page lacks $o"
  grep -qF -- " $o" "$bashc" || fail "bash completion lacks $o"
  grep -qF -- "$o" "$zshc" || fail "zsh completion lacks $o"
done
for o in $(sort -u <<<"$options"); do
  grep -qF -- "$(sed 's/-/\\-/g' <<<"$o")" "$man1" || fail "manual page lacks $o"
  grep -qF -- "$o" "$bashc" || fail "bash completion lacks $o"
  [ "$o" = --help ] || grep -qF -- "$o" "$zshc" || fail "zsh completion lacks $o"
done
! ls "$root"/share/man/man1/*.1 >/dev/null 2>&1 || fail "uncompressed manual pages: $(ls "$root"/share/man/man1)"
for page in "$stage"/man/*.1; do
  ! grep -q '@[A-Z_]*@' "$page" || fail "unsubstituted variable in $page"
  grep -q "^\.TH .*\"Quenlar $version\"" "$page" || fail "$page does not carry the version"
  # groff itself, not man -l: man-db would keep a formatted copy in
  # /var/cache/man, outside the staging tree.
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -wmac -z "$page" 2>&1 || true)
    [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
  fi
done

# The bash completion offers the values of an option and the commands, with
# bash-completion's helpers and without them.
complete_words() {  # complete_words WORD... -> the candidates for the last word
  bash -c '
    [ "$1" = with ] && source /usr/share/bash-completion/bash_completion
    source "$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _quenlar_cli quenlar-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$1" "$bashc" "${@:2}"
}
modes=(without)
[ -f /usr/share/bash-completion/bash_completion ] && modes+=(with)
for mode in "${modes[@]}"; do
  [ "$(complete_words $mode quenlar-cli --kind a)" = ape ] || fail "bash ($mode): --kind a"
  [ "$(complete_words $mode quenlar-cli --json ren)" = rename ] || fail "bash ($mode): command"
  got=$(complete_words $mode quenlar-cli --kind ape convert --to unicode- | sort | tr '\n' ' ')
  [ "$got" = "unicode-s unicode-t " ] || fail "bash ($mode): convert --to: $got"
  got=$(complete_words $mode quenlar-cli rename --d | sort | tr '\n' ' ')
  [ "$got" = "--digits --dry-run " ] || fail "bash ($mode): rename options: $got"
done
if command -v zsh >/dev/null; then
  zsh -n "$zshc" || fail "zsh completion does not parse"
fi

# ---- desktop files ----------------------------------------------------------
if [ "$gui" = 1 ]; then
  desktop="$root/share/applications/$id.desktop"
  metainfo="$root/share/metainfo/$id.metainfo.xml"
  grep -qx 'Exec=quenlar %F' "$desktop" || fail "desktop entry does not pass files and folders"
  grep -qx "Icon=$id" "$desktop" || fail "desktop entry names another icon"
  for mime in audio/mpeg audio/x-ape audio/ape; do
    grep -q "^MimeType=.*$mime;" "$desktop" || fail "desktop entry lacks $mime"
  done
  # Folders open in the file manager: the entry claims only the audio types.
  if grep '^MimeType=' "$desktop" | tr ';=' '\n\n' | grep -v '^MimeType$' | grep -qv '^audio/\|^$'; then
    fail "desktop entry claims more than audio: $(grep '^MimeType=' "$desktop")"
  fi
  grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "metainfo names no project license"
  grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launchable"
  grep -qF "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
  else
    echo "desktop-file-validate not installed: skipped" >&2
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$metainfo" >"$stage/as.log" 2>&1 || { cat "$stage/as.log" >&2; fail "appstreamcli validate"; }
  else
    echo "appstreamcli not installed: skipped" >&2
  fi
fi
echo "installed tree OK: $(cd "$root" && find . -type f | wc -l) files"
