// TagLib as a second opinion on the fields past the seven: each one we
// write reads back the same in TagLib (ID3v2.3, 2.4, APE), and each one
// TagLib writes reads back the same in Quenlar.
#include <gtest/gtest.h>

#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include "FieldSamples.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "tags/FieldTable.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using test::SampleOf;
using test::TempDir;
using test::WriteAll;

// Converters between our wide strings and TagLib strings, both going through UTF-8.
TagLib::String T(const WString& s) { return TagLib::String(WideToUtf8(s), TagLib::String::UTF8); }
WString W(const TagLib::String& s) { return Utf8ToWide(s.to8Bit(true)); }

// Converts each value of a TagLib list in order, so the lists compare element by element.
std::vector<WString> Values(const TagLib::StringList& list) {
  std::vector<WString> out;
  for (const TagLib::String& s : list) out.push_back(W(s));
  return out;
}

// What a reader of the stored frame or item sees: the list's values, the
// total with its number.
std::vector<WString> StoredOf(const TFieldDef& f, bool list) {
  // The track field is set to 7 beside the total, and both share one frame or item, so a reader
  // sees "7/12" whatever the sample is.
  if (f.kind == TFieldKind::Total) return {u"7/12"};
  // A field of several values splits into its values where the format keeps a list; otherwise its
  // text is one value.
  if (f.kind == TFieldKind::Several && list) return SplitShownValues(SampleOf(f));
  return {SampleOf(f)};
}

// Every entry of FieldTable past the first seven; subspan needs the table to hold at least seven.
std::span<const TFieldDef> More() { return FieldTable().subspan(7); }

class FieldsInterop : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after dir, so dir exists when path is built from it.
  std::string path = dir.File("a.mp3");
};

// The values TagLib reads for a field of an ID3v2 tag.
std::vector<WString> TagLibID3v2(TagLib::ID3v2::Tag* t, const TFieldDef& f, int version) {
  // A user text frame is found by its description. TagLib's field list puts that description
  // first, so it is erased before the values are compared.
  if (f.txxx) {
    auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(t, f.txxx);
    if (!frame) return {};
    TagLib::StringList fields = frame->fieldList();
    fields.erase(fields.begin());  // the description
    return Values(fields);
  }
  // TagLib reads 2.3 frames under their 2.4 names (TORY as TDOR).
  TagLib::ID3v2::FrameList frames = t->frameListMap()[version == 4 ? f.id24 : f.id23];
  if (frames.isEmpty()) frames = t->frameListMap()[f.id24];
  if (frames.isEmpty()) return {};
  // A lyrics frame's text is one value. Any frame that is neither lyrics nor text reads as no
  // values.
  if (auto* lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frames.front()))
    return {W(lyrics->text())};
  auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
  return text ? Values(text->fieldList()) : std::vector<WString>{};
}

TEST_F(FieldsInterop, TagLibReadsEveryFieldWeWrite) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    WriteAll(path, test::MpegFrames(20));
    auto tag = NewID3v2Tag();
    tag->SetVersion(version);
    // UTF-8 (3) for 2.4 and UTF-16 (1) for 2.3, since ID3v2.3 defines no UTF-8 encoding.
    tag->Encoding = version == 4 ? 3 : 1;
    // Gives the total field its track partner, as StoredOf expects.
    tag->SetField(tfTrack, u"7");
    for (const TFieldDef& f : More()) tag->SetText(f, SampleOf(f));
    ASSERT_TRUE(tag->SaveToFile(path));
    TagLib::MPEG::File mf(path.c_str(), false);
    TagLib::ID3v2::Tag* t = mf.ID3v2Tag(false);
    ASSERT_NE(t, nullptr);
    // The list flag follows the version: 2.4 keeps several values as a list, while 2.3 reads them
    // as one joined string.
    for (const TFieldDef& f : More()) EXPECT_EQ(TagLibID3v2(t, f, version), StoredOf(f, version == 4)) << f.key;
  }
  WriteAll(path, test::MpegFrames(20));
  auto ape = NewAPETag();
  ape->SetField(tfTrack, u"7");
  for (const TFieldDef& f : More()) ape->SetText(f, SampleOf(f));
  ASSERT_TRUE(ape->SaveToFile(path));
  TagLib::MPEG::File mf(path.c_str(), false);
  TagLib::APE::Tag* t = mf.APETag(false);
  ASSERT_NE(t, nullptr);
  for (const TFieldDef& f : More()) {
    // The field's APE name is upper-cased to match TagLib's item map keys.
    const TagLib::APE::Item item = t->itemListMap()[TagLib::String(f.ape).upper()];
    EXPECT_EQ(Values(item.values()), StoredOf(f, true)) << f.key;
  }
}

