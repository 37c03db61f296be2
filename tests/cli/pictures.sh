#!/usr/bin/env bash
# quenlar-cli picture: pictures mutagen wrote are listed (an unknown image
# too) and kept byte for byte by a field edit; add refuses what is no image
# and changes nothing; add, remove and embed-folder are undoable saves;
# extract never replaces a file; show --json lists them; resize makes a big
# picture fit through Qt's codecs with no display, keeping its type and
# description, leaves small ones alone, and is undone byte for byte.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash"
py=/usr/bin/python3
"$py" -c 'import mutagen' 2>/dev/null || { echo "python3-mutagen is not installed: skipped"; exit 0; }

# JPEG $1 x $2 of $3 bytes.
jpeg() {
  "$py" -c 'import sys, struct
w, h, n = map(int, sys.argv[1:4])
s = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xc0\x00\x11\x08" + struct.pack(">HH", h, w)
s += b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
sys.stdout.buffer.write(s + b"j" * (n - len(s) - 2) + b"\xff\xd9")' "$@"
}
jpeg 600 400 5000 > "$dir/front.jpg"
jpeg 70 50 300 > "$dir/folder.jpg"
audio "$dir/a.mp3"
"$py" - "$dir/a.mp3" "$dir/front.jpg" <<'PY'
import sys
from mutagen.id3 import ID3, APIC, TIT2
t = ID3()
t.add(TIT2(encoding=3, text="Song"))
t.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=open(sys.argv[2], "rb").read()))
t.add(APIC(encoding=1, mime="image/png", type=4, desc="b", data=b"not a png at all"))
t.save(sys.argv[1], v2_version=3)
PY
pictures() { "$py" -c 'import sys; from mutagen.id3 import ID3
print([(f.type, f.mime, f.desc, f.data) for f in ID3(sys.argv[1]).getall("APIC")])' "$1"; }

out=$("$cli" picture list "$dir/a.mp3")
grep -qF 'Front cover, image/jpeg, 600x400, 5000 bytes' <<<"$out" || fail "list: $out"
grep -qF 'Back cover, unknown image, size unknown, 16 bytes, "b"' <<<"$out" || fail "list: $out"
json=$("$cli" --json show "$dir/a.mp3")
grep -qF '"pictures":[{' <<<"$json" || fail "show --json: $json"
grep -qF '"type":3,"type_name":"Front cover","mime":"image/jpeg","image":true,"description":"","bytes":5000,"width":600,"height":400' <<<"$json" ||
  fail "show --json: $json"

# A field edit keeps every picture as mutagen wrote it.
before=$(pictures "$dir/a.mp3")
"$cli" set --title "Other" "$dir/a.mp3" >/dev/null
[ "$(pictures "$dir/a.mp3")" = "$before" ] || fail "set changed the pictures"

# What is no image is refused, and nothing changes.
cp "$dir/a.mp3" "$dir/a.before"
if err=$("$cli" picture add --file "$dir/a.before" "$dir/a.mp3" 2>&1); then fail "a non-image was embedded"; fi
grep -qF 'Not an image' <<<"$err" || fail "refusal said: $err"
cmp -s "$dir/a.mp3" "$dir/a.before" || fail "a refused add changed the file"
"$cli" picture add --file "$dir/a.mp3" --type sideways "$dir/a.mp3" >/dev/null 2>&1 && fail "an unknown type was taken"

# Add a back cover, then undo it: the file comes back byte for byte.
"$cli" picture add --file "$dir/folder.jpg" --type back --description "b" "$dir/a.mp3" >/dev/null
out=$("$cli" picture list "$dir/a.mp3")
grep -qF '3 of 3: Back cover, image/jpeg, 70x50, 300 bytes, "b (2)"' <<<"$out" || fail "after add: $out"
"$cli" undo >/dev/null
cmp -s "$dir/a.mp3" "$dir/a.before" || fail "undo of the add did not restore the file"

# Remove the back covers; a second removal has nothing to do.
"$cli" picture remove --type back "$dir/a.mp3" >/dev/null
out=$("$cli" picture remove --type back "$dir/a.mp3")
[ "$out" = "$dir/a.mp3: No change" ] || fail "second removal: $out"
[ "$("$cli" picture list "$dir/a.mp3" | wc -l)" -eq 1 ] || fail "removal left: $("$cli" picture list "$dir/a.mp3")"

# Extract writes cover.jpg once and never replaces it.
"$cli" picture extract "$dir/a.mp3" >/dev/null
cmp -s "$dir/cover.jpg" "$dir/front.jpg" || fail "extracted bytes differ"
echo keep > "$dir/cover.jpg"
out=$("$cli" picture extract "$dir/a.mp3")
grep -qF 'is there already, and is kept' <<<"$out" || fail "second extract: $out"
[ "$(cat "$dir/cover.jpg")" = keep ] || fail "extract replaced a file"

# embed-folder puts folder.jpg in as the front cover, in place of the old one.
"$cli" picture embed-folder "$dir/a.mp3" >/dev/null
out=$("$cli" picture list "$dir/a.mp3")
grep -qF '1 of 1: Front cover, image/jpeg, 70x50, 300 bytes' <<<"$out" || fail "embed-folder: $out"
mkdir "$dir/none"; audio "$dir/none/b.mp3"
out=$("$cli" picture embed-folder "$dir/none/b.mp3")
grep -qF 'No cover file in the folder' <<<"$out" || fail "embed-folder without a cover: $out"

# PNG $1 x $2: rows of colour bands, which Qt's codecs decode.
png() {
  "$py" -c 'import sys, struct, zlib
w, h = map(int, sys.argv[1:3])
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
rows = b"".join(b"\0" + bytes([(y * 7) % 256, 90, 200]) * w for y in range(h))
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                        + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))' "$@"
}
png 3000 2000 > "$dir/big.png"
png 200 100 > "$dir/small.png"
audio "$dir/r.mp3"; audio "$dir/s.mp3"
"$py" - "$dir" <<'PY'
import sys
from mutagen.id3 import ID3, APIC
d = sys.argv[1]
for name, pictures in (("r", [(3, "scan", "big"), (4, "small", "small")]), ("s", [(3, "", "small")])):
    t = ID3()
    for kind, desc, image in pictures:
        t.add(APIC(encoding=3, mime="image/png", type=kind, desc=desc, data=open(f"{d}/{image}.png", "rb").read()))
    t.save(f"{d}/{name}.mp3", v2_version=4)
