// Reads a file made of the input with one tag kind (QUENLAR_FUZZ_KIND), sets
// fields, saves and reads again. A save that reports success must give back
// every field the object held and keep the bytes outside the tags as they
// were; a save that reports failure must leave the file exactly as it was.
// The first four input bytes choose version, encoding, fields and values;
// the rest is the file.
#include <algorithm>
#include <array>
#include <filesystem>

#include "FuzzSupport.h"
#include "platform/CodePage.h"
#include "platform/Stream.h"
#include "tags/ID3v2Frames.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v1.h"

using namespace quenlar;

namespace {

constexpr std::size_t kControlBytes = 4;

const std::array<WString, 8> kValues = {
    u"", u"A", u"Title 1", u"\u00dcn\u00efc\u00f6d\u00e9 \u2603", u"\u4e2d\u6587\u6807\u9898",
    u"\U0001F600 smile", WString(300, u'x'), WString(5000, u'y')};
// What an ID3v1 tag holds without loss: short Latin text.
const std::array<WString, 4> kShortValues = {u"", u"A", u"Title 1", u"Twenty eight characters long"};

// The first byte after the audio that belongs to a tag the kind reads or
// writes, found with the same layout readers the tag code trusts, and the
// trailer that must stay behind an APE tag.
struct Outside {
  std::size_t audioStart = 0;   // bytes before it belong to an ID3v2 tag
  std::size_t audioEnd = 0;     // bytes from it on belong to end tags
  std::string keptTrailer;      // for APE: the trailer found behind the tag
};

Outside FindOutside(const std::string& file, bool saved) {
  Outside o;
  o.audioEnd = file.size();
  Bytes bytes(file.begin(), file.end());
  if (QUENLAR_FUZZ_KIND == tkID3v2) {
    // Every tag that stands at the start goes with a save.
    TID3v2Tags tags;
    ScanID3v2Tags(
        static_cast<std::int64_t>(bytes.size()),
        [&](std::int64_t at, std::size_t n, std::uint8_t* out) {
          if (static_cast<std::size_t>(at) + n > bytes.size()) return false;
          std::copy_n(bytes.begin() + at, n, out);
          return true;
        },
        tags);
    o.audioStart = static_cast<std::size_t>(tags.end);
    return o;
  }
  TMemoryStream stream(bytes);
  if (QUENLAR_FUZZ_KIND == tkID3v1) {
    TTrailerLayout layout;
    if (ReadTrailerLayout(stream, layout)) o.audioEnd = static_cast<std::size_t>(layout.TrailerStart());
    return o;
  }
  TAPELayout layout;
  if (!ReadAPELayout(stream, layout, TAPELayoutUse::Cut)) return o;
  const std::int64_t trailerStart = layout.trailer.TrailerStart();
  o.keptTrailer = file.substr(static_cast<std::size_t>(trailerStart));
  // A save writes no APE header: after one, 32 audio bytes that happen to
  // look like the header of a tag of the new size are still audio.
  std::int64_t end = !layout.found ? trailerStart : saved ? layout.itemsStart : layout.TagStart();
  if (layout.found && end > 0) {
    // A trailer that an older writer left before the tag moves behind it.
    TMemoryStream prefix(Bytes(bytes.begin(), bytes.begin() + end));
    TTrailerLayout before;
    const TTrailerLayout& after = layout.trailer;
    if (ReadTrailerLayout(prefix, before)) {
      // Only when nothing of the kind follows the tag.
      const bool moveID3v1 = before.hasID3v1 && !after.hasID3v1 && after.lyricsSize == 0;
      const bool moveLyrics = before.lyricsSize > 0 && after.lyricsSize == 0 && (!before.hasID3v1 || moveID3v1);
      if (moveID3v1) end -= kID3v1Size;
      if (moveLyrics) end -= before.lyricsSize;
    }
  }
  o.audioEnd = static_cast<std::size_t>(std::max<std::int64_t>(0, end));
  return o;
}

// The fields a kind stores in the file; the others live only in the object.
bool Stored(std::uint8_t field) {
  if (field == tfVersion) return false;
  if (QUENLAR_FUZZ_KIND == tkID3v1) return field <= tfGenre;
  if (QUENLAR_FUZZ_KIND == tkAPE) return field <= tfGenre || field == tfCopyright;
  return field < 15;
}

std::array<WString, kFieldCount> Fields(TTagObject& tag) {
  std::array<WString, kFieldCount> out;
  for (std::uint8_t f = 0; f < kFieldCount; ++f)
    if (Stored(f)) out[f] = tag.GetField(f);
  return out;
}

// An ID3v1 tag keeps fixed-width fields, and a track number takes the last
// two bytes of the comment: what a save can give back of the held texts.
void FitID3v1(std::array<WString, kFieldCount>& fields) {
  auto fit = [&](std::uint8_t f, std::size_t width) {
    WString& text = fields[f];
    text.resize(std::min(text.size(), width));
    while (!text.empty() && text.back() <= u' ') text.pop_back();
  };
  for (std::uint8_t f : {tfTitle, tfArtist, tfAlbum}) fit(f, 30);
  fit(tfYear, 4);
  fit(tfComment, fields[tfTrack].empty() ? 30 : 28);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLegacyCodePage(1252);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControlBytes) return 0;
  const std::string original(reinterpret_cast<const char*>(data) + kControlBytes, size - kControlBytes);
  const std::string path = fuzz::NativeInputPath();
  fuzz::WriteWhole(path, original);
  std::filesystem::remove(path + "~");

  auto tag = NewTagObject(QUENLAR_FUZZ_KIND);
  if (!tag->ReadFromFile(fuzz::InputPath())) return 0;