TEST_F(FieldsInterop, WeReadEveryFieldTagLibWrites) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    WriteAll(path, test::MpegFrames(20));
    {
      TagLib::MPEG::File mf(path.c_str(), false);
      TagLib::ID3v2::Tag* t = mf.ID3v2Tag(true);
      for (const TFieldDef& f : More()) {
        const std::vector<WString> values = StoredOf(f, true);
        TagLib::StringList list;
        for (const WString& v : values) list.append(T(v));
        // Each field goes into the frame kind its definition names: a user text under its
        // description, multi-line text as lyrics in "eng", and the rest as text frames under the
        // identifier of the version.
        if (f.txxx) {
          auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
          frame->setDescription(f.txxx);
          frame->setText(list);
          t->addFrame(frame);
        } else if (f.kind == TFieldKind::MultiLine) {
          auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
          frame->setLanguage("eng");
          frame->setText(list.front());
          t->addFrame(frame);
        } else if (f.kind != TFieldKind::Total || t->frameListMap()["TRCK"].isEmpty()) {
          auto* frame = new TagLib::ID3v2::TextIdentificationFrame(version == 4 ? f.id24 : f.id23, TagLib::String::UTF8);
          frame->setText(list);
          t->addFrame(frame);
        }
      }
      // StripOthers leaves TagLib's ID3v2 tag as the only tag our reader finds.
      ASSERT_TRUE(mf.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                          version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3));
    }
    auto tag = NewID3v2Tag();
    ASSERT_TRUE(tag->ReadFromFile(path));
    TagLib::MPEG::File written(path.c_str(), false);
    for (const TFieldDef& f : More()) {
      // TagLib leaves out of a 2.3 tag the frames 2.3 does not define
      // (TSOP, TSOA, TSOT): nothing to read there.
      if (TagLibID3v2(written.ID3v2Tag(false), f, version).empty()) {
        // Only a non-user-text frame of a 2.3 tag may be missing. A missing frame in 2.4, or a
        // missing user text, fails.
        EXPECT_TRUE(version == 3 && !f.txxx) << f.key;
        continue;
      }
      // TagLib writes a list as 2.4 does even in 2.3; it reads joined.
      EXPECT_EQ(tag->GetText(f), SampleOf(f)) << f.key;
    }
  }
  WriteAll(path, test::MpegFrames(20));
  {
    TagLib::MPEG::File mf(path.c_str(), false);
    TagLib::APE::Tag* t = mf.APETag(true);
    for (const TFieldDef& f : More()) {
      // Skipped here because the Track item below carries the total together with the track.
      if (f.kind == TFieldKind::Total) continue;
      TagLib::StringList list;
      for (const WString& v : StoredOf(f, true)) list.append(T(v));
      t->setItem(f.ape, TagLib::APE::Item(f.ape, list));
    }
    // One Track item holds track and total, the same "7/12" that StoredOf gives for the total
    // field.
    t->setItem("Track", TagLib::APE::Item("Track", "7/12"));
    ASSERT_TRUE(mf.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
  }
  auto ape = NewAPETag();
  ASSERT_TRUE(ape->ReadFromFile(path));
  for (const TFieldDef& f : More()) EXPECT_EQ(ape->GetText(f), SampleOf(f)) << f.key;
}

}  // namespace
}  // namespace quenlar
