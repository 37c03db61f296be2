// TagLib as a second opinion on the ID3v2 tags we write and read: every
// field both ways for 2.3 and 2.4 in each encoding, pictures kept byte for
// byte through our save, and the frames of 2.2 tags kept by their meaning.
#include <gtest/gtest.h>

#include <algorithm>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "tags/TagID3v2.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Converters between our wide strings and TagLib strings, both going through UTF-8.
TagLib::String T(const WString& s) { return TagLib::String(WideToUtf8(s), TagLib::String::UTF8); }
WString W(const TagLib::String& s) { return Utf8ToWide(s.to8Bit(true)); }

// Values set on one side and expected on the other. year and track are numbers because TagLib's
// year() and track() return them as numbers.
struct Fields {
  WString title, artist, album, comment, genre, lyrics, url, composer;
  unsigned year, track;
};

class ID3v2Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets the legacy code page so that text in encoding 0 maps to the same bytes on every
    // machine.
    SetLegacyCodePage(1252);
    WriteAll(path, test::MpegFrames(40));
  }
  void TearDown() override {
    SetLegacyCodePage(0);
    // The default text encoding belongs to TagLib's single frame factory. It is put back so that
    // UTF-16 or UTF-8 chosen in one case does not carry into later tests.
    TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::Latin1);
  }
  TempDir dir;
  // path is the native form for TagLib and the raw reads, and file is the form our tag classes
  // take. Both are built from dir, which is declared first.
  std::string path = dir.NativeFile("a.mp3");
  std::string file = dir.File("a.mp3");
};

// Text the encoding can carry: Latin letters for the legacy code page,
// Greek and CJK too for Unicode.
Fields FieldsFor(int encoding) {
  // Encodings 1 and 3 (UTF-16, UTF-8) carry any character. Encoding 0 is 8-bit, so it is given
  // only é.
  const WString extra = encoding == 0 ? WString(u" \u00E9") : WString(u" \u03A9\u4E2D");
  return {u"Title" + extra, u"Artist" + extra, u"Album" + extra, u"Comment" + extra, u"Jazz",
          u"Some words" + extra, u"http://example.com/x", u"Composer" + extra, 1999, 7};
}

TEST_F(ID3v2Interop, TagLibReadsEveryFieldWeWrite) {
  for (int version : {3, 4}) {
    // ID3v2 encodings 0, 1 and 3: Latin-1, UTF-16 with a byte-order mark, and UTF-8. Each runs in
    // both versions, and TagLib must read what we write either way.
    for (int encoding : {0, 1, 3}) {
      SCOPED_TRACE("2." + std::to_string(version) + " encoding " + std::to_string(encoding));
      WriteAll(path, test::MpegFrames(40));
      const Fields f = FieldsFor(encoding);
      auto tag = NewID3v2Tag();
      tag->SetVersion(version);
      tag->Encoding = encoding;
      tag->SetField(tfTitle, f.title);
      tag->SetField(tfArtist, f.artist);
      tag->SetField(tfAlbum, f.album);
      tag->SetField(tfYear, Utf8ToWide(std::to_string(f.year)));
      tag->SetField(tfComment, f.comment);
      tag->SetField(tfGenre, f.genre);
      // "7/12" holds track and total; TagLib's track() yields only the 7 that f.track expects.
      tag->SetField(tfTrack, u"7/12");
      tag->SetField(tfLyrics, f.lyrics);
      tag->SetField(tfURL, f.url);
      tag->SetField(tfComposer, f.composer);
      ASSERT_TRUE(tag->SaveToFile(file));

      TagLib::MPEG::File mf(path.c_str(), false);
      ASSERT_TRUE(mf.isValid());
      TagLib::ID3v2::Tag* t = mf.ID3v2Tag(false);
      ASSERT_NE(t, nullptr);
      // The version we set must be the one that is written.
      EXPECT_EQ(t->header()->majorVersion(), static_cast<unsigned>(version));
      EXPECT_EQ(W(t->title()), f.title);
      EXPECT_EQ(W(t->artist()), f.artist);
      EXPECT_EQ(W(t->album()), f.album);
      EXPECT_EQ(t->year(), f.year);
      EXPECT_EQ(W(t->comment()), f.comment);
      EXPECT_EQ(W(t->genre()), f.genre);
      EXPECT_EQ(t->track(), f.track);
      const auto& map = t->frameListMap();
      ASSERT_FALSE(map["USLT"].isEmpty());
      EXPECT_EQ(W(dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(map["USLT"].front())->text()), f.lyrics);
      ASSERT_FALSE(map["WXXX"].isEmpty());
      auto* url = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(map["WXXX"].front());
      EXPECT_EQ(W(url->url()), f.url);
      // We write the URL with an empty description.
      EXPECT_EQ(W(url->description()), u"");
      ASSERT_FALSE(map["TCOM"].isEmpty());
      EXPECT_EQ(W(map["TCOM"].front()->toString()), f.composer);
    }
  }
}

