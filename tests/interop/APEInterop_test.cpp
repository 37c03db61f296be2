// TagLib as a second opinion on the APE tags we write, and on keeping what
// TagLib wrote, in MPEG files (with an ID3v1 tag after the APE tag) and in
// Monkey's Audio files.
#include <gtest/gtest.h>
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfile.h>

#include <functional>
#include <memory>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "tags/TagAPE.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Builds a TagLib string from UTF-8 bytes, so the non-ASCII literals in this file reach TagLib as
// the characters they spell. FromTagLib goes the other way, with to8Bit(true) asking for UTF-8
// rather than Latin-1.
TagLib::String U8(std::string_view s) { return TagLib::String(std::string(s), TagLib::String::UTF8); }
std::string FromTagLib(const TagLib::String& s) { return s.to8Bit(true); }

// Builds a 128-byte ID3v1 tag: "TAG" at offset 0, the title from offset 3, and every other byte
// zero except the last, which is the genre byte. The title must fit the 30-byte title field; "v1
// title" takes 8 bytes.
std::string ID3v1(std::string_view title) {
  std::string tag(128, '\0');
  tag.replace(0, 3, "TAG");
  tag.replace(3, title.size(), title);
  tag[127] = '\xFF';
  return tag;
}

// The two kinds of file TagLib reads APE tags from, each opened through the
// TagLib class for it.
struct Kind {
  const char* name;
  const char* fileName;
  // audio is what the file starts with and must still start with after each save. trailer is what
  // it must end with after each save, and is empty when nothing follows the APE tag.
  std::string audio;
  std::string trailer;
  // open passes false so TagLib reads no audio properties. apeTag's bool asks TagLib to create the
  // tag when the file has none; with false it gives null for a file without one.
  std::function<std::unique_ptr<TagLib::File>(const char*)> open;
  std::function<TagLib::APE::Tag*(TagLib::File&, bool)> apeTag;
  std::function<bool(TagLib::File&)> save;
};

