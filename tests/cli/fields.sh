#!/usr/bin/env bash
# The fields past the seven on the command line, with mutagen as a second
# reader: what set writes (album artist, disc n/m, composers, lyrics, a user
# text frame, a ReplayGain pair) reads back the same in mutagen and changes
# nothing else in the file; what mutagen (and ffmpeg, when installed) writes
# show --all --json lists. Skipped without python3-mutagen.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
py=/usr/bin/python3
if ! "$py" -c 'import mutagen' 2>/dev/null; then echo "skipped: python3-mutagen is not installed"; exit 0; fi

# mutagen's view of an ID3v2 tag: one "KEY=value|value" line per frame,
# frames other than text as their repr (which holds their data).
dump_id3() {
  "$py" - "$1" <<'EOF'
import sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
for key, frame in sorted(tags.items()):
    if hasattr(frame, 'text') and not key.startswith('USLT'):
        print(key + '=' + '|'.join(str(t) for t in frame.text))
    elif key.startswith('USLT'):
        print(key + '=' + frame.text.replace('\n', '\\n'))
    else:
        print(repr(key) + ' ' + repr(frame))
EOF
}
# show --all --json of one file: each table key as "key=value" and each
# item as "item:KEY=value|value" (binary ones "item:KEY binary SIZE").
json_lines() {
  "$py" -c '
import json, sys
for line in sys.stdin:
    j = json.loads(line)
    for tag in j.get("tags", [j]):
        for k, v in tag.items():
            if isinstance(v, str): print(k + "=" + v.replace("\n", "\\n"))
        for i in tag.get("items", []):
            if i.get("binary"): print("item:%s binary %d" % (i["key"], i["size"]))
            else: print("item:" + i["key"] + "=" + "|".join(i["values"]).replace("\n", "\\n"))
'
}
has() {  # has <lines> <line>...
  local lines=$1; shift
  for want in "$@"; do grep -qxF -- "$want" <<<"$lines" || fail "no '$want' in:
$lines"; done
}

# A file that mutagen tagged first, with frames Quenlar has no field for.
audio "$dir/a.mp3"
cat "$dir/a.mp3" "$dir/a.mp3" "$dir/a.mp3" > "$dir/audio"
cp "$dir/audio" "$dir/a.mp3"
"$py" - "$dir/a.mp3" <<'EOF'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TPE4, APIC, PRIV, COMM
t = ID3()
t.add(TIT2(encoding=3, text='Song'))
t.add(TPE1(encoding=3, text='Artist'))
t.add(TPE4(encoding=3, text='Remixer'))
t.add(COMM(encoding=3, lang='eng', desc='', text='Note'))
t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=b'\x89PNG' + bytes(range(256)) * 4))
t.add(PRIV(owner='example.org', data=b'\x00\x01\x02'))
t.save(sys.argv[1], v2_version=4)
EOF
before=$(dump_id3 "$dir/a.mp3")

"$cli" --kind id3v2 set --albumartist 'Various Artists' --disc 2/3 --composer 'Ann' --composer 'Bo' \
  --lyrics $'First line\nSecond line' --field 'TXXX:MOOD=calm' \
  --field 'replaygain_track_gain=-6.50 dB' --field replaygain_track_peak=0.988 "$dir/a.mp3" >/dev/null
after=$(dump_id3 "$dir/a.mp3")
has "$after" 'TPE2=Various Artists' 'TPOS=2/3' 'TCOM=Ann|Bo' 'USLT::eng=First line\nSecond line' \
  'TXXX:MOOD=calm' 'TXXX:REPLAYGAIN_TRACK_GAIN=-6.50 dB' 'TXXX:REPLAYGAIN_TRACK_PEAK=0.988'
# Every frame that was there is there as it was, and the audio is untouched.
while IFS= read -r line; do has "$after" "$line"; done <<<"$before"
size=$(stat -c %s "$dir/audio")
cmp -s <(tail -c "$size" "$dir/a.mp3") "$dir/audio" || fail "the audio changed"
# What set wrote, show lists as fields and as frames; the picture read only, with its size.
shown=$("$cli" --kind id3v2 --json show --all "$dir/a.mp3" | json_lines)
has "$shown" 'albumartist=Various Artists' 'disc=2/3' 'composer=Ann; Bo' 'lyrics=First line\nSecond line' \
  'replaygain_track_gain=-6.50 dB' 'replaygain_track_peak=0.988' 'item:TXXX:MOOD=calm' 'item:TPE4=Remixer' \
  'item:APIC binary 1041' 'item:COMM:eng:=Note'
plain=$("$cli" --kind id3v2 show --all "$dir/a.mp3")
has "$plain" "$dir/a.mp3:   TCOM=\"Ann; Bo\"" "$dir/a.mp3:   APIC: binary, 1041 bytes, read only"

