#pragma once
// Small images as real files begin (the headers every reader checks), with
// filler bytes that make each one distinct, and the ID3v2 and APE bytes of
// tags that hold them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenlar::test {

// A JPEG whose frame is `width` x `height`, `size` bytes long in all.
inline std::string SampleJpeg(std::uint16_t width, std::uint16_t height, std::size_t size = 200, char fill = 'j') {
  std::string s("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  s += std::string("\xFF\xC0\x00\x11\x08", 5);
  s += static_cast<char>(height >> 8);
  s += static_cast<char>(height);
  s += static_cast<char>(width >> 8);
  s += static_cast<char>(width);
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  if (s.size() + 2 < size) s.append(size - s.size() - 2, fill);
  return s + std::string("\xFF\xD9", 2);
}

inline std::string SamplePng(std::uint32_t width, std::uint32_t height, std::size_t size = 120, char fill = 'p') {
  auto be = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  std::string s("\x89PNG\r\n\x1A\n", 8);
  s += be(13) + "IHDR" + be(width) + be(height) + std::string("\x08\x06\x00\x00\x00", 5) + be(0);
  if (s.size() < size) s.append(size - s.size(), fill);
  return s;
}

// APIC frame data: encoding 0 or 1 (UTF-16 with mark) for the description.
inline std::string ApicData(std::string_view mime, int type, std::string_view description, const std::string& data,
                            int encoding = 0) {
  std::string s(1, static_cast<char>(encoding));
  s += std::string(mime) + '\0' + static_cast<char>(type);
  if (encoding == 1) {
    s += "\xFF\xFE";
    for (char c : description) s += std::string{c, '\0'};
    s += std::string(2, '\0');
  } else {
    s += std::string(description) + '\0';
  }
  return s + data;
}

// A 2.3 or 2.4 frame (sizes below 2^28).
inline std::string PictureFrame(int version, std::string_view id, const std::string& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  std::string size = version == 4 ? std::string{static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
                                                static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)}
                                  : std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                                static_cast<char>(n >> 8), static_cast<char>(n)};
  return std::string(id) + size + std::string(2, '\0') + data;
}
// An ID3v2 tag of `frames` and `padding` zero bytes.
inline std::string PictureTag(int version, const std::string& frames, std::size_t padding = 0) {
  const auto n = static_cast<std::uint32_t>(frames.size() + padding);
  std::string tag = "ID3";
  tag += static_cast<char>(version);
  tag += std::string(2, '\0');
  tag += std::string{static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
                     static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
  return tag + frames + std::string(padding, '\0');
}

inline std::string ApeLE32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}
inline std::string ApeItem(std::string_view key, std::string_view value, std::uint32_t flags) {
  return ApeLE32(static_cast<std::uint32_t>(value.size())) + ApeLE32(flags) + std::string(key) + '\0' +
         std::string(value);
}
// A version 2000 APE tag (items and footer).
inline std::string ApeTag(const std::vector<std::string>& items) {
  std::string body;
  for (const std::string& item : items) body += item;
  const auto size = static_cast<std::uint32_t>(body.size() + 32);
  return body + "APETAGEX" + ApeLE32(2000) + ApeLE32(size) + ApeLE32(static_cast<std::uint32_t>(items.size())) +
         ApeLE32(0) + std::string(8, '\0');
}

}  // namespace quenlar::test
