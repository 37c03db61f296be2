/*
 * Reads and writes the ID3v1 tag at a file's end, together with the Lyrics3 block held in Lyrics.
 * A read runs ReadTrailerLayout over the file's last page, and Parse turns the tag's fixed fields
 * into text. A save first checks the text and renders the Lyrics3 block and the tag, then has
 * ChangeFileTail replace everything from the trailer's start in one edit. Removal cuts at the
 * trailer's start, and genres are kept as an index into kGenreNames.
 */
#include "TagID3v1.h"

#include <cstring>

#include "TagFile.h"
#include "TagText.h"
#include "TailChange.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Numbers.h"

namespace quenlar {

// Genre names are indexed by the tag's genre byte; GenreIndexOf and DoGetField both go through
// this table.
const std::array<const char*, kGenreCount> kGenreNames = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk",
    "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age", "Oldies",
    "Other", "Pop", "R&B", "Rap", "Reggae", "Rock",
    "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks",
    "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk",
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House",
    "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass",
    "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret",
    "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing",
    "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progessive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech",
    "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass",
    "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango",
    "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",
    "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall",
    "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Trash Metal", "Anime", "JPop", "Synthpop",
};

namespace {

struct TextField {
  std::uint8_t index;
  std::size_t offset;
  std::size_t length;
};
// These are the byte offsets and lengths of the fixed text fields; the comment is handled apart,
// because its length depends on the minor version.
constexpr TextField kTextFields[] = {
    {tfTitle, 3, 30}, {tfArtist, 33, 30}, {tfAlbum, 63, 30}, {tfYear, 93, 4}};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Each field is padded out to its length, so the text is converted from the legacy code page and
// then trimmed on the right.
WString FieldText(std::span<const std::uint8_t> bytes) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return TrimRight(AnsiToWide(raw));
}

}  // namespace