# One value replaces all; --remove-field takes a field or frame away, and
# nothing else.
"$cli" --kind id3v2 set --field 'composer=Cy' --remove-field 'TXXX:MOOD' --remove-field lyrics \
  --remove-field TPE4 "$dir/a.mp3" >/dev/null
again=$(dump_id3 "$dir/a.mp3")
has "$again" 'TCOM=Cy' 'TPE2=Various Artists' 'TXXX:REPLAYGAIN_TRACK_GAIN=-6.50 dB'
grep -q '^TXXX:MOOD\|^USLT\|^TPE4' <<<"$again" && fail "removed frames are still there: $again"
[ "$(grep -vc '^TCOM\|^TXXX:MOOD\|^USLT\|^TPE4' <<<"$again")" = "$(grep -vc '^TCOM\|^TXXX:MOOD\|^USLT\|^TPE4' <<<"$after")" ] \
  || fail "other frames changed: $again"
cmp -s <(tail -c "$size" "$dir/a.mp3") "$dir/audio" || fail "the audio changed"

# The change is one batch of the journal: undo gives the bytes back.
cp "$dir/a.mp3" "$dir/before-undo"
"$cli" --kind id3v2 set --field 'TXXX:MOOD=sad' --remove-field TPE2 "$dir/a.mp3" >/dev/null
cmp -s "$dir/a.mp3" "$dir/before-undo" && fail "set changed nothing"
"$cli" undo >/dev/null
cmp -s "$dir/a.mp3" "$dir/before-undo" || fail "undo did not give back the bytes"
# A file without a tag lists no items.
audio "$dir/none.mp3"
"$cli" --kind id3v2 --json show --all "$dir/none.mp3" | grep -qF '"has_tag":false,"version":"","artist":"","title":"","track":"","album":"","genre":"","year":"","comment":"","items":[]}' \
  || fail "a file without a tag: $("$cli" --kind id3v2 --json show --all "$dir/none.mp3")"

# ID3v2.3 joins several values with "; "; APE keeps a list, and its own keys.
audio "$dir/b.mp3"
"$cli" --kind id3v2 --id3v2-version 3 set --composer Ann --composer Bo --disc 1/2 "$dir/b.mp3" >/dev/null
has "$(dump_id3 "$dir/b.mp3")" 'TCOM=Ann; Bo' 'TPOS=1/2'
"$cli" --kind ape set --albumartist 'Various Artists' --disc 2/3 --field 'composer=Ann; Bo' \
  --field 'REPLAYGAIN_TRACK_GAIN=-6.50 dB' --field 'Mood=calm' "$dir/b.mp3" >/dev/null
ape=$("$py" - "$dir/b.mp3" <<'EOF'
import sys
from mutagen.apev2 import APEv2
for key, value in sorted(APEv2(sys.argv[1]).items()):
    print(key + '=' + '|'.join(value))
EOF
)
has "$ape" 'Album Artist=Various Artists' 'Disc=2/3' 'Composer=Ann|Bo' 'REPLAYGAIN_TRACK_GAIN=-6.50 dB' 'Mood=calm'

# An ID3v1 tag has no album artist: said, left out, the run fails; the
# other fields are set.
set +e
err=$("$cli" --kind id3v1 set --albumartist X --title T "$dir/b.mp3" 2>&1 >/dev/null); st=$?
set -e
[ $st -eq 1 ] || fail "a field ID3v1 cannot hold: exit $st"
has "$err" "quenlar-cli: set: albumartist is not supported by the ID3v1 tag; left out"
"$cli" --kind id3v1 show "$dir/b.mp3" | grep -q 'title="T"' || fail "the other field was not set"
# A key no tag takes fails the file, which stays as it was.
cp "$dir/a.mp3" "$dir/kept"
set +e
err=$("$cli" --kind id3v2 set --title New --field 'XYZ=1' "$dir/a.mp3" 2>&1 >/dev/null); st=$?
set -e
[ $st -eq 1 ] && grep -q 'XYZ' <<<"$err" || fail "an unknown frame: exit $st, $err"
cmp -s "$dir/a.mp3" "$dir/kept" || fail "a failed set changed the file"
set +e
"$cli" set --field novalue "$dir/a.mp3" 2>/dev/null; st=$?
set -e
[ $st -eq 2 ] || fail "--field without '=': exit $st"

# Files other writers tagged: every field shows, as a field and as a frame.
for version in 3 4; do
  audio "$dir/m$version.mp3"
  "$py" - "$dir/m$version.mp3" "$version" <<'EOF'
