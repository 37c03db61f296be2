// make-seeds FOLDER: writes the seed corpus of every fuzz target into
// FOLDER/<target>/, built from the same fixtures the tests use (the ID3v2
// frame builders, the MPEG frames of the test support, the benchmark corpus)
// and the language files the program ships.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "TagID3v2Fixtures.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "settings/MemIniFile.h"

namespace fs = std::filesystem;
using namespace quenlar;
using namespace quenlar::test;

namespace {

// Creates the folder first, so each seed target's folder appears on its first file.
void Put(const fs::path& dir, const std::string& name, std::string_view bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian: 0x12345678 gives the bytes 78 56 34 12.
std::string LE32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
// Value size, flags, key, a zero byte, then the value: ApeItem("Title", "A") is 4 + 4 + 5 + 1 + 1
// = 15 bytes.
std::string ApeItem(std::string_view key, std::string_view value, std::uint32_t flags = 0) {
  return LE32(static_cast<std::uint32_t>(value.size())) + LE32(flags) + std::string(key) + '\0' + std::string(value);
}
// The size field counts the items plus the 32-byte footer but not the header: one 15-byte item
// gives 47.
std::string ApeTag(const std::vector<std::string>& items, std::uint32_t version, bool header) {
  std::string body;
  for (const auto& item : items) body += item;
  const auto size = static_cast<std::uint32_t>(body.size() + 32);
  auto block = [&](std::uint32_t flags) {
    return "APETAGEX" + LE32(version) + LE32(size) + LE32(static_cast<std::uint32_t>(items.size())) + LE32(flags) +
           std::string(8, '\0');
  };
  // With a header, the header's flags are 0xA0000000 and the footer's 0x80000000; without one the
  // footer's flags are 0.
  return (header ? block(0xA0000000u) : "") + body + block(header ? 0x80000000u : 0);
}
// A 128-byte tag: "TAG", the title from byte 3, a zero at byte 125 so that byte 126 holds the
// track, and genre 17 in the last byte; titles must fit in 30 bytes.
std::string Id3v1(std::string_view title, unsigned char track) {
  std::string tag(128, '\0');
  tag.replace(0, 3, "TAG");
  tag.replace(3, title.size(), title);
  tag[126] = static_cast<char>(track);
  tag[127] = 17;
  return tag;
}
// The six-digit size counts the body including "LYRICSBEGIN": ten field bytes give a body of 21
// and the size "000021".
std::string Lyrics3(std::string_view fields) {
  std::string body = "LYRICSBEGIN" + std::string(fields);
  char size[8];
  std::snprintf(size, sizeof size, "%06zu", body.size());
  return body + size + "LYRICS200";
}
// Little-endian units without a byte-order mark; a character outside the BMP goes out as its two
// surrogate units.
std::string Utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-seeds FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];
  // The same audio bytes surround every tag, so readers must find tags on both sides of them.
  const std::string audio = MpegFrames(2);

