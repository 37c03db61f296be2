#!/usr/bin/env python3
"""Builds the source detector's language model and its development corpus from
the message translations installed under /usr/share/locale (.mo files).

  detect_corpus.py model  OUT.inc     character statistics per language group
  detect_corpus.py corpus OUT.tsv     garbled and already-right tag values
                                      (SEED=n in the environment draws others)

Messages are split in two halves by a hash of their text: the model learns from
one half, the corpus is cut from the other, so the figures measured on the
corpus are not figures on text the model has seen.

A corpus line is: album <TAB> source <TAB> reader code page <TAB> unicode field
(0/1) <TAB> value bytes in hex <TAB> the right text (UTF-8). "source" is big5,
gbk, sjis, euckr, koi8r, a Windows code page number, utf8, or none (already
right); "utf8x2" is UTF-8 garbled twice, "@N" names the code page a Unicode
field's text went through when it was garbled, a trailing "w" marks legacy
bytes widened one per character into a Unicode field, and "mixed:" the rows
of an album of which only some are garbled. The bytes are what the tag holds:
for a legacy field the right text encoded in the source, read by a program
whose legacy code page is the reader's; for a Unicode field its text, in
UTF-8. A value whose bytes the reader cannot carry both ways is left out, as
such a value could not be repaired anyway.
"""
import glob
import hashlib
import os
import random
import re
import struct
import sys
import unicodedata
from collections import Counter, defaultdict

LOCALE = "/usr/share/locale"

# Language group of each source: the languages whose users wrote tags in it.
GROUPS = {
    "zh_TW": ["zh_TW", "zh_HK"],
    "zh_CN": ["zh_CN"],
    "ja": ["ja"],
    "ko": ["ko"],
    "cyr": ["ru", "uk", "bg", "be", "sr", "mk"],
    "ce": ["cs", "pl", "hu", "sk", "sl", "hr", "ro", "bs"],
    "we": ["fr", "de", "es", "it", "pt", "pt_BR", "nl", "sv", "da", "nb", "fi", "ca", "en_GB"],
    "el": ["el"],
    "tr": ["tr", "az"],
    "he": ["he"],
    "ar": ["ar", "fa", "ur"],
    "bal": ["et", "lv", "lt"],
    "vi": ["vi"],
}

# source -> (Python codec, language group, readers)
SOURCES = {
    "big5": ("cp950", "zh_TW", [1252, 936]),
    "gbk": ("gbk", "zh_CN", [1252, 950]),
    "sjis": ("cp932", "ja", [1252, 936]),
    "euckr": ("cp949", "ko", [1252, 936]),
    "koi8r": ("koi8_r", "cyr", [1251, 1252]),
    "1250": ("cp1250", "ce", [1252, 1251]),
    "1251": ("cp1251", "cyr", [1252, 1250]),
    "1252": ("cp1252", "we", [1250, 1251]),
    "1253": ("cp1253", "el", [1252]),
    "1254": ("cp1254", "tr", [1252]),
    "1255": ("cp1255", "he", [1252]),
    "1256": ("cp1256", "ar", [1252]),
    "1257": ("cp1257", "bal", [1252]),
    "1258": ("cp1258", "vi", [1252]),
}

READER_CODEC = {1250: "cp1250", 1251: "cp1251", 1252: "cp1252", 936: "gbk", 950: "cp950",
                932: "cp932", 949: "cp949"}
SINGLE_BYTE = {1250, 1251, 1252}

# Already right: text in the reader's own code page, or Unicode fields.
RIGHT = [("zh_CN", 936), ("zh_TW", 950), ("ja", 932), ("ko", 949), ("cyr", 1251),
         ("ce", 1250), ("we", 1252)]