import sys
from mutagen.id3 import ID3, TPE2, TPOS, TCOM, USLT, TXXX
t = ID3()
t.add(TPE2(encoding=1, text='Various Artists'))
t.add(TPOS(encoding=1, text='2/3'))
t.add(TCOM(encoding=1, text='Ann'))
t.add(USLT(encoding=1, lang='eng', desc='', text='Words'))
t.add(TXXX(encoding=1, desc='MOOD', text='calm'))
t.add(TXXX(encoding=1, desc='replaygain_track_gain', text='-6.50 dB'))
t.add(TXXX(encoding=1, desc='replaygain_track_peak', text='0.988'))
t.save(sys.argv[1], v2_version=int(sys.argv[2]))
EOF
  shown=$("$cli" --json show --all "$dir/m$version.mp3" | json_lines)
  has "$shown" "version=V2.$version" 'albumartist=Various Artists' 'disc=2/3' 'composer=Ann' 'lyrics=Words' \
    'replaygain_track_gain=-6.50 dB' 'replaygain_track_peak=0.988' 'item:TXXX:MOOD=calm' 'item:USLT:eng:=Words' \
    'item:TXXX:replaygain_track_gain=-6.50 dB'
done
audio "$dir/m.ape.mp3"
"$py" - "$dir/m.ape.mp3" <<'EOF'
import sys
from mutagen.apev2 import APEv2, APEValue, BINARY
t = APEv2()
t['Album Artist'] = 'Various Artists'
t['Disc'] = '2/3'
t['Composer'] = 'Ann'
t['Lyrics'] = 'Words'
t['MOOD'] = 'calm'
t['REPLAYGAIN_TRACK_GAIN'] = '-6.50 dB'
t['REPLAYGAIN_TRACK_PEAK'] = '0.988'
t['Cover Art (Front)'] = APEValue(b'front.png\x00' + bytes(20), BINARY)
t.save(sys.argv[1])
EOF
shown=$("$cli" --kind ape --json show --all "$dir/m.ape.mp3" | json_lines)
has "$shown" 'albumartist=Various Artists' 'disc=2/3' 'composer=Ann' 'lyrics=Words' 'replaygain_track_gain=-6.50 dB' \
  'replaygain_track_peak=0.988' 'item:MOOD=calm' 'item:Cover Art (Front) binary 30'

# Patterns name any field by its key: guess, rename, export and import.
mkdir "$dir/p"
audio "$dir/p/Various Artists - 2 - Song.mp3"
"$cli" --kind id3v2 guess --pattern '/{albumartist} - /{disc} - /t' "$dir/p" >/dev/null
has "$(dump_id3 "$dir/p/Various Artists - 2 - Song.mp3")" 'TPE2=Various Artists' 'TPOS=2' 'TIT2=Song'
"$cli" --kind id3v2 set --disc 2/3 --composer Ann --composer Bo "$dir/p" >/dev/null
"$cli" --kind id3v2 rename --pattern '/{disc} /{composer} - /t' "$dir/p" >/dev/null  # a number alone
[ -e "$dir/p/2 Ann; Bo - Song.mp3" ] || fail "rename by keys: $(ls "$dir/p")"
[ "$("$cli" --kind id3v2 export --pattern '/{albumartist}|/{disc}|/t' "$dir/p")" = 'Various Artists|2/3|Song' ] \
  || fail "export by keys"
printf 'Cy; Di|Other\n' > "$dir/p.txt"
"$cli" --kind id3v2 import --pattern '/{composer}|/{albumartist}' --input "$dir/p.txt" "$dir/p" >/dev/null
has "$(dump_id3 "$dir/p/2 Ann; Bo - Song.mp3")" 'TCOM=Cy|Di' 'TPE2=Other' 'TPOS=2/3' 'TIT2=Song'
# An export whose value holds the text between two keys would not import back.
set +e
err=$("$cli" --kind id3v2 export --pattern '/{composer}; /{albumartist}' "$dir/p" 2>&1 >/dev/null); st=$?
set -e
[ $st -eq 1 ] && grep -qF 'composer "Cy; Di" holds "; "' <<<"$err" || fail "export that would not read back: $st $err"

# ffmpeg, when installed, as one more writer (its keys for these fields).
if command -v ffmpeg >/dev/null; then
  ffmpeg -loglevel error -f lavfi -i anullsrc=r=44100:cl=mono -t 1 -c:a libmp3lame -id3v2_version 4 \
    -metadata album_artist='Various Artists' -metadata disc=2/3 -metadata composer=Ann -metadata MOOD=calm \
    -metadata REPLAYGAIN_TRACK_GAIN='-6.50 dB' -metadata REPLAYGAIN_TRACK_PEAK=0.988 "$dir/ff.mp3"
  shown=$("$cli" --kind id3v2 --json show --all "$dir/ff.mp3" | json_lines)
  has "$shown" 'albumartist=Various Artists' 'disc=2/3' 'composer=Ann' 'item:TXXX:MOOD=calm' \
    'replaygain_track_gain=-6.50 dB' 'replaygain_track_peak=0.988'
fi
echo "fields: ok"