// Names of equal length are compared letter by letter, ignoring ASCII case only, and the first
// match's index is returned; the result is 255 when no name matches.
std::uint8_t GenreIndexOf(std::string_view ansiName) {
  for (int i = 0; i < kGenreCount; ++i) {
    std::string_view name = kGenreNames[static_cast<std::size_t>(i)];
    if (name.size() != ansiName.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = AsciiUpper(name[k]) == AsciiUpper(ansiName[k]);
    if (same) return static_cast<std::uint8_t>(i);
  }
  return 255;
}

WString TID3v1Tag::DoGetField(std::uint8_t index) {
  // An index outside the table reads as empty text. The version comes from MinorVersion: 2 gives
  // "v1.1" and 1 gives "v1.0".
  if (index == tfGenre) return GenreIndex < kGenreCount ? AnsiToWide(kGenreNames[GenreIndex]) : WString();
  if (index == tfVersion) return u"v1." + Utf8ToWide(std::to_string(static_cast<int>(MinorVersion) - 1));
  return TTagObject::DoGetField(index);
}

void TID3v1Tag::DoSetField(std::uint8_t index, const WString& value) {
  if (index == tfGenre) {
    GenreIndex = GenreIndexOf(WideToAnsi(value));
    return;
  }
  TTagObject::DoSetField(index, value);
}

void TID3v1Tag::ResetData() {
  TTagObject::ResetData();
  if (Lyrics) Lyrics->ResetData();
}

void TID3v1Tag::Parse(std::span<const std::uint8_t, kID3v1Size> tag) {
  // A v1.1 tag has a zero before a non-zero track byte at 126; a space before a non-space byte
  // counts the same way. Example: bytes 0 and 7 give track 7 and a 28-byte comment.
  const bool v11 = (tag[125] == 0 && tag[126] != 0) || (tag[125] == 32 && tag[126] != 32);
  MinorVersion = v11 ? 2 : 1;
  for (const TextField& f : kTextFields) SetField(f.index, FieldText(tag.subspan(f.offset, f.length)));
  SetField(tfComment, FieldText(tag.subspan(97, v11 ? 28 : 30)));
  if (v11 && tag[126] > 0) SetField(tfTrack, Utf8ToWide(std::to_string(tag[126])));
  GenreIndex = tag[127];
}

// Resets first, so that when ReadFileStable reruns after the file moved, the read starts from
// empty fields. Lyrics must already be set, as NewID3v1Tag does.
bool TID3v1Tag::ReadFromStream(TStream& file) {
  ResetData();
  TTrailerLayout layout;
  if (!ReadTrailerLayout(file, layout)) return false;
  if (layout.hasID3v1) {
    Exists = true;
    Size = kID3v1Size;
    Parse(std::span<const std::uint8_t, kID3v1Size>(layout.id3v1.data(), kID3v1Size));
  }
  if (layout.lyricsSize > 0) {
    Lyrics->Exists = true;
    Lyrics->Size = static_cast<std::int32_t>(layout.lyricsSize);
    Lyrics->ParseBlock(layout.lyricsBlock);
  }
  return true;
}

bool TID3v1Tag::DoRead(const std::string& fileName) {
  ResetData();
  return ReadFileTail(fileName, [this](TStream& file) { return ReadFromStream(file); });
}

// The comment is written at its full 30 bytes, and a track then overwrites bytes 125 and 126,
// cutting the comment to 28. Longer text is cut to its field, and shorter text leaves zeros.
std::array<std::uint8_t, kID3v1Size> TID3v1Tag::Render() {
  std::array<std::uint8_t, kID3v1Size> tag{};
  std::memcpy(tag.data(), "TAG", 3);
  auto put = [&](std::uint8_t index, std::size_t offset, std::size_t length) {
    std::string bytes = WideToAnsi(GetField(index));
    std::memcpy(tag.data() + offset, bytes.data(), std::min(length, bytes.size()));
  };
  for (const TextField& f : kTextFields) put(f.index, f.offset, f.length);
  put(tfComment, 97, 30);
  // The byte holds the low 8 bits of the number, so 256 gives no track.
  const std::uint8_t track = static_cast<std::uint8_t>(ParseLeadingInt(WideToAnsi(GetField(tfTrack))));
  if (track != 0) {
    tag[125] = 0;
    tag[126] = track;
  }
  tag[127] = GenreIndex;
  return tag;
}

// Reads through the file's shared last page, which the save through the same open can use too.
bool TID3v1Tag::DoReadOpen(TTagFile& file) {
  ResetData();
  TTailWindow* tail = file.Tail();
  return tail && ReadFromStream(*tail);
}

bool TID3v1Tag::DoSave(const std::string& fileName) {
  return SaveWith([&](const TTailPlan& plan) { return ChangeFileTail(fileName, ChangeContext(), plan); });
}

bool TID3v1Tag::DoSaveOpen(TTagFile& file) {
  return SaveWith([&](const TTailPlan& plan) { return ChangeFileTail(file, plan); });
}

// Every text field is checked and the Lyrics3 block rendered before the file is touched, so a
// value that cannot be stored fails with nothing written.
bool TID3v1Tag::SaveWith(const std::function<bool(const TTailPlan&)>& change) {
  // The tag holds legacy code page text only: a value it would store with
  // "?" in place of some characters fails the save instead.
  for (std::uint8_t index : {tfTitle, tfArtist, tfAlbum, tfYear, tfComment})
    if (!FitsLegacyCodePage(GetField(index))) return FailUnstorable(index);
  Bytes lyrics;
  if (!Lyrics->RenderBlock(lyrics)) return false;
  // The new Lyrics3 block and ID3v1 tag are built first and replace the old
  // ones in one step, so no failure can leave the file without them.
  const bool saved = change([&](TStream& file, TTailEdit& edit) {
    TTrailerLayout layout;
    if (!ReadTrailerLayout(file, layout)) return false;
    // Everything from the trailer's start is replaced, so the old Lyrics3 block and ID3v1 tag go,
    // and the new ones follow whatever lies before them.
    edit.cutAt = layout.TrailerStart();
    edit.tail = lyrics;
    auto tag = Render();
    edit.tail.insert(edit.tail.end(), tag.begin(), tag.end());
    return true;
  });
  if (!saved) return false;
  // The flags change only after the file did; an empty rendered block means no Lyrics3 block was
  // written.
  Exists = true;
  Lyrics->Exists = !lyrics.empty();
  return true;
}

bool TID3v1Tag::DoRemove(const std::string& fileName) {
  const bool removed = ChangeFileTail(fileName, ChangeContext(), [](TStream& file, TTailEdit& edit) {
    TTrailerLayout layout;
    if (!ReadTrailerLayout(file, layout)) return false;
    if (layout.TrailerSize() > 0) edit.cutAt = layout.TrailerStart();
    return true;
  }, TTailProbe::ReadFirst);
  if (!removed) return false;
  Lyrics->Exists = false;
  Exists = false;
  return true;
}

// Lyrics is set before ResetData, which resets it as well, so the tag starts empty along with its
// Lyrics3 block.
std::unique_ptr<TID3v1Tag> NewID3v1Tag() {
  auto tag = std::unique_ptr<TID3v1Tag>(new TID3v1Tag());
  tag->Lyrics = NewLyrics3Tag();
  tag->ResetData();
  return tag;
}

// Counts the Lyrics3 block and the ID3v1 tag together; a failed read gives 0, the same as no
// trailer.
std::int32_t TrailerSize(TStream& file) {
  TTrailerLayout layout;
  if (!ReadTrailerLayout(file, layout)) return 0;
  return static_cast<std::int32_t>(layout.TrailerSize());
}

// 0 when the read fails.
std::int32_t TrailerSize(const std::string& fileName) {
  std::int32_t size = 0;
  const bool read = ReadFileTail(fileName, [&](TStream& file) {
    size = TrailerSize(file);
    return true;
  });
  return read ? size : 0;
}

}  // namespace quenlar
