/*
 * Keeps the table of named fields and looks fields up in it. kBuiltIn lists each field's key,
 * caption, frame ids for ID3v2.2, 2.3 and 2.4, TXXX description, APE key, numbered slot, kind,
 * default visibility and pattern letter. An empty frame id marks a version with no frame, and
 * fields stored as user text carry only a TXXX description. The track and tracktotal rows share
 * TRCK and the APE key "Track", told apart by their kind. Lookups go through g_table, which
 * TFieldTableScope can swap for a test table and restore, so FieldTable and FieldRowOfKey always
 * read the table in use.
 */
#include "FieldTable.h"

#include <algorithm>
#include <array>

#include "ATLCommon.h"

namespace quenlar {

namespace {

using K = TFieldKind;

// Where other writers keep each field: TagLib's property map and mutagen's
// easy keys agree on these frames and APE keys.
constexpr std::array kBuiltIn = {
    // key, caption, 2.2, 2.3, 2.4, TXXX description, APE key, slot, kind, shown, letter
    TFieldDef{"track", u"Track", "TRK", "TRCK", "TRCK", nullptr, "Track", tfTrack, K::NumberOfTotal, true, u'n'},
    TFieldDef{"title", u"Title", "TT2", "TIT2", "TIT2", nullptr, "Title", tfTitle, K::Text, true, u't'},
    TFieldDef{"artist", u"Artist", "TP1", "TPE1", "TPE1", nullptr, "Artist", tfArtist, K::Text, true, u'a'},
    TFieldDef{"album", u"Album", "TAL", "TALB", "TALB", nullptr, "Album", tfAlbum, K::Text, true, u'b'},
    TFieldDef{"year", u"Year", "TYE", "TYER", "TDRC", nullptr, "Year", tfYear, K::Date, true, u'y'},
    TFieldDef{"comment", u"Comment", "COM", "COMM", "COMM", nullptr, "Comment", tfComment, K::MultiLine, true, u'c'},
    TFieldDef{"genre", u"Genre", "TCO", "TCON", "TCON", nullptr, "Genre", tfGenre, K::Text, true, u'g'},
    TFieldDef{"albumartist", u"Album Artist", "TP2", "TPE2", "TPE2", nullptr, "Album Artist", kNoSlot, K::Several, true, 0},
    TFieldDef{"disc", u"Disc", "TPA", "TPOS", "TPOS", nullptr, "Disc", kNoSlot, K::NumberOfTotal, true, 0},
    TFieldDef{"tracktotal", u"Track Total", "TRK", "TRCK", "TRCK", nullptr, "Track", kNoSlot, K::Total, false, 0},
    TFieldDef{"composer", u"Composer", "TCM", "TCOM", "TCOM", nullptr, "Composer", kNoSlot, K::Several, true, 0},
    TFieldDef{"lyricist", u"Lyricist", "TXT", "TEXT", "TEXT", nullptr, "Lyricist", kNoSlot, K::Several, false, 0},
    TFieldDef{"conductor", u"Conductor", "TP3", "TPE3", "TPE3", nullptr, "Conductor", kNoSlot, K::Several, false, 0},
    TFieldDef{"originalartist", u"Original Artist", "TOA", "TOPE", "TOPE", nullptr, "Original Artist", kNoSlot,
              K::Several, false, 0},
    TFieldDef{"lyrics", u"Lyrics", "ULT", "USLT", "USLT", nullptr, "Lyrics", kNoSlot, K::MultiLine, false, 0},
    TFieldDef{"bpm", u"BPM", "TBP", "TBPM", "TBPM", nullptr, "BPM", kNoSlot, K::Number, false, 0},
    TFieldDef{"originalyear", u"Original Year", "TOR", "TORY", "TDOR", nullptr, "Original Year", kNoSlot, K::Date,
              false, 0},
    TFieldDef{"publisher", u"Publisher", "TPB", "TPUB", "TPUB", nullptr, "Label", kNoSlot, K::Text, false, 0},
    TFieldDef{"copyright", u"Copyright", "TCR", "TCOP", "TCOP", nullptr, "Copyright", tfCopyright, K::Text, false, 0},
    TFieldDef{"encodedby", u"Encoded By", "TEN", "TENC", "TENC", nullptr, "EncodedBy", kNoSlot, K::Text, false, 0},
    TFieldDef{"grouping", u"Grouping", "TT1", "TIT1", "TIT1", nullptr, "Grouping", kNoSlot, K::Text, false, 0},
    TFieldDef{"subtitle", u"Subtitle", "TT3", "TIT3", "TIT3", nullptr, "Subtitle", kNoSlot, K::Text, false, 0},
    TFieldDef{"artistsort", u"Artist Sort", "", "TSOP", "TSOP", nullptr, "ArtistSort", kNoSlot, K::Text, false, 0},
    TFieldDef{"albumsort", u"Album Sort", "", "TSOA", "TSOA", nullptr, "AlbumSort", kNoSlot, K::Text, false, 0},
    TFieldDef{"titlesort", u"Title Sort", "", "TSOT", "TSOT", nullptr, "TitleSort", kNoSlot, K::Text, false, 0},
    TFieldDef{"albumartistsort", u"Album Artist Sort", "", "TSO2", "TSO2", nullptr, "AlbumArtistSort", kNoSlot,
              K::Text, false, 0},
    TFieldDef{"composersort", u"Composer Sort", "", "TSOC", "TSOC", nullptr, "ComposerSort", kNoSlot, K::Text, false,
              0},
    TFieldDef{"isrc", u"ISRC", "TRC", "TSRC", "TSRC", nullptr, "ISRC", kNoSlot, K::Text, false, 0},
    TFieldDef{"catalognumber", u"Catalogue Number", "", "", "", "CATALOGNUMBER", "CATALOGNUMBER", kNoSlot, K::Text,
              false, 0},
    TFieldDef{"barcode", u"Barcode", "", "", "", "BARCODE", "BARCODE", kNoSlot, K::Text, false, 0},
    TFieldDef{"musicbrainz_artistid", u"MusicBrainz Artist Id", "", "", "", "MusicBrainz Artist Id",
              "MUSICBRAINZ_ARTISTID", kNoSlot, K::Text, false, 0},
    TFieldDef{"musicbrainz_albumid", u"MusicBrainz Album Id", "", "", "", "MusicBrainz Album Id",
              "MUSICBRAINZ_ALBUMID", kNoSlot, K::Text, false, 0},
    TFieldDef{"musicbrainz_albumartistid", u"MusicBrainz Album Artist Id", "", "", "",
              "MusicBrainz Album Artist Id", "MUSICBRAINZ_ALBUMARTISTID", kNoSlot, K::Text, false, 0},
    TFieldDef{"musicbrainz_releasegroupid", u"MusicBrainz Release Group Id", "", "", "",
              "MusicBrainz Release Group Id", "MUSICBRAINZ_RELEASEGROUPID", kNoSlot, K::Text, false, 0},
    TFieldDef{"musicbrainz_releasetrackid", u"MusicBrainz Release Track Id", "", "", "",
              "MusicBrainz Release Track Id", "MUSICBRAINZ_RELEASETRACKID", kNoSlot, K::Text, false, 0},
    TFieldDef{"replaygain_track_gain", u"ReplayGain Track Gain", "", "", "", "REPLAYGAIN_TRACK_GAIN",
              "REPLAYGAIN_TRACK_GAIN", kNoSlot, K::Text, false, 0},
    TFieldDef{"replaygain_track_peak", u"ReplayGain Track Peak", "", "", "", "REPLAYGAIN_TRACK_PEAK",
              "REPLAYGAIN_TRACK_PEAK", kNoSlot, K::Text, false, 0},
    TFieldDef{"replaygain_album_gain", u"ReplayGain Album Gain", "", "", "", "REPLAYGAIN_ALBUM_GAIN",
              "REPLAYGAIN_ALBUM_GAIN", kNoSlot, K::Text, false, 0},
    TFieldDef{"replaygain_album_peak", u"ReplayGain Album Peak", "", "", "", "REPLAYGAIN_ALBUM_PEAK",
              "REPLAYGAIN_ALBUM_PEAK", kNoSlot, K::Text, false, 0},
};

// The seven fields sit at the row of their numbered field, so that the
// tag objects' field indexes and the records' rows agree for them.
constexpr bool SevenInPlace() {
  // Compile-time check: each of the first kCommonFieldCount rows must have a slot equal to its own
  // row and a nonzero pattern letter.
  for (std::uint8_t row = 0; row < kCommonFieldCount; ++row)
    if (kBuiltIn[row].slot != row || kBuiltIn[row].letter == 0) return false;
  return true;
}
// Adding a row anywhere before these leading rows would break this assertion, so new fields go
// after them.
static_assert(SevenInPlace(), "the seven fields must be the table's first rows, in TTagField order");
// Row numbers double as pattern codes, and the assertion keeps every row below 254.
static_assert(kBuiltIn.size() < 254, "a row is a pattern code below kMacroIgnore");

// Starts out pointing at the built-in table; TFieldTableScope replaces it for as long as a scope
// lives.
std::span<const TFieldDef> g_table(kBuiltIn);

// Only plain ASCII letters are folded, so a key written with non-ASCII letters never matches.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

std::span<const TFieldDef> FieldTable() { return g_table; }
std::span<const TFieldDef> BuiltInFieldTable() { return kBuiltIn; }

// Runs a linear search in row order, and the first match wins; table keys are stored in lower
// case, so only the argument is folded. Example: "AlbumArtist" matches "albumartist" at row 7 of
// the built-in table.
int FieldRowOfKey(std::string_view key) {
  const std::span<const TFieldDef> table = FieldTable();
  for (std::size_t row = 0; row < table.size(); ++row) {
    const std::string_view k = table[row].key;
    // A length check first rules out a key that is only a prefix of another, such as "album"
    // against "albumartist".
    if (k.size() == key.size() &&
        std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) { return a == AsciiLower(b); }))
      return static_cast<int>(row);
  }
  return -1;
}

// Splits at each separator and keeps empty pieces. Example: "a; b" gives {"a", "b"}; an empty text
// gives one empty value, and a trailing separator adds a final empty value.
std::vector<WString> SplitValues(WStringView text, WStringView sep) {
  std::vector<WString> values;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(sep, from);
    // When no separator is left, npos takes the rest of the text as the last value.
    values.emplace_back(text.substr(from, at == WStringView::npos ? WStringView::npos : at - from));
    if (at == WStringView::npos) break;
    from = at + sep.size();
  }
  return values;
}

// Reverses SplitValues: n values get n-1 separators, and an empty list gives an empty string.
WString JoinShownValues(const std::vector<WString>& values, WStringView separator) {
  WString text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += separator;
    text += values[i];
  }
  return text;
}

// Saves the table in use before switching, so nested scopes restore their tables in reverse order.
TFieldTableScope::TFieldTableScope(std::span<const TFieldDef> table) : previous_(g_table) { g_table = table; }
TFieldTableScope::~TFieldTableScope() { g_table = previous_; }

}  // namespace quenlar