  // Files for the tag readers; each kind sees every file, since a reader
  // must also cope with the other kinds' tags.
  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back("empty", "");
  files.emplace_back("audio", audio);
  files.emplace_back("v22", Tag(2, Frame22("TT2", Text(0, "Title")) + Frame22("TP1", Text(1, Lit("\xFF\xFE" "A\0"))), 0, 16) + audio);
  files.emplace_back("v23", Tag(3, Frame23("TIT2", Text(0, "Title")) + Frame23("COMM", Text(0, Lit("eng\0Comment"))) +
                                       Frame23("TCON", Text(0, "(17)")), 0, 64) + audio);
  files.emplace_back("v23-compressed", Tag(3, Frame23("TIT2", BE32(6) + Compress(Lit("\0Title")), 0x0080)) + audio);
  files.emplace_back("v24", Tag(4, Frame24("TIT2", Text(3, "T\xC3\xADtulo")) + Frame24("TDRC", Text(3, "2001")), 0, 32) + audio);
  files.emplace_back("v24-unsync", Tag(4, Frame24("TIT2", Text(0, "A\xFF\x00" "B"), 0x0002), 0x80) + audio);
  files.emplace_back("v23-exthdr", Tag(3, BE32(6) + std::string(6, '\0') + Frame23("TALB", Text(0, "Album")), 0x40) + audio);
  files.emplace_back("v24-exthdr-flag-only", Tag(4, Frame24("TALB", Text(0, "Album")) + Frame24("PRIV", Lit("o\0x")), 0x40, 8) + audio);
  files.emplace_back("two-tags", Tag(4, Frame24("TIT2", Text(0, "New"))) + Tag(3, Frame23("TALB", Text(0, "Old")), 0, 8) + audio);
  files.emplace_back("v24-footer-flag-no-footer", Tag(4, Frame24("TIT2", Text(0, "T")), 0x10) + audio);
  files.emplace_back("v22-player-frames", Tag(2, Frame22("TCP", Text(0, "1")) + Frame22("TST", Text(0, "S")) +
                                                     Frame22("TQZ", Text(0, "odd"))) + audio);
  files.emplace_back("id3v1", audio + Id3v1("Title", 3));
  files.emplace_back("lyrics3", audio + Lyrics3("IND0000210EAR00005SmithLYR00005a\r\nbETT00003Abc") + Id3v1("T", 0));
  // Found by fuzzing: a save that changed nothing dropped a block whose
  // field size was no number; and a block whose first field is unknown.
  files.emplace_back("lyrics3-size-not-a-number", audio + Lyrics3("IND0000200EAR00005SmithETTabcdeTitle that cannot be walked") + Id3v1("T", 0));
  files.emplace_back("lyrics3-unknown-first", audio + Lyrics3("XYZ00002abEAR00005Smith") + Id3v1("T", 0));
  files.emplace_back("ape2", audio + ApeTag({ApeItem("Title", "A"), ApeItem("Artist", "B"), ApeItem("Cover", "\xFF\xD8", 2)}, 2000, true));
  files.emplace_back("ape1", audio + ApeTag({ApeItem("Title", "\xC4pfel"), ApeItem("Track", "7/12")}, 1000, false) + Id3v1("x", 1));
  files.emplace_back("ape-lyrics", audio + ApeTag({ApeItem("Album", "C")}, 2000, false) + Lyrics3("IND0000200ETT00001T") + Id3v1("y", 0));
  files.emplace_back("ape-after-id3v1", audio + Id3v1("z", 2) + ApeTag({ApeItem("Year", "1999")}, 2000, false));
  // Each corpus file is cut to its first 4096 and last 1024 bytes, keeping the tags at both ends
  // while the seed stays small.
  for (bench::CorpusSet set : {bench::CorpusSet::ID3v23, bench::CorpusSet::ID3v24, bench::CorpusSet::APE}) {
    std::string bytes = bench::MakeCorpusFile(set, 7);
    files.emplace_back("corpus" + std::to_string(static_cast<int>(set)), bytes.substr(0, 4096) + bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 1024)));
  }
  // Every file goes to the read and round-trip folders of each of the three kinds.
  for (const char* kind : {"id3v1", "id3v2", "ape"}) {
    int n = 0;
    for (const auto& [name, bytes] : files) {
      Put(root / (std::string("read_") + kind), name, bytes);
      // Control bytes for the round trip: version, encoding, fields, values.
      const char control[4] = {static_cast<char>(n), static_cast<char>(0x5B + n), static_cast<char>(n * 37), static_cast<char>(n)};
      Put(root / (std::string("roundtrip_") + kind), name, std::string(control, 4) + bytes);
      ++n;
    }
  }

  // The same legacy code page the import, macro and tag targets set in their initialisation, in
  // place before any text is rendered.
  SetLegacyCodePage(1252);
  std::vector<TIniSection> sections = {{u"Options", {u"Language=German", u"Width=0x200", u"Folder=/home/\u00e4"}},
                                       {u"Favorites", {u"/music=1", u"/Music=2"}}};
  Put(root / "ini", "options", RenderIni(sections));
  // The same text with its first two rendered bytes dropped, so the decoder must cope without
  // them.
  Put(root / "ini", "no-bom", RenderIni(sections).substr(2));
  // A UTF-16 mark followed by a lone carriage return and zero bytes inside and after the lines.
  Put(root / "ini", "odd", "\xFF\xFE[A]\r\0x=1\n\0\0");

  // QUENLAR_SOURCE_DIR is fixed at build time; every shipped language file becomes a seed under
  // its own name.
  for (const auto& entry : fs::directory_iterator(QUENLAR_SOURCE_DIR "/resources/lang")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Put(root / "language", entry.path().filename().string(), bytes);
  }
  // A UTF-16 language file with a numbered tab section and a Custom section whose value holds a
  // tab.
  Put(root / "language", "utf16", "\xFF\xFE" + Utf16(u"[frmMain]\r\nlblPath=Pfad\r\n[frmMain.tab.2]\r\n0=Eins\r\n[Custom]\r\nx=y\t^S\r\n"));

  int m = 0;
  // Each seed is one digits byte, the macro in UTF-16, two zero bytes (the zero unit the macro
  // target splits at), then the text.
  for (auto [macro, text] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"/n - /t", u"01 - Song.mp3"}, {u"/a - /t./?", u"Band - Song.mp3"}, {u"(/n) /t", u"(01) Song.mp3"},
           {u"/n|/t|/a|/b", u"a|b|c"}, {u"/n//t", u"01/Song"}, {u"/g/y/c", u"Rock1999x"}}) {
    // The first byte is m + 2, so the target's digits, (m + 2) % 12, run from 2 to 7 over these
    // six seeds.
    Put(root / "macro", "m" + std::to_string(m), std::string(1, static_cast<char>(m + 2)) + Utf16(macro) + std::string(2, '\0') + Utf16(text));
    ++m;
  }

  // Import seeds cover a UTF-16 mark, a UTF-8 mark with bare LF and CR endings, 1252 bytes without
  // a mark, and UTF-16 without a mark.
  Put(root / "import", "utf16", "\xFF\xFE" + Utf16(u"Title 1\r\nTitle 2\r\n\u4e2d\r\n"));
  Put(root / "import", "utf8", "\xEF\xBB\xBFTitel \xC3\xA4\nZwei\rDrei");
  Put(root / "import", "ansi", "Caf\xE9\r\nna\xEFve");
  Put(root / "import", "nobom16", Utf16(u"a\nb"));
  return 0;
}