TEST_F(ID3v2Interop, WeReadEveryFieldTagLibWrites) {
  for (int version : {3, 4}) {
    for (int encoding : {0, 1, 3}) {
      SCOPED_TRACE("2." + std::to_string(version) + " encoding " + std::to_string(encoding));
      WriteAll(path, test::MpegFrames(40));
      const Fields f = FieldsFor(encoding);
      // Maps our encoding number to TagLib's string type, so both directions run the same three
      // cases.
      const TagLib::String::Type type = encoding == 0   ? TagLib::String::Latin1
                                        : encoding == 1 ? TagLib::String::UTF16
                                                        : TagLib::String::UTF8;
      // Frames that TagLib makes itself, as through setTitle, take this default; the frames built
      // below are given type directly.
      TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(type);
      {
        TagLib::MPEG::File mf(path.c_str(), false);
        TagLib::ID3v2::Tag* t = mf.ID3v2Tag(true);
        t->setTitle(T(f.title));
        t->setArtist(T(f.artist));
        t->setAlbum(T(f.album));
        t->setComment(T(f.comment));
        t->setGenre(T(f.genre));
        t->setYear(f.year);
        t->setTrack(f.track);
        auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(type);
        lyrics->setText(T(f.lyrics));
        lyrics->setLanguage("eng");
        t->addFrame(lyrics);
        auto* url = new TagLib::ID3v2::UserUrlLinkFrame(type);
        // The URL gets a description here; only the URL itself is expected in tfURL.
        url->setDescription(T(u"home"));
        url->setUrl(T(f.url));
        t->addFrame(url);
        // A described comment before ours, as players add them.
        auto* norm = new TagLib::ID3v2::CommentsFrame(type);
        norm->setDescription("iTunNORM");
        norm->setText(" 0000012A");
        // Drops the COMM frame that setComment made, so the described iTunNORM comment comes first
        // and ours second.
        t->removeFrames("COMM");
        t->addFrame(norm);
        auto* comment = new TagLib::ID3v2::CommentsFrame(type);
        comment->setLanguage("eng");
        comment->setText(T(f.comment));
        t->addFrame(comment);
        ASSERT_TRUE(mf.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                            version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4));
      }
      auto tag = NewID3v2Tag();
      ASSERT_TRUE(tag->ReadFromFile(file));
      ASSERT_TRUE(tag->Exists);
      // tfVersion reads as "V2.3" or "V2.4".
      EXPECT_EQ(tag->GetField(tfVersion), u"V2." + Utf8ToWide(std::to_string(version)));
      EXPECT_EQ(tag->GetField(tfTitle), f.title);
      EXPECT_EQ(tag->GetField(tfArtist), f.artist);
      EXPECT_EQ(tag->GetField(tfAlbum), f.album);
      EXPECT_EQ(tag->GetField(tfComment), f.comment);
      EXPECT_EQ(tag->GetField(tfGenre), f.genre);
      EXPECT_EQ(tag->GetField(tfYear), u"1999");
      // TagLib's setTrack writes just "7", so no total is read.
      EXPECT_EQ(tag->GetField(tfTrack), u"7");
      EXPECT_EQ(tag->GetField(tfLyrics), f.lyrics);
      EXPECT_EQ(tag->GetField(tfURL), f.url);
    }
  }
}

