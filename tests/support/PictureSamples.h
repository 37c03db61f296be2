#pragma once
// Small images as real files begin (the headers every reader checks), with
// filler bytes that make each one distinct, and the ID3v2 and APE bytes of
// tags that hold them.
#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace quenlar::test
