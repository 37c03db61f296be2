#pragma once
// Files of each tag kind for the robustness tests, built byte by byte like
// the unit tests' fixtures, so every test starts from a known original.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "TestSupport.h"
#include "tags/TagID3v2.h"

namespace quenlar::test {

inline std::string SyncsafeBytes(std::uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F), static_cast<char>((v >> 7) & 0x7F),
          static_cast<char>(v & 0x7F)};
}
inline std::string BigEndian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string LittleEndian(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A 2.3 tag with a title frame and `padding` zero bytes.
inline std::string Id3v2Tag(std::string_view title, std::size_t padding) {
  std::string frame = "TIT2" + BigEndian(static_cast<std::uint32_t>(title.size() + 1)) + std::string(2, '\0') +
                      std::string(1, '\0') + std::string(title);
  return "ID3" + std::string("\x03\x00\x00", 3) + SyncsafeBytes(static_cast<std::uint32_t>(frame.size() + padding)) +
         frame + std::string(padding, '\0');
}

inline std::string Id3v1Tag(std::string_view title) {
  std::string tag(128, '\0');
  std::memcpy(tag.data(), "TAG", 3);
  std::memcpy(tag.data() + 3, title.data(), std::min<std::size_t>(title.size(), 30));
  tag[127] = 17;
  return tag;
}

inline std::string Lyrics3Block(std::string_view title) {
  char size[8];
  std::snprintf(size, sizeof size, "%05zu", title.size());
  std::string body = "LYRICSBEGININD0000200ETT" + std::string(size) + std::string(title);
  std::snprintf(size, sizeof size, "%06zu", body.size());
  return body + size + "LYRICS200";
}

inline std::string ApeItem(std::string_view key, std::string_view value) {
  return LittleEndian(static_cast<std::uint32_t>(value.size())) + LittleEndian(0) + std::string(key) + '\0' +
         std::string(value);
}

// A version 2000 tag with header and footer around `items`.
inline std::string ApeTag(const std::string& items, std::uint32_t count) {
  const auto size = static_cast<std::uint32_t>(items.size() + 32);
  auto block = [&](std::uint32_t flags) {
    return "APETAGEX" + LittleEndian(2000) + LittleEndian(size) + LittleEndian(count) + LittleEndian(flags) +
           std::string(8, '\0');
  };
  return block(0xA0000000u) + items + block(0x80000000u);
}

template <typename Tag>
bool SetTitle(std::unique_ptr<Tag> tag, const std::string& path, const WString& title) {
  if (!tag->ReadFromFile(path)) return false;
  tag->SetField(tfTitle, title);
  return tag->SaveToFile(path);
}

// A title saved in an ID3v2.3 tag of Latin-1 text.
inline bool SetId3v2Title(const std::string& path, const WString& title) {
  auto tag = NewID3v2Tag();
  if (!tag->ReadFromFile(path)) return false;
  tag->SetVersion(3);
  tag->Encoding = 0;
  tag->SetField(tfTitle, title);
  return tag->SaveToFile(path);
}

}  // namespace quenlar::test