PY
cp "$dir/r.mp3" "$dir/r.before"; cp "$dir/s.mp3" "$dir/s.before"
if [ -z "${2:-}" ]; then
  # Built without the window: no image codecs, and nothing changes.
  "$cli" picture resize --max 1000 "$dir/r.mp3" >/dev/null 2>&1 && fail "resize claimed to work without codecs"
  cmp -s "$dir/r.mp3" "$dir/r.before" || fail "a refused resize changed the file"
  exit 0
fi
# No display, no platform plugin named: the codecs need neither.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$cli" picture resize --max 1000 --quality 80 \
        "$dir/r.mp3" "$dir/s.mp3" 2>&1) || fail "resize: $out"
grep -qF "$dir/s.mp3: No change" <<<"$out" || fail "resize of a small picture: $out"
cmp -s "$dir/s.mp3" "$dir/s.before" || fail "resize wrote a file whose pictures are small"
out=$("$cli" picture list "$dir/r.mp3")
# Bands of colour stay smaller as a PNG than as a JPEG: the scan stays a PNG.
grep -qE '[12] of 2: Front cover, image/png, 1000x66[67], [0-9]+ bytes, "scan"$' <<<"$out" || fail "after resize: $out"
grep -qE '[12] of 2: Back cover, image/png, 200x100, 528 bytes, "small"' <<<"$out" || fail "after resize: $out"
"$py" -c 'import sys; from mutagen.id3 import ID3
f = {p.type: p for p in ID3(sys.argv[1]).getall("APIC")}
assert f[3].data[:4] == b"\x89PNG" and len(f[3].data) < len(open(sys.argv[3], "rb").read()) and f[3].desc == "scan", "front"
assert f[4].data == open(sys.argv[2], "rb").read() and f[4].desc == "small", "back"' \
  "$dir/r.mp3" "$dir/small.png" "$dir/big.png" || fail "resize changed more than the big picture"
"$cli" undo >/dev/null
cmp -s "$dir/r.mp3" "$dir/r.before" || fail "undo of the resize did not restore the file"
exit 0
