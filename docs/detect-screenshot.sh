#!/usr/bin/env bash
# Takes the README's picture of source detection: the window on a folder of
# ID3v1 tags written on a Chinese (GBK) machine and read on a Western one
# (code page 1252), the Code Page page open and Detect pressed. Needs what
# docs/screenshot.sh needs.
#   docs/detect-screenshot.sh [BUILD_DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --screenshot
build=${1:-build}
out=${2:-docs/detect.png}
app=$build/src/app/quenlar
cli=$build/src/cli/quenlar-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The change journal of the commands below stays in the scratch folder.
export XDG_STATE_HOME=$work/state
music=$work/Music
mkdir -p "$music" "$work/config/quenlar"

song() {  # file track title artist album: GBK bytes in an ID3v1 tag
  head -c 20000 /dev/zero > "$music/$1"
  "$cli" --kind id3v1 --codepage 936 set --track "$2" --title "$3" --artist "$4" --album "$5" \
    "$music/$1" >/dev/null
}
song "01.mp3" 1 "月亮代表我的心" "邓丽君" "淡淡幽情"
song "02.mp3" 2 "甜蜜蜜" "邓丽君" "淡淡幽情"
song "03.mp3" 3 "千里之外" "周杰伦" "依然范特西"
song "04.mp3" 4 "红豆" "王菲" "唱游"

# ID3v1 shown through code page 1252, Auto Change off so that the picture
# shows the ranking before anything is converted.
printf '[View]\r\nShowFolderTree=0\r\nDefLang=1\r\nDefault TagVendor=1\r\nAutoChange=0\r\nAnsiCodePage=1252\r\nStartup Folder=0\r\nDefault Folder=%s\r\n' \
  "$music" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$work/config/quenlar/quenlar.ini"

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work LANG=C.UTF-8
# Where the Code Page tab and the Detect button lie in the window (override
# when the layout moves them).
export TAB=${TAB:-163,97} DETECT=${DETECT:-676,211}
xvfb-run -a -s "-screen 0 1400x720x24" bash -c '
  "$0" -geometry 1340x600+10+10 & pid=$!
  win=$(xdotool search --sync --name "^Quenlar V" | head -1)
  sleep 2
  eval "$(xdotool getwindowgeometry --shell "$win")"
  if [ -n "$TAB" ]; then xdotool mousemove $((X + ${TAB%,*})) $((Y + ${TAB#*,})) click 1; sleep 1; fi
  if [ -n "$DETECT" ]; then xdotool mousemove $((X + ${DETECT%,*})) $((Y + ${DETECT#*,})) click 1; sleep 2; fi
  xdotool mousemove $((X + WIDTH - 5)) $((Y + HEIGHT - 5))
  sleep 1
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$1"
  kill $pid' "$(realpath "$app")" "$(realpath -m "$out")"
echo "wrote $out"
