#pragma once
// Byte primitives of the ID3v2 format: big-endian and syncsafe numbers,
// unsynchronisation and zlib inflation with a ceiling. Callers check that
// enough bytes remain before reading a number.
#include <cstdint>
#include <span>

#include "platform/Types.h"

namespace quenlar {

using ByteSpan = std::span<const std::uint8_t>;

// The largest number four 7-bit groups hold.
inline constexpr std::uint32_t kMaxSyncsafe = (1u << 28) - 1;

std::uint32_t ReadBE16(ByteSpan b);
std::uint32_t ReadBE24(ByteSpan b);
std::uint32_t ReadBE32(ByteSpan b);
// Four bytes of 7 bits each, most significant first.
std::uint32_t ReadSyncsafe32(ByteSpan b);
// A 2.4 frame size. A byte with its top bit set cannot be part of a
// syncsafe number: such a size was written as a plain one and is read so.
std::uint32_t ReadFrameSize24(ByteSpan b);

void AppendBE32(Bytes& out, std::uint32_t value);
// `value` must not exceed kMaxSyncsafe.
void AppendSyncsafe32(Bytes& out, std::uint32_t value);

// After every FF followed by E0..FF or 00 a 00 is inserted, and after a
// final FF, so that no false MPEG sync appears.
Bytes Unsynchronise(ByteSpan data);
// Undoes it: every FF 00 becomes FF.
Bytes Resynchronise(ByteSpan data);

// Inflates a zlib stream. False when the stream is broken, ends early, or
// would give more than `limit` bytes; the output never grows past `limit`.
bool Inflate(ByteSpan data, std::size_t limit, Bytes& out);

}  // namespace quenlar
