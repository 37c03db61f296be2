#!/usr/bin/env bash
# Takes the README's screenshot: the window on a folder of tagged files
# (Chinese text included) under a virtual X server. Needs a built tree
# (quenlar and quenlar-cli), xvfb-run, ImageMagick's import, xdotool and a
# font with Chinese characters (fonts-wqy-microhei).
#   docs/screenshot.sh [BUILD_DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --screenshot
build=${1:-build}
out=${2:-docs/screenshot.png}
app=$build/src/app/quenlar
cli=$build/src/cli/quenlar-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The change journal of the commands below stays in the scratch folder.
export XDG_STATE_HOME=$work/state
music=$work/Music
mkdir -p "$music" "$work/config/quenlar"

song() {  # file track title artist album year genre
  head -c 20000 /dev/zero > "$music/$1"
  "$cli" --kind ape set --track "$2" --title "$3" --artist "$4" --album "$5" --year "$6" --genre "$7" \
    "$music/$1" >/dev/null
}
song "01 - 月亮代表我的心.mp3" 1 "月亮代表我的心" "邓丽君" "淡淡幽情" 1983 "Pop"
song "02 - 甜蜜蜜.mp3" 2 "甜蜜蜜" "邓丽君" "淡淡幽情" 1983 "Pop"
song "03 - Blue Train.mp3" 3 "Blue Train" "John Coltrane" "Blue Train" 1957 "Jazz"
song "04 - So What.mp3" 4 "So What" "Miles Davis" "Kind of Blue" 1959 "Jazz"
song "05 - 千里之外.mp3" 5 "千里之外" "周杰伦" "依然范特西" 2006 "Pop"
song "06 - Clair de lune.mp3" 6 "Clair de lune" "Claude Debussy" "Suite bergamasque" 1905 "Classical"
head -c 20000 /dev/zero > "$music/07 - untagged.mp3"

# The options file is UTF-16 INI text: APE tags shown, no folder tree, the
# built-in English texts, the folder above opened at start.
printf '[View]\r\nShowFolderTree=0\r\nDefLang=1\r\nDefault TagVendor=4\r\nStartup Folder=0\r\nDefault Folder=%s\r\n' \
  "$music" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$work/config/quenlar/quenlar.ini"

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work LANG=C.UTF-8
# Where the list's second row lies below the window's top edge.
export ROW=${ROW:-312}
xvfb-run -a -s "-screen 0 1100x720x24" bash -c '
  "$0" -geometry 1040x640+10+10 & pid=$!
  win=$(xdotool search --sync --name "^Quenlar V" | head -1)
  sleep 2
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # Select a row so the tag panel shows its file.
  xdotool mousemove $((X + 200)) $((Y + ROW)) click 1
  sleep 1
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$1"
  kill $pid' "$(realpath "$app")" "$(realpath -m "$out")"
echo "wrote $out"