TEST_F(ID3v2Interop, PicturesSurviveOurSaveByteForByte) {
  // Bytes of every value, so that unsynchronisation and sizes matter.
  TagLib::ByteVector jpeg, png;
  // Steps through all byte values; i >> 8 shifts the cycle every 256 bytes. For example, i = 300
  // gives (2100 + 1) & 0xFF = 0x35.
  for (int i = 0; i < 20000; ++i) jpeg.append(static_cast<char>((i * 7 + (i >> 8)) & 0xFF));
  // Cycles from 0xFF down to 0xE0 every 32 bytes, so 0xFF is followed by 0xFE, a pair that
  // unsynchronisation has to escape.
  for (int i = 0; i < 3000; ++i) png.append(static_cast<char>(0xFF - (i & 0x1F)));
  for (int version : {3, 4}) {
    SCOPED_TRACE("2." + std::to_string(version));
    WriteAll(path, test::MpegFrames(40));
    {
      TagLib::MPEG::File mf(path.c_str(), false);
      TagLib::ID3v2::Tag* t = mf.ID3v2Tag(true);
      t->setTitle("Old");
      for (auto [data, mime, type] : {std::tuple{jpeg, "image/jpeg", TagLib::ID3v2::AttachedPictureFrame::FrontCover},
                                      std::tuple{png, "image/png", TagLib::ID3v2::AttachedPictureFrame::BackCover}}) {
        auto* pic = new TagLib::ID3v2::AttachedPictureFrame;
        pic->setPicture(data);
        pic->setMimeType(mime);
        pic->setType(type);
        pic->setDescription(mime);
        t->addFrame(pic);
      }
      // TagLib writes 2.4 here; our save then writes the version of the loop.
      ASSERT_TRUE(mf.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
    }
    // The ID3v2 tag is at the front, so the last bytes of the file, as many as the 40 frames take,
    // are the audio.
    const std::string audio = ReadAll(path).substr(ReadAll(path).size() - test::MpegFrames(40).size());
    auto tag = NewID3v2Tag();
    ASSERT_TRUE(tag->ReadFromFile(file));
    tag->SetVersion(version);
    // Encoding 1 makes our new title UTF-16, while the picture frames must still come out as
    // TagLib wrote their bytes.
    tag->Encoding = 1;
    tag->SetField(tfTitle, u"New");
    ASSERT_TRUE(tag->SaveToFile(file));
    // The audio after the tag is unchanged, whatever size the new tag has.
    EXPECT_EQ(ReadAll(path).substr(ReadAll(path).size() - audio.size()), audio);

    TagLib::MPEG::File mf(path.c_str(), false);
    TagLib::ID3v2::Tag* t = mf.ID3v2Tag(false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->header()->majorVersion(), static_cast<unsigned>(version));
    EXPECT_EQ(t->title(), "New");
    const auto& pics = t->frameListMap()["APIC"];
    // Both pictures are there in TagLib's order: front cover first, back cover second.
    ASSERT_EQ(pics.size(), 2u);
    auto* front = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pics.front());
    auto* back = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pics.back());
    EXPECT_TRUE(front->picture() == jpeg);
    EXPECT_EQ(front->mimeType(), "image/jpeg");
    EXPECT_EQ(front->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    EXPECT_TRUE(back->picture() == png);
    EXPECT_EQ(back->description(), "image/png");
    EXPECT_EQ(back->type(), TagLib::ID3v2::AttachedPictureFrame::BackCover);
  }
}