  const bool v1 = QUENLAR_FUZZ_KIND == tkID3v1;
  tag->SetVersion(3 + (data[0] & 1));
  static constexpr std::int32_t kEncodings[] = {0, 1, 3};
  tag->Encoding = kEncodings[(data[0] >> 1) % 3];
  static constexpr std::uint8_t kSettable[] = {tfTitle, tfArtist, tfAlbum, tfComment, tfYear, tfGenre, tfTrack,
                                               tfComposer};
  for (std::size_t k = 0; k < std::size(kSettable); ++k) {
    if (!(data[1] & (1u << k))) continue;
    const std::uint8_t field = kSettable[k];
    const std::size_t choice = (data[2] >> (k % 4 * 2)) + data[3] + k;
    WString value;
    if (field == tfYear) value = choice & 1 ? u"1999" : u"";
    else if (field == tfTrack) value = choice & 1 ? u"7" : u"";
    else if (field == tfGenre) value = choice & 1 ? u"Rock" : u"Jazz";
    else value = v1 ? kShortValues[choice % kShortValues.size()] : kValues[choice % kValues.size()];
    if (!Stored(field)) continue;
    tag->SetField(field, value);
  }
  auto expected = Fields(*tag);
  if (v1) FitID3v1(expected);
  // APE items the save does not change go back as they were: every item of
  // another key, and of a version 2000 tag each known item whose field was
  // not set, flags and untrimmed bytes included.
  std::vector<TFieldRec> keptItems;
  std::array<std::optional<TFieldRec>, TAPETag::kKnownCount> keptKnown;
  if (QUENLAR_FUZZ_KIND == tkAPE) {
    auto& ape = static_cast<TAPETag&>(*tag);
    for (TFieldRec& item : ape.ExtraItems())
      if (!item.Value.empty()) keptItems.push_back(std::move(item));
    static constexpr std::uint8_t kKnownFields[] = {tfTitle, tfArtist, tfAlbum, tfTrack,
                                                    tfYear,  tfGenre,  tfComment, tfCopyright};
    for (std::size_t p = 0; p < keptKnown.size(); ++p) {
      bool set = false;
      for (std::size_t k = 0; k < std::size(kSettable); ++k)
        set = set || ((data[1] & (1u << k)) && kSettable[k] == kKnownFields[p]);
      auto item = ape.KnownItem(p);
      if (!set && ape.ApeVersion > 1000 && item && !item->Value.empty()) keptKnown[p] = std::move(item);
    }
  }
  const Outside before = FindOutside(original, false);

  const bool saved = tag->SaveToFile(fuzz::InputPath());
  const std::string after = fuzz::ReadWhole(path);
  // For a look at a finding: QUENLAR_FUZZ_DUMP=folder keeps both files.
  if (const char* dump = std::getenv("QUENLAR_FUZZ_DUMP")) {
    fuzz::WriteWhole(std::string(dump) + "/before", original);
    fuzz::WriteWhole(std::string(dump) + "/after", after);
  }
  FUZZ_CHECK(!std::filesystem::exists(path + "~"));
  if (!saved) {
    FUZZ_CHECK(after == original);
    return 0;
  }

  if (v1) {
    // No Lyrics3 field was set: the block goes back byte for byte.
    TMemoryStream was(Bytes(original.begin(), original.end())), now(Bytes(after.begin(), after.end()));
    TTrailerLayout a, b;
    FUZZ_CHECK(ReadTrailerLayout(was, a) && ReadTrailerLayout(now, b));
    FUZZ_CHECK(a.lyricsBlock == b.lyricsBlock);
  }

  if (QUENLAR_FUZZ_KIND == tkAPE) {
    FUZZ_CHECK(after.ends_with(before.keptTrailer));
    // Audio bytes that spell "TAG" exactly 128 bytes before the new end
    // read as an ID3v1 tag: an ambiguity of the format that no writer can
    // avoid, so the read back is not comparable then.
    TMemoryStream stream(Bytes(after.begin(), after.end()));
    TTrailerLayout layout;
    FUZZ_CHECK(ReadTrailerLayout(stream, layout));
    if (static_cast<std::size_t>(layout.TrailerSize()) != before.keptTrailer.size()) return 0;
  }

  auto again = NewTagObject(QUENLAR_FUZZ_KIND);
  FUZZ_CHECK(again->ReadFromFile(fuzz::InputPath()));
  FUZZ_CHECK(again->Exists);
  const auto got = Fields(*again);
  for (std::size_t f = 0; f < got.size(); ++f)
    if (got[f] != expected[f])
      std::fprintf(stderr, "field %zu: held \"%s\", read back \"%s\"\n", f, WideToUtf8(expected[f]).c_str(),
                   WideToUtf8(got[f]).c_str());
  FUZZ_CHECK(got == expected);
  if (QUENLAR_FUZZ_KIND == tkAPE) {
    auto& ape = static_cast<TAPETag&>(*again);
    FUZZ_CHECK(ape.ExtraItems() == keptItems);
    for (std::size_t p = 0; p < keptKnown.size(); ++p)
      if (keptKnown[p]) FUZZ_CHECK(ape.KnownItem(p) == keptKnown[p]);
  }

  // The audio between the tags, byte for byte.
  const Outside now = FindOutside(after, true);
  if (std::getenv("QUENLAR_FUZZ_DUMP"))
    std::fprintf(stderr, "audio before %zu..%zu, after %zu..%zu\n", before.audioStart, before.audioEnd, now.audioStart,
                 now.audioEnd);
  FUZZ_CHECK(now.audioStart <= now.audioEnd && before.audioStart <= before.audioEnd);
  FUZZ_CHECK(std::string_view(after).substr(now.audioStart, now.audioEnd - now.audioStart) ==
             std::string_view(original).substr(before.audioStart, before.audioEnd - before.audioStart));
  return 0;
}
