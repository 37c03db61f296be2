#pragma once
// glibc's iconv as the second opinion on code page tables (it shares no code
// or data with ICU), and a scope that sets the legacy code page for a test.
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace quenlar::test {

// One glibc converter, opened once for many conversions.
class TIconv {
 public:
  TIconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~TIconv() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // The converted bytes, or nothing when glibc refuses any of them (unknown
  // character, invalid or incomplete sequence).
  std::optional<std::string> operator()(std::string_view bytes) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* op = out.data();
    std::size_t outLeft = out.size();
    bool ok = iconv(cd_, &in, &inLeft, &op, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0 &&
              iconv(cd_, nullptr, nullptr, &op, &outLeft) != static_cast<std::size_t>(-1);
    if (!ok) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

inline std::optional<std::string> Iconv(const char* from, const char* to, std::string_view bytes) {
  return TIconv(from, to)(bytes);
}

inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class LegacyCodePageScope {
 public:
  explicit LegacyCodePageScope(int codePage) : saved_(LegacyCodePageSetting()) { SetLegacyCodePage(codePage); }
  ~LegacyCodePageScope() { SetLegacyCodePage(saved_); }
  LegacyCodePageScope(const LegacyCodePageScope&) = delete;
  LegacyCodePageScope& operator=(const LegacyCodePageScope&) = delete;

 private:
  int saved_;
};

}  // namespace quenlar::test
