#pragma once
// Small helpers shared by the settings tests: files in UTF-16 as the options
// file is written, and their text read back.
#include <string>
#include <string_view>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/Types.h"

namespace quenlar::test {

// The UTF-16LE bytes with byte-order mark of a UTF-8 literal.
inline std::string Utf16File(std::string_view utf8) { return "\xFF\xFE" + WideToUtf16LE(W(utf8)); }

// A file's UTF-16 text back as UTF-8, byte-order mark dropped.
inline std::string ReadUtf16File(const std::string& nativePath) {
  std::string bytes = ReadAll(nativePath);
  if (bytes.starts_with("\xFF\xFE")) bytes.erase(0, 2);
  return WideToUtf8(Utf16LEToWide(bytes));
}

// Restores the legacy code page setting a test changed.
class LegacyCodePageGuard {
 public:
  LegacyCodePageGuard() : saved_(LegacyCodePageSetting()) {}
  ~LegacyCodePageGuard() { SetLegacyCodePage(saved_); }

 private:
  int saved_;
};

}  // namespace quenlar::test