// Tags with duplicate frames, written as other programs leave them: after
// our set, TagLib and we read the new value, and so does a plain reader
// that takes the first frame. Text our code page lacks goes as UTF-16.
TEST_F(ID3v2Interop, ASetIsWhatEveryReaderThenShows) {
  // Builds a 2.3 frame: a four-letter id, the data length as four big-endian bytes, two zero flag
  // bytes, then the data. "\0First" gives length bytes 00 00 00 06.
  auto frame23 = [](const std::string& id, const std::string& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    return id + std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                            static_cast<char>(n), 0, 0} + data;
  };
  // Builds a 2.3 tag: "ID3", version 3, revision 0, no flags, and the body length as four syncsafe
  // bytes of seven bits each. A 200-byte body gives 00 00 01 48.
  auto tag23 = [](const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    return "ID3" + std::string{3, 0, 0, static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
                               static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)} + body;
  };
  using namespace std::string_literals;
  // Each text starts with encoding byte 0. The first comment has language eng, an empty
  // description and no text; the second has the text "real".
  WriteAll(path, tag23(frame23("TIT2", "\0First"s) + frame23("TIT2", "\0Second"s) +
                       frame23("COMM", "\0eng\0"s) + frame23("COMM", "\0eng\0real"s)) +
                     test::MpegFrames(40));
  auto tag = NewID3v2Tag();
  ASSERT_TRUE(tag->ReadFromFile(file));
  // Our reader takes the first title but the comment that has text.
  EXPECT_EQ(tag->GetField(tfTitle), u"First");
  EXPECT_EQ(tag->GetField(tfComment), u"real");
  tag->SetVersion(3);
  tag->Encoding = 0;
  tag->SetField(tfTitle, u"New \u4E2D");
  tag->SetField(tfComment, u"Note");
  ASSERT_TRUE(tag->SaveToFile(file));

  auto again = NewID3v2Tag();
  ASSERT_TRUE(again->ReadFromFile(file));
  EXPECT_EQ(again->GetField(tfTitle), u"New \u4E2D");
  EXPECT_EQ(again->GetField(tfComment), u"Note");
  TagLib::MPEG::File mpeg(path.c_str(), false);
  ASSERT_TRUE(mpeg.ID3v2Tag());
  EXPECT_EQ(W(mpeg.ID3v2Tag()->title()), u"New \u4E2D");
  EXPECT_EQ(W(mpeg.ID3v2Tag()->comment()), u"Note");
  // One frame of each is left, so the set removed the second TIT2 and COMM instead of rewriting
  // only the first.
  EXPECT_EQ(mpeg.ID3v2Tag()->frameListMap()["TIT2"].size(), 1u);
  EXPECT_EQ(mpeg.ID3v2Tag()->frameListMap()["COMM"].size(), 1u);
}

