#pragma once
// Small routines shared by the tag units: trimming, byte order, number
// parsing (StrToIntDef lives in the platform layer, shared with the text
// layer) and file opening.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Numbers.h"  // StrToIntDef
#include "platform/Stream.h"
#include "platform/Types.h"

namespace quenlar {

// Characters with codes below 33 (NUL, control characters, space) go.
std::string TrimRight(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string Trim(std::string_view s);
WString TrimRight(WStringView s);
WString TrimLeft(WStringView s);
WString Trim(WStringView s);

constexpr std::uint32_t ReverseBytes32(std::uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

// An optional sign and the decimal digits up to the first other character;
// no digits give 0; leading spaces are not skipped ("3/12" gives 3).
std::int32_t ParseLeadingInt(std::string_view text);

std::unique_ptr<TFileStream> OpenRead(const WString& fileName);
std::unique_ptr<TFileStream> OpenReadWrite(const WString& fileName);
std::unique_ptr<TFileStream> CreateReadWrite(const WString& fileName);

}  // namespace quenlar

namespace quenlar {

// Replaces everything from `cutAt` to the end of the file by `newTail`: one
// write over the old tail, then a truncate only when the file shrinks. The
// old tail is read first and kept in memory: when a step fails, it is put
// back, so the file ends up either as it was or as asked, never without its
// tags. False with the last error of the first failure.
bool ReplaceFileTail(TStream& file, std::int64_t cutAt, const Bytes& newTail);

// Reads up to `count` bytes that end at `end` (clamped to the file's start).
bool ReadBytesBefore(TStream& file, std::int64_t end, std::int64_t count, Bytes& out);

}  // namespace quenlar