std::vector<Kind> Kinds() {
  return {
      {"MPEG", "song.mp3", test::MpegFrames(30), ID3v1("v1 title"),
       [](const char* path) { return std::make_unique<TagLib::MPEG::File>(path, false); },
       [](TagLib::File& f, bool create) { return static_cast<TagLib::MPEG::File&>(f).APETag(create); },
       [](TagLib::File& f) {
         // Writes the APE tag only. StripNone keeps the ID3v1 tag of the trailer where it is,
         // which the comparisons of the raw bytes later rely on.
         return static_cast<TagLib::MPEG::File&>(f).save(TagLib::MPEG::File::APE, TagLib::File::StripNone,
                                                        TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
       }},
      // A Monkey's Audio signature and filler: TagLib finds the tag at the
      // end without decoding audio properties.
      {"Monkey's Audio", "song.ape", "MAC " + std::string(6000, '\x5A'), "",
       [](const char* path) { return std::make_unique<TagLib::APE::File>(path, false); },
       [](TagLib::File& f, bool create) { return static_cast<TagLib::APE::File&>(f).APETag(create); },
       [](TagLib::File& f) { return f.save(); }},
  };
}

TEST(APEInterop, EveryFieldWeWriteTagLibReads) {
  for (const Kind& kind : Kinds()) {
    TempDir dir;
    const std::string path = dir.NativeFile(kind.fileName);
    // Each kind starts from a file with no APE tag: the audio, then the trailer.
    WriteAll(path, kind.audio + kind.trailer);
    auto tag = NewAPETag();
    ASSERT_TRUE(tag->ReadFromFile(dir.File(kind.fileName))) << kind.name;
    const std::pair<std::uint8_t, const char*> values[] = {
        {tfTitle, "Les Élans — 春"}, {tfArtist, "Björk"}, {tfAlbum, "Homogenic"}, {tfTrack, "7"},
        {tfYear, "1997"},           {tfGenre, "Electronic"}, {tfComment, "Ünïcödé comment"},
        {tfCopyright, "(c) 1997 One Little Indian"}};
    // Each UTF-8 literal is widened, as our fields hold wide text; TagLib must then read back the
    // same characters.
    for (auto [index, text] : values) tag->SetField(index, Utf8ToWide(text));
    ASSERT_TRUE(tag->SaveToFile(dir.File(kind.fileName))) << kind.name;

    auto file = kind.open(path.c_str());
    ASSERT_TRUE(file->isValid()) << kind.name;
    TagLib::APE::Tag* ape = kind.apeTag(*file, false);
    ASSERT_NE(ape, nullptr) << kind.name;
    EXPECT_EQ(FromTagLib(ape->title()), "Les Élans — 春") << kind.name;
    EXPECT_EQ(FromTagLib(ape->artist()), "Björk") << kind.name;
    EXPECT_EQ(FromTagLib(ape->album()), "Homogenic") << kind.name;
    EXPECT_EQ(ape->track(), 7u) << kind.name;
    EXPECT_EQ(ape->year(), 1997u) << kind.name;
    EXPECT_EQ(FromTagLib(ape->genre()), "Electronic") << kind.name;
    EXPECT_EQ(FromTagLib(ape->comment()), "Ünïcödé comment") << kind.name;
    EXPECT_EQ(FromTagLib(ape->itemListMap()["COPYRIGHT"].toString()), "(c) 1997 One Little Indian") << kind.name;
    // One value, exactly the text: no zero byte that reads as a second one.
    EXPECT_EQ(ape->itemListMap()["TITLE"].values().size(), 1u) << kind.name;
    EXPECT_EQ(ape->itemListMap()["TITLE"].values().front(), U8("Les Élans — 春")) << kind.name;
    // Only the MPEG kind has a non-empty trailer, so the cast is to the type that kind.open made
    // for it.
    if (!kind.trailer.empty()) {
      EXPECT_TRUE(static_cast<TagLib::MPEG::File&>(*file).hasID3v1Tag()) << kind.name;
    }
    // Closes TagLib's file before the raw bytes are read back.
    file.reset();
    // The trailer is still the end of the file, byte for byte.
    const std::string bytes = ReadAll(path);
    // For the Monkey's Audio kind the trailer is empty, so this compares two empty strings; there
    // the audio prefix below carries the check.
    EXPECT_EQ(bytes.substr(bytes.size() - kind.trailer.size()), kind.trailer) << kind.name;
    EXPECT_EQ(bytes.substr(0, kind.audio.size()), kind.audio) << kind.name;
  }
}

TEST(APEInterop, ATagLibTagWithABinaryItemSurvivesOurSave) {
  // A PNG signature, 3000 zero bytes that would cut a value read as text, and IEND: 3012 bytes
  // that must come back unchanged.
  const std::string picture = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(3000, '\x00') + "IEND";
  // A 1024-byte comment, much longer than the other values, that our reader must take whole.
  const std::string comment(1024, 'q');
  for (const Kind& kind : Kinds()) {
    TempDir dir;
    const std::string path = dir.NativeFile(kind.fileName);
    WriteAll(path, kind.audio + kind.trailer);
    {
      // The scope destroys TagLib's file, closing it, before our code opens the same path.
      auto file = kind.open(path.c_str());
      TagLib::APE::Tag* ape = kind.apeTag(*file, true);
      ape->setTitle(U8("Title by TagLib"));
      ape->setArtist(U8("Artist by TagLib"));
      ape->setComment(U8(comment));
      // The third argument makes this a binary item, so TagLib stores the bytes as they are, zeros
      // included.
      TagLib::APE::Item cover(U8("Cover Art (Front)"),
                              TagLib::ByteVector(picture.data(), static_cast<unsigned>(picture.size())), true);
      ape->setItem(U8("Cover Art (Front)"), cover);
      // Adds an item outside our field set; it must pass through our save untouched.
      ape->addValue(U8("Mood"), U8("calm"));
      ASSERT_TRUE(kind.save(*file)) << kind.name;
    }

    auto tag = NewAPETag();
    ASSERT_TRUE(tag->ReadFromFile(dir.File(kind.fileName))) << kind.name;
    ASSERT_TRUE(tag->Exists) << kind.name;
    EXPECT_EQ(tag->GetField(tfTitle), u"Title by TagLib") << kind.name;
    EXPECT_EQ(tag->GetField(tfComment), Utf8ToWide(comment)) << kind.name;
    // Only the artist changes; everything else TagLib wrote has to survive our save.
    tag->SetField(tfArtist, u"Artist by Quenlar");
    ASSERT_TRUE(tag->SaveToFile(dir.File(kind.fileName))) << kind.name;

    {
      auto file = kind.open(path.c_str());
      TagLib::APE::Tag* ape = kind.apeTag(*file, false);
      ASSERT_NE(ape, nullptr) << kind.name;
      EXPECT_EQ(FromTagLib(ape->title()), "Title by TagLib") << kind.name;
      EXPECT_EQ(FromTagLib(ape->artist()), "Artist by Quenlar") << kind.name;
      EXPECT_EQ(FromTagLib(ape->comment()), comment) << kind.name;
      // TagLib keys its item map in upper case, so "Mood" and "Cover Art (Front)" are looked up as
      // MOOD and COVER ART (FRONT).
      EXPECT_EQ(FromTagLib(ape->itemListMap()["MOOD"].toString()), "calm") << kind.name;
      const TagLib::APE::Item& cover = ape->itemListMap()["COVER ART (FRONT)"];
      EXPECT_EQ(cover.type(), TagLib::APE::Item::Binary) << kind.name;
      const TagLib::ByteVector data = cover.binaryData();
      EXPECT_EQ(std::string(data.data(), data.size()), picture) << kind.name;
    }

    // TagLib writes a header; our removal takes it with the rest.
    {
      auto file = kind.open(path.c_str());
      // A TagLib save here leaves a tag with a header as well as a footer.
      kind.apeTag(*file, false)->setTitle(U8("again"));
      ASSERT_TRUE(kind.save(*file)) << kind.name;
    }
    ASSERT_TRUE(NewAPETag()->RemoveFromFile(dir.File(kind.fileName))) << kind.name;
    // After removal the file is exactly what the loop started from: the audio, then for MPEG the
    // ID3v1 trailer.
    EXPECT_EQ(ReadAll(path), kind.audio + kind.trailer) << kind.name;
  }
}

}  // namespace
}  // namespace quenlar