// A 2.2 tag as a widely used player writes it: its compilation flag and
// sort orders, comments under descriptions, text with terminators. Saved as
// 2.3 or 2.4 it says to TagLib what TagLib read in the 2.2 tag, but for the
// title that was set; a frame of no known meaning stays as a user text.
TEST_F(ID3v2Interop, FramesOf22KeepTheirMeaningInTheVersionWritten) {
  // Builds a 2.2 frame: a three-letter id and three big-endian length bytes, with no flags.
  // "\0Title\0" gives 00 00 07.
  auto frame22 = [](const std::string& id, const std::string& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    return id + std::string{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)} + data;
  };
  // UTF-16 little-endian after its byte-order mark. "Desc" becomes FF FE and then each letter
  // followed by a zero byte: 10 bytes in all.
  auto utf16 = [](const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  using namespace std::string_literals;
  // Each frame starts with an encoding byte and ends its text with a terminator. A COM frame holds
  // the encoding, a three-letter language, the description and its terminator, then the text. The
  // UTF-16 comment (encoding 1) uses two-byte terminators.
  const std::string body =
      frame22("TT2", "\0Title\0"s) + frame22("TP1", "\0Artist\0"s) + frame22("TCP", "\0" "1\0"s) +
      frame22("TST", "\0Sort Title\0"s) + frame22("TSA", "\0Sort Album\0"s) + frame22("TSP", "\0Sort Artist\0"s) +
      frame22("TS2", "\0Sort Album Artist\0"s) + frame22("TSC", "\0Sort Composer\0"s) +
      frame22("COM", "\0engiTunNORM\0 00000123 00000456\0"s) +
      frame22("COM", "\x01" "eng"s + utf16("Desc") + "\0\0"s + utf16("Described") + "\0\0"s) +
      frame22("COM", "\0eng\0My comment\0"s) + frame22("TQZ", "\0odd\0"s);
  // The size counts the 64 zero bytes of padding after the frames as part of the tag.
  const auto n = static_cast<std::uint32_t>(body.size() + 64);
  // "ID3", major version 2, revision 0, no flags, then the syncsafe size.
  const std::string original = "ID3\x02\0\0"s + std::string{static_cast<char>((n >> 21) & 0x7F),
                                                              static_cast<char>((n >> 14) & 0x7F),
                                                              static_cast<char>((n >> 7) & 0x7F),
                                                              static_cast<char>(n & 0x7F)} +
                               body + std::string(64, '\0') + test::MpegFrames(40);
  // TagLib's reading: each frame as its 2.4 identifier and text, sorted.
  auto frames = [&](bool* commentsSingle) {
    TagLib::MPEG::File mpeg(path.c_str(), false);
    std::vector<std::string> out;
    if (!mpeg.ID3v2Tag()) return out;
    for (const auto* f : mpeg.ID3v2Tag()->frameList()) {
      const std::string id(f->frameID().data(), f->frameID().size());
      // The unknown frame is left out both as TagLib reads it from 2.2 and as a user text after
      // our save; the properties check below covers it.
      if (id == "TQZ" || id == "TXXX") continue;
      const std::string text = f->toString().to8Bit(true);
      if (const auto* c = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(f)) {
        // The text holds no terminator that reads as a second, empty value.
        if (commentsSingle && c->text().find(TagLib::String(std::wstring(1, L'\0'))) != -1) *commentsSingle = false;
        out.push_back(id + " " + c->description().to8Bit(true) + "=" + text);
      } else {
        out.push_back(id + "=" + text);
      }
    }
    for (const auto& [key, values] : mpeg.ID3v2Tag()->properties())
      if (key.startsWith("COMMENT") && values.size() != 1 && commentsSingle) *commentsSingle = false;
    // Sorted, so the comparison ignores the order in which frames are written.
    std::sort(out.begin(), out.end());
    return out;
  };
  WriteAll(path, original);
  // TagLib's reading of the 2.2 tag is the reference; nullptr skips the comment checks.
  std::vector<std::string> expected = frames(nullptr);
  // Eleven frames: eight text frames and three comments, with TQZ skipped.
  ASSERT_EQ(expected.size(), 11u);
  for (std::string& f : expected)
    if (f == "TIT2=Title") f = "TIT2=New";
  // Sorted again, since "TIT2=New" need not sort where "TIT2=Title" did.
  std::sort(expected.begin(), expected.end());

  for (int version : {3, 4}) {
    for (int encoding : {0, 1, 3}) {
      SCOPED_TRACE("2." + std::to_string(version) + " encoding " + std::to_string(encoding));
      WriteAll(path, original);
      auto tag = NewID3v2Tag();
      ASSERT_TRUE(tag->ReadFromFile(file));
      // As a save of the record sets them: every field, the title new.
      WString fields[7];
      // The field indices used here, tfTitle and tfComment, fall within the seven slots read back.
      for (std::uint8_t f = 0; f < 7; ++f) fields[f] = tag->GetField(f);
      // Of the three comments, only the one without a description is the comment field.
      EXPECT_EQ(fields[tfComment], u"My comment");
      fields[tfTitle] = u"New";
      tag->SetVersion(version);
      tag->Encoding = encoding;
      for (std::uint8_t f = 0; f < 7; ++f) tag->SetField(f, fields[f]);
      // On failure, prints the platform's last error text.
      ASSERT_TRUE(tag->SaveToFile(file)) << WideToUtf8(LastErrorText());

      bool commentsSingle = true;
      EXPECT_EQ(frames(&commentsSingle), expected);
      EXPECT_TRUE(commentsSingle);
      TagLib::MPEG::File mpeg(path.c_str(), false);
      ASSERT_TRUE(mpeg.ID3v2Tag());
      EXPECT_EQ(mpeg.ID3v2Tag()->header()->majorVersion(), static_cast<unsigned>(version));
      const TagLib::PropertyMap props = mpeg.ID3v2Tag()->properties();
      // The 2.2 compilation frame TCP must reach TagLib as COMPILATION, and TS2 as
      // ALBUMARTISTSORT.
      EXPECT_EQ(props["COMPILATION"].toString("|").to8Bit(true), "1");
      EXPECT_EQ(props["ALBUMARTISTSORT"].toString("|").to8Bit(true), "Sort Album Artist");
      EXPECT_EQ(props["TQZ"].toString("|").to8Bit(true), "odd");
      auto again = NewID3v2Tag();
      ASSERT_TRUE(again->ReadFromFile(file));
      // In the version written, our reader still picks the comment without a description among the
      // three.
      EXPECT_EQ(again->GetField(tfComment), u"My comment");
    }
  }
}

}  // namespace
}  // namespace quenlar
