#!/usr/bin/env bash
# Takes the pictures of the Tag page: album artist, disc and composer and
# the "More fields" section open for one file (fields.png); three files of
# one album selected, where the fields that differ show "<differs>"
# (differs.png); one file with its front cover beside the fields
# (cover.png); and three files holding two different covers selected,
# where the picture area shows "<differs>" (pictures-differs.png). Needs
# what docs/screenshot.sh needs, and python3 to write the tags and covers.
#   docs/screenshots/fields.sh [BUILD_DIR] [OUTPUT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../.."
./scripts/install-deps.sh --screenshot
build=${1:-build}
out=${2:-docs/screenshots}
app=$build/src/app/quenlar

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
music=$work/Music
mkdir -p "$music" "$work/config/quenlar"

# ID3v2.4 tags written byte by byte, UTF-8 text, with PNG covers drawn here
# (a gradient with a band, one scheme per album), before a stretch of silence.
python3 - "$music" <<'PY'
import sys, os, struct, zlib
def syncsafe(n): return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
def frame(fid, content): return fid.encode() + syncsafe(len(content)) + b"\0\0" + content
def text(fid, value): return frame(fid, b"\3" + value.encode())
def user(desc, value): return frame("TXXX", b"\3" + desc.encode() + b"\0" + value.encode())
def png(size, top, bottom, band):
    rows = []
    for y in range(size):
        t = y / (size - 1)
        colour = band if size * 0.62 < y < size * 0.74 else tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
        rows.append(b"\0" + bytes(colour) * size)
    def chunk(kind, data): return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
def apic(kind, image): return frame("APIC", b"\0image/png\0" + bytes([kind]) + b"\0" + image)
blue = apic(3, png(500, (20, 40, 90), (60, 140, 200), (235, 235, 235)))
sea = apic(3, png(420, (10, 70, 80), (150, 200, 190), (30, 30, 40)))
back = apic(4, png(300, (60, 60, 60), (200, 200, 200), (180, 40, 40)))
covers = {"So What": blue + back, "Freddie Freeloader": blue, "Blue in Green": blue, "Clair de lune": sea}
songs = [
    ("Davis - 01 So What.mp3", "1/5", "So What", "Miles Davis", "Kind of Blue", "1959", "Jazz", "Miles Davis", "1/1", "Miles Davis", "-6.2 dB"),
    ("Davis - 02 Freddie Freeloader.mp3", "2/5", "Freddie Freeloader", "Miles Davis", "Kind of Blue", "1959", "Jazz", "Miles Davis", "1/1", "Miles Davis", "-5.9 dB"),
    ("Davis - 03 Blue in Green.mp3", "3/5", "Blue in Green", "Miles Davis", "Kind of Blue", "1959", "Jazz", "Miles Davis", "1/1", "Bill Evans", "-7.1 dB"),
    ("Debussy - Clair de lune.mp3", "3/4", "Clair de lune", "Claude Debussy", "Suite bergamasque", "1905", "Classical", "Various Artists", "2/2", "Claude Debussy", "-9.0 dB"),
    ("Satie - Gymnopedie No. 1.mp3", "1/3", "Gymnopédie No. 1", "Erik Satie", "Gymnopédies", "1888", "Classical", "Various Artists", "1/2", "Erik Satie", "-8.4 dB"),
]
for name, track, title, artist, album, year, genre, aa, disc, composer, gain in songs:
    frames = (text("TRCK", track) + text("TIT2", title) + text("TPE1", artist) + text("TALB", album) +
              text("TDRC", year) + text("TCON", genre) + text("TPE2", aa) + text("TPOS", disc) +
              text("TCOM", composer) + text("TPUB", "Columbia" if aa == "Miles Davis" else "Erato") +
              user("REPLAYGAIN_TRACK_GAIN", gain) + covers.get(title, b""))
    body = frames + bytes(512)
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(b"ID3\4\0\0" + syncsafe(len(body)) + body + bytes(20000))
PY

printf '[View]\r\nShowFolderTree=0\r\nDefLang=1\r\nDefault TagVendor=3\r\nStartup Folder=0\r\nDefault Folder=%s\r\n' \
  "$music" | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$work/config/quenlar/quenlar.ini"

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work LANG=C.UTF-8
# Where things lie in the window (override when the layout moves them): the
# first list row, the second, the third, the fourth, and the "More fields"
# button. Rows are clicked in the Folder column: a click on a selected name
# would start renaming it.
export ROW1=${ROW1:-310} ROW2=${ROW2:-330} ROW3=${ROW3:-350} ROW4=${ROW4:-370} MORE=${MORE:-720,259}
xvfb-run -a -s "-screen 0 1240x800x24" bash -c '
  "$0" -geometry 1180x720+10+10 & pid=$!
  win=$(xdotool search --sync --name "^Quenlar V" | head -1)
  sleep 2
  eval "$(xdotool getwindowgeometry --shell "$win")"
  shot() { xdotool mousemove $((X + WIDTH - 5)) $((Y + HEIGHT - 5)); sleep 1; import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$1"; }
  xdotool mousemove $((X + 330)) $((Y + ROW1)) click 1
  sleep 1
  xdotool keydown shift mousemove $((X + 330)) $((Y + ROW3)) click 1 keyup shift
  sleep 1
  shot "$1/differs.png"
  xdotool mousemove $((X + 330)) $((Y + ROW2)) click 1
  sleep 1
  xdotool keydown shift mousemove $((X + 330)) $((Y + ROW4)) click 1 keyup shift
  sleep 1
  shot "$1/pictures-differs.png"
  xdotool mousemove $((X + 330)) $((Y + ROW1)) click 1
  sleep 1
  shot "$1/cover.png"
  xdotool mousemove $((X + ${MORE%,*})) $((Y + ${MORE#*,})) click 1
  sleep 1
  shot "$1/fields.png"
  kill $pid' "$(realpath "$app")" "$(realpath -m "$out")"
echo "wrote $out/fields.png, $out/differs.png, $out/cover.png and $out/pictures-differs.png"