def read_mo(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 28:
        return []
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic == 0x950412DE else ">" if magic == 0xDE120495 else None
    if endian is None:
        return []
    n, orig, trans = struct.unpack(endian + "III", data[8:20])
    out = []
    for i in range(1, n):  # entry 0 is the header
        length, offset = struct.unpack(endian + "II", data[trans + 8 * i:trans + 8 * i + 8])
        text = data[offset:offset + length].split(b"\0")[0]
        try:
            out.append(text.decode("utf-8"))
        except UnicodeDecodeError:
            pass
    return out


FORMAT = re.compile(r"%(\d+\$)?[-+ #0]*\d*(\.\d+)?[hlLqjzt]*[a-zA-Z%]|%\([a-z_]+\)[sd]|\{[^}]*\}|<[^>]*>|&[a-z]+;")
SPLIT = re.compile(r"[\n\t.!?:;()\[\]\"“”«»„|/\\。！？：；（）「」『』、]+")


def phrases(lang):
    out = []
    for path in sorted(glob.glob(os.path.join(LOCALE, lang, "LC_MESSAGES", "*.mo"))):
        for msg in read_mo(path):
            msg = FORMAT.sub(" ", msg).replace("_", "").replace("&", "").replace("~", "")
            for p in SPLIT.split(msg):
                p = " ".join(p.split())
                if len(p) >= 2 and not p.isascii():
                    out.append(unicodedata.normalize("NFC", p))
    return sorted(set(out))


def half(text):
    return hashlib.md5(text.encode("utf-8")).digest()[0] & 1


def group_phrases(group, part):
    out = []
    for lang in GROUPS[group]:
        out += [p for p in phrases(lang) if half(p) == part]
    return out


def model_key(c):
    """The character as the model counts it: case folded, digits as one."""
    if c.isspace():
        return " "
    if c.isdigit() and c.isascii():
        return "0"
    low = c.lower()
    return low if len(low) == 1 else c


def write_model(path):
    lines = ["// Generated by bench/detect_corpus.py from the message translations under",
             "// /usr/share/locale (one half of the messages; the corpus is cut from the other).",
             "// Per language group: character counts, then counts of character pairs, as",
             "// hexadecimal code points (\"a:n\" and \"a,b:n\"); space is 20, a string's edge 0.",
             ""]
    for group in GROUPS:
        uni, bi = Counter(), Counter()
        for p in group_phrases(group, 0):
            keys = [0] + [ord(model_key(c)) for c in p] + [0]
            uni.update(keys[1:-1])
            bi.update(zip(keys, keys[1:]))
        total = sum(uni.values())
        limit = 4000 if group.startswith(("zh", "ja", "ko")) else 3000
        unis = [(k, n) for k, n in uni.most_common(limit) if n >= 2]
        bis = [(k, n) for k, n in bi.most_common(6000 if group.startswith(("zh", "ja", "ko")) else 3000) if n >= 3]
        body = " ".join("%x:%d" % (k, n) for k, n in unis) + " | " + " ".join("%x,%x:%d" % (a, b, n) for (a, b), n in bis)
        # Raw strings have a length limit on some compilers; pieces of 4000.
        pieces = [body[i:i + 4000] for i in range(0, len(body), 4000)]
        lines.append('{"%s", %d,' % (group, total))
        lines.append("  " + "\n  ".join('"%s"' % s for s in pieces) + "},")
        print("%s: %d chars, %d kept, %d pairs kept" % (group, total, len(unis), len(bis)), file=sys.stderr)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def cut(rng, text, codec):
    """A piece of the phrase of 5..40 bytes in the codec, ending at a word end
    where the text has words."""
    target = rng.randint(5, 40)
    words = text.split(" ")
    if len(words) > 1:
        start = rng.randrange(len(words))
        out = ""
        for w in words[start:] + words[:start]:
            cand = (out + " " + w) if out else w
            if len(cand.encode(codec, "ignore")) > target and out:
                break
            out = cand
        text = out
    enc = b""
    chars = ""
    for c in text:
        b = c.encode(codec, "replace")
        if len(enc) + len(b) > max(target, 5) and len(enc) >= 5:
            break
        enc += b
        chars += c
    return chars.strip()


def encode_1258(text):
    """Vietnamese as code page 1258 holds it: a letter the table lacks is its
    base letter (with the marks the table has) followed by a combining tone."""
    out = b""
    for c in text:
        try:
            out += c.encode("cp1258")
            continue
        except UnicodeEncodeError:
            pass
        d = unicodedata.normalize("NFD", c)
        base = unicodedata.normalize("NFC", d[:-1])
        out += base.encode("cp1258") + d[-1].encode("cp1258")
    return out


def encode(text, source):
    codec = SOURCES[source][0] if source in SOURCES else READER_CODEC[int(source)]
    if source == "1258":
        return encode_1258(text)
    return text.encode(codec)


def reader_carries(data, reader):
    if reader in SINGLE_BYTE:
        return True
    try:
        return data.decode(READER_CODEC[reader]).encode(READER_CODEC[reader]) == data
    except (UnicodeDecodeError, UnicodeEncodeError):
        return False


def shown_through(data, cp):
    """Bytes as Windows shows them through a single-byte code page: a byte
    the table leaves undefined becomes the C1 control of its value."""
    codec = READER_CODEC[cp]
    out = []
    for b in data:
        try:
            out.append(bytes([b]).decode(codec))
        except UnicodeDecodeError:
            out.append(chr(b))
    return "".join(out)


def garble(text, family):
    """The text of a Unicode field garbled as the family says, or None."""
    kind, _, through = family.partition("@")
    if kind.endswith("w"):  # legacy bytes widened one per character
        return encode(text, kind[:-1]).decode("latin-1")
    shown = text
    for _ in range(2 if kind == "utf8x2" else 1):
        shown = shown_through(shown.encode("utf-8"), int(through))
    return shown


def write_corpus(path, albums_per_pair=40, album_size=10):
    rng = random.Random(int(os.environ.get("SEED", "16")))
    out = []
    album = 0
    pools = {}

    def pool(group):
        if group not in pools:
            pools[group] = group_phrases(group, 1)
            rng.shuffle(pools[group])
        return pools[group]

    def add_albums(source, group, reader, unicode_field, family=None, mixed=False):
        """`family`: how a Unicode field's text was garbled (see garble);
        `mixed`: every other row of the album is left right."""
        nonlocal album
        texts = pool(group)
        codec = SOURCES[source][0] if source in SOURCES else (READER_CODEC.get(reader) or "utf-8")
        if family and family.endswith("w"):
            codec = SOURCES[family[:-1]][0]
        made = 0
        tries = 0
        while made < albums_per_pair and tries < albums_per_pair * 4:
            tries += 1
            rows = []
            for _ in range(album_size * 3):
                if len(rows) == album_size:
                    break
                text = cut(rng, rng.choice(texts), codec if not unicode_field else "utf-8")
                if len(text) < 2 or text.isascii():
                    continue
                label = source
                try:
                    if family and not (mixed and len(rows) % 2):
                        data = garble(text, family).encode("utf-8")
                        label = family
                    elif unicode_field or source == "utf8":
                        data = text.encode("utf-8")
                        if mixed:
                            label = "none"
                    else:
                        data = encode(text, source if source != "none" else str(reader))
                except (UnicodeEncodeError, KeyError):
                    continue
                if not unicode_field and not reader_carries(data, reader):
                    continue
                rows.append((data, text, ("mixed:" if mixed else "") + label))
            if len(rows) < album_size // 2:
                continue
            album += 1
            made += 1
            for data, text, label in rows:
                out.append("%d\t%s\t%d\t%d\t%s\t%s" % (album, label, reader, int(unicode_field), data.hex(),
                                                      text.replace("\t", " ")))

    for source, (codec, group, readers) in SOURCES.items():
        for reader in readers:
            add_albums(source, group, reader, False)
    for group, reader in RIGHT:
        add_albums("none", group, reader, False)
    for group in ["zh_CN", "ja", "cyr", "el", "ar", "vi", "we"]:
        add_albums("none", group, 1252, True)
    # UTF-8 bytes in a legacy field, shown through the reader's code page.
    for group, reader in [("we", 1252), ("ce", 1252), ("ce", 1250), ("cyr", 1251), ("cyr", 1252), ("el", 1252),
                          ("ja", 1252), ("zh_CN", 1252)]:
        add_albums("utf8", group, reader, False)
    # Unicode fields holding UTF-8 shown through a code page, once or twice,
    # on the reader's machine or another.
    for family, group, reader in [("utf8@1252", "we", 1252), ("utf8@1252", "ce", 1252), ("utf8@1252", "cyr", 1252),
                                  ("utf8@1252", "we", 1251), ("utf8@1252", "cyr", 1251), ("utf8@1251", "cyr", 1251),
                                  ("utf8@1250", "ce", 1250), ("utf8@1252", "zh_CN", 1252), ("utf8@1252", "el", 1252),
                                  ("utf8x2@1252", "we", 1252), ("utf8x2@1252", "ce", 1252),
                                  ("utf8x2@1252", "cyr", 1251)]:
        add_albums("none", group, reader, True, family)
    # Legacy bytes widened one per character into a Unicode field.
    for family, group, reader in [("1251w", "cyr", 1252), ("1251w", "cyr", 1251), ("1250w", "ce", 1252),
                                  ("gbkw", "zh_CN", 1252), ("big5w", "zh_TW", 1252), ("sjisw", "ja", 1252)]:
        add_albums("none", group, reader, True, family)
    # Albums re-tagged in part: every other file garbled, the others right.
    for family, group, reader in [("utf8@1252", "we", 1252), ("utf8@1252", "ce", 1252), ("utf8@1252", "cyr", 1251),
                                  ("1251w", "cyr", 1252)]:
        add_albums("none", group, reader, True, family, mixed=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print("%d values in %d albums" % (len(out), album), file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("model", "corpus"):
        sys.exit(__doc__)
    (write_model if sys.argv[1] == "model" else write_corpus)(sys.argv[2])
