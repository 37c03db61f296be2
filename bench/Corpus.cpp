/*
 * Builds each benchmark file's bytes by joining helper outputs: a run of identical 417-byte
 * frames, with an ID3v2 tag in front and/or APE, Lyrics3 and ID3v1 blocks behind, as the chosen
 * set decides. Every helper takes the file number `i`, so titles, artists, albums and tracks
 * differ from file to file.
 */
#include "Corpus.h"

#include <cstdint>
#include <cstring>

namespace quenlar::bench {

namespace {

// Each copy is 417 bytes: four fixed bytes, then zeros. For example, a count of 20 gives 8340
// bytes, all reserved up front.
std::string Frames(int count) {
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x44';
  std::string out;
  out.reserve(static_cast<std::size_t>(count) * frame.size());
  for (int i = 0; i < count; ++i) out += frame;
  return out;
}

std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Keeps 7 bits per byte, so no output byte has its top bit set. For example, 200 gives 00 00 01
// 48. Bits from 2^28 up are dropped.
std::string Syncsafe32(std::uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
          static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// Builds a frame as id, then the size of `data` alone, then two zero bytes, then `data`. Version 4
// writes the size syncsafe; other versions write it big-endian.
std::string Id3v2Frame(int version, const std::string& id, const std::string& data) {
  std::uint32_t n = static_cast<std::uint32_t>(data.size());
  return id + (version == 4 ? Syncsafe32(n) : BigEndian32(n)) + std::string(2, '\0') + data;
}


std::string Id3v2(int version, int i, std::size_t padding) {
  const std::string n = std::to_string(i);
  std::string body;
  const char enc = version == 4 ? '\x03' : '\x00';
  auto text = [&](const std::string& s) { return std::string(1, enc) + s; };
  body += Id3v2Frame(version, "TIT2", text("Title number " + n));
  body += Id3v2Frame(version, "TPE1", text("Artist " + std::to_string(i % 97)));
  body += Id3v2Frame(version, "TALB", text("Album " + std::to_string(i % 31)));
  body += Id3v2Frame(version, "TRCK", text(std::to_string(i % 20 + 1)));
  body += Id3v2Frame(version, version == 4 ? "TDRC" : "TYER", text("2001"));
  body += Id3v2Frame(version, "TCON", text("Rock"));
  body += Id3v2Frame(version, "COMM", std::string(1, enc) + "eng" + std::string(1, '\0') + "Comment " + n);
  // The zero padding is counted in the header's size, so readers see it as part of the tag.
  body += std::string(padding, '\0');
  // The 10-byte header is "ID3", the version, two zero bytes and the syncsafe body size. That size
  // leaves out the header itself.
  return std::string("ID3") + static_cast<char>(version) + '\0' + '\0' +
         Syncsafe32(static_cast<std::uint32_t>(body.size())) + body;
}

// Fixed offsets in 128 zero bytes: the title at 3, the artist at 33, the year at 93, the track at
// 126.
std::string Id3v1(int i) {
  std::string tag(128, '\0');
  std::memcpy(tag.data(), "TAG", 3);
  std::string title = "Title number " + std::to_string(i);
  std::memcpy(tag.data() + 3, title.data(), title.size());
  std::memcpy(tag.data() + 33, "Artist", 6);
  std::memcpy(tag.data() + 93, "2001", 4);
  tag[126] = static_cast<char>(i % 20 + 1);
  tag[127] = 17;
  return tag;
}

std::string LittleEndian32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

std::string ApeTag(int i) {
  const std::string n = std::to_string(i);
  const std::pair<std::string, std::string> items[] = {
      {"Title", "Title number " + n}, {"Artist", "Artist " + std::to_string(i % 97)},
      {"Album", "Album " + std::to_string(i % 31)}, {"Track", std::to_string(i % 20 + 1)},
      {"Year", "2001"}, {"Genre", "Rock"}, {"Comment", "Comment " + n}};
  std::string body;
  for (const auto& [key, value] : items)
    body += LittleEndian32(static_cast<std::uint32_t>(value.size())) + LittleEndian32(0) + key + '\0' + value;
  // The size counts the items plus one 32-byte block, not both blocks. For example, 200 bytes of
  // items give 232.
  const std::uint32_t size = static_cast<std::uint32_t>(body.size() + 32);
  auto block = [&](std::uint32_t flags) {
    return "APETAGEX" + LittleEndian32(2000) + LittleEndian32(size) + LittleEndian32(7) + LittleEndian32(flags) +
           std::string(8, '\0');
  };
  // The two blocks differ only in their flags. Both set bit 31, and the first also sets bit 29.
  // floor.cpp tests that byte in the footer to learn whether a header lies before the items.
  return block(0xA0000000u) + body + block(0x80000000u);
}

// Both sizes are zero-padded decimal. For example, i = 7 gives a 16-character field, so "00016",
// and a 45-byte body, so "000045". floor.cpp reads those six digits 15 bytes before the ID3v1 tag.
std::string Lyrics3(int i) {
  std::string field = "Lyrics of song " + std::to_string(i);
  char size[6];
  std::snprintf(size, sizeof size, "%05zu", field.size());
  std::string body = std::string("LYRICSBEGIN") + "IND0000210" + "LYR" + size + field;
  char total[8];
  std::snprintf(total, sizeof total, "%06zu", body.size());
  return body + total + "LYRICS200";
}

}  // namespace

std::string MakeCorpusFile(CorpusSet set, int i) {
  switch (set) {
    case CorpusSet::ID3v23: return Id3v2(3, i, 1024) + Frames(20) + Id3v1(i);
    case CorpusSet::ID3v24: return Id3v2(4, i, 1024) + Frames(20);
    case CorpusSet::APE: return Frames(20) + ApeTag(i) + Lyrics3(i) + Id3v1(i);
    // No padding here. 5*1024*1024/417 = 12572 frames, about 5 MiB; Big's 251457 frames make about
    // 100 MiB.
    case CorpusSet::Rewrite: return Id3v2(3, i, 0) + Frames(5 * 1024 * 1024 / 417);
    case CorpusSet::Big: return Id3v2(3, i, 0) + Frames(100 * 1024 * 1024 / 417);
  }
  // Reached only for a value outside the enumerators, giving an empty file.
  return {};
}

// On an unknown name `set` is left untouched and false is returned.
bool ParseCorpusSet(const std::string& name, CorpusSet& set) {
  if (name == "id3v23") set = CorpusSet::ID3v23;
  else if (name == "id3v24") set = CorpusSet::ID3v24;
  else if (name == "ape") set = CorpusSet::APE;
  else if (name == "rewrite") set = CorpusSet::Rewrite;
  else if (name == "big") set = CorpusSet::Big;
  else return false;
  return true;
}

}  // namespace quenlar::bench
