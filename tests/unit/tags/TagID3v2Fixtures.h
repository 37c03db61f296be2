#pragma once
// Builders of ID3v2 bytes for the tests: frames of each version and whole
// tags, from literal identifiers and data.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "TestSupport.h"
#include "tags/ID3v2Bytes.h"

namespace quenlar::test {

inline std::string BE32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string Syncsafe(std::uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F), static_cast<char>((v >> 7) & 0x7F),
          static_cast<char>(v & 0x7F)};
}
inline std::string Flags(std::uint16_t f) { return {static_cast<char>(f >> 8), static_cast<char>(f)}; }

inline std::string Frame22(std::string_view id, std::string_view data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  return std::string(id) + BE32(n).substr(1) + std::string(data);
}
inline std::string Frame23(std::string_view id, std::string_view data, std::uint16_t flags = 0) {
  return std::string(id) + BE32(static_cast<std::uint32_t>(data.size())) + Flags(flags) + std::string(data);
}
inline std::string Frame24(std::string_view id, std::string_view data, std::uint16_t flags = 0) {
  return std::string(id) + Syncsafe(static_cast<std::uint32_t>(data.size())) + Flags(flags) + std::string(data);
}
// Header, body and `padding` zero bytes; the size field covers body and padding.
inline std::string Tag(int major, std::string_view body, std::uint8_t flags = 0, std::size_t padding = 0) {
  std::string tag = "ID3";
  tag += static_cast<char>(major);
  tag += '\0';
  tag += static_cast<char>(flags);
  tag += Syncsafe(static_cast<std::uint32_t>(body.size() + padding));
  tag += body;
  tag.append(padding, '\0');
  return tag;
}
// The bytes of a literal, zero bytes included: Lit("eng\0Text").
template <std::size_t N>
std::string Lit(const char (&s)[N]) {
  return std::string(s, N - 1);
}
// An encoding byte and text bytes: Text(0, "Title").
inline std::string Text(int encoding, std::string_view bytes) { return static_cast<char>(encoding) + std::string(bytes); }

inline ByteSpan Span(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }
inline std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::string Compress(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

}  // namespace quenlar::test
