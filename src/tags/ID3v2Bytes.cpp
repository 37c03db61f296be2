/*
 * Provides the byte-level helpers of ID3v2: big-endian and syncsafe reads and writes,
 * unsynchronisation and its inverse, and a zlib inflate whose output never grows beyond its limit
 * plus one byte.
 */
#include "ID3v2Bytes.h"

#include <zlib.h>

#include <algorithm>

namespace quenlar {

std::uint32_t ReadBE16(ByteSpan b) { return (std::uint32_t{b[0]} << 8) | b[1]; }

std::uint32_t ReadBE24(ByteSpan b) { return (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2]; }

std::uint32_t ReadBE32(ByteSpan b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// Each byte gives 7 bits, and its top bit is masked off. Example: 00 00 02 01 gives 2<<7 | 1 =
// 257.
std::uint32_t ReadSyncsafe32(ByteSpan b) {
  return (std::uint32_t{b[0] & 0x7Fu} << 21) | (std::uint32_t{b[1] & 0x7Fu} << 14) |
         (std::uint32_t{b[2] & 0x7Fu} << 7) | (b[3] & 0x7Fu);
}

std::uint32_t ReadFrameSize24(ByteSpan b) {
  // A single byte with its top bit set makes all four bytes be read as a plain 32-bit number.
  if ((b[0] | b[1] | b[2] | b[3]) & 0x80) return ReadBE32(b);
  return ReadSyncsafe32(b);
}

void AppendBE32(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void AppendSyncsafe32(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>((value >> 21) & 0x7F));
  out.push_back(static_cast<std::uint8_t>((value >> 14) & 0x7F));
  out.push_back(static_cast<std::uint8_t>((value >> 7) & 0x7F));
  out.push_back(static_cast<std::uint8_t>(value & 0x7F));
}

Bytes Unsynchronise(ByteSpan data) {
  Bytes out;
  out.reserve(data.size() + data.size() / 64 + 1);
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    // Example: FF E0 becomes FF 00 E0, and a final FF becomes FF 00.
    if (data[i] == 0xFF && (i + 1 == data.size() || data[i + 1] >= 0xE0 || data[i + 1] == 0x00)) out.push_back(0x00);
  }
  return out;
}

Bytes Resynchronise(ByteSpan data) {
  Bytes out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    // Only one 00 is dropped after each FF: FF 00 00 becomes FF 00.
    if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] == 0x00) ++i;
  }
  return out;
}

bool Inflate(ByteSpan data, std::size_t limit, Bytes& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  constexpr std::size_t kChunk = 16384;
  zs.next_in = const_cast<Bytef*>(data.data());
  // zlib takes a 32-bit input count, so the length handed to it is capped at 0xFFFFFFFF.
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 0xFFFFFFFFu));
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Grow by chunks, never past the limit plus one byte (to see an overrun).
    const std::size_t room = std::min(kChunk, limit + 1 - out.size());
    const std::size_t used = out.size();
    out.resize(used + room);
    zs.next_out = out.data() + used;
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    // Shrinks out to the bytes inflate actually produced in this pass.
    out.resize(used + (room - zs.avail_out));
    // Output past the limit is turned into Z_BUF_ERROR, which ends the loop and makes the call
    // fail.
    if (out.size() > limit) rc = Z_BUF_ERROR;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && out.size() <= limit) break;  // input ended early
  }
  inflateEnd(&zs);
  // Only a stream that reached its end succeeds; every other outcome empties out and returns
  // false.
  if (rc != Z_STREAM_END) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace quenlar
