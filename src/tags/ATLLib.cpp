#include "ATLLib.h"

#include <limits>

namespace quenlar {

namespace {

template <typename View>
View TrimRightView(View s) {
  while (!s.empty() && static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(s.back())) < 33)
    s.remove_suffix(1);
  return s;
}

template <typename View>
View TrimLeftView(View s) {
  while (!s.empty() && static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(s.front())) < 33)
    s.remove_prefix(1);
  return s;
}

int HexDigit(std::uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <typename View>
std::int32_t StrToIntDefView(View text, std::int32_t def) {
  using U = std::make_unsigned_t<typename View::value_type>;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<U>(text[k])); };
  while (i < text.size() && at(i) == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (at(i) == '+' || at(i) == '-')) {
    negative = at(i) == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (at(i) == '$' || at(i) == 'x' || at(i) == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return def;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = HexDigit(at(i));
    if (d < 0 || d >= base) return def;
    value = value * base + d;
    if (value > 0x100000000LL) return def;
  }
  if (negative) value = -value;
  // Hexadecimal numbers may fill all 32 bits ("$FFFFFFFF" is -1), as the
  // runtime's own conversion allows.
  if (base == 16 && !negative && value <= 0xFFFFFFFFLL) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) return def;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::string TrimRight(std::string_view s) { return std::string(TrimRightView(s)); }
std::string TrimLeft(std::string_view s) { return std::string(TrimLeftView(s)); }
std::string Trim(std::string_view s) { return std::string(TrimLeftView(TrimRightView(s))); }
WString TrimRight(WStringView s) { return WString(TrimRightView(s)); }
WString TrimLeft(WStringView s) { return WString(TrimLeftView(s)); }
WString Trim(WStringView s) { return WString(TrimLeftView(TrimRightView(s))); }

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
  return StrToIntDefView(text, defaultValue);
}
std::int32_t StrToIntDef(WStringView text, std::int32_t defaultValue) {
  return StrToIntDefView(text, defaultValue);
}

std::int32_t ParseLeadingInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::unique_ptr<TFileStream> OpenRead(const WString& fileName) { return TFileStream::OpenRead(fileName); }
std::unique_ptr<TFileStream> OpenReadWrite(const WString& fileName) { return TFileStream::OpenReadWrite(fileName); }
std::unique_ptr<TFileStream> CreateReadWrite(const WString& fileName) { return TFileStream::CreateReadWrite(fileName); }

}  // namespace quenlar

#include "platform/LastError.h"

namespace quenlar {

bool ReadBytesBefore(TStream& file, std::int64_t end, std::int64_t count, Bytes& out) {
  std::int64_t start = end - count < 0 ? 0 : end - count;
  out.resize(static_cast<std::size_t>(end - start));
  if (out.empty()) return true;
  if (file.Seek(start, SeekOrigin::Begin) < 0) return false;
  return file.ReadExact(out.data(), static_cast<std::int64_t>(out.size()));
}

bool ReplaceFileTail(TStream& file, std::int64_t cutAt, const Bytes& newTail) {
  std::int64_t size = file.Size();
  if (size < 0) return false;
  if (cutAt > size) cutAt = size;
  Bytes oldTail;
  if (!ReadBytesBefore(file, size, size - cutAt, oldTail)) return false;
  if (!file.SetSize(cutAt)) return false;
  if (file.Seek(cutAt, SeekOrigin::Begin) >= 0 && file.Write(newTail)) return true;
  int error = LastError();
  // Put the old bytes back; the caller still reports the first failure.
  if (file.SetSize(cutAt) && file.Seek(cutAt, SeekOrigin::Begin) >= 0) file.Write(oldTail);
  SetLastError(error);
  return false;
}

}  // namespace quenlar
