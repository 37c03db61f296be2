// Name patterns: a pattern and a text from the input (UTF-16, split at the
// first zero unit) are matched, the match applied to a record, and the
// record expanded with the pattern again.
#include "FuzzSupport.h"
#include "platform/CodePage.h"
#include "records/AudioTag.h"

using namespace quenlar;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLegacyCodePage(1252);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int digits = data[0] % 12;
  const WString all = fuzz::Utf16FromBytes({reinterpret_cast<const char*>(data) + 1, size - 1});
  const std::size_t cut = all.find(u'\0');
  const WStringView macro = WStringView(all).substr(0, cut == WString::npos ? all.size() : cut);
  const WStringView text = cut == WString::npos ? WStringView() : WStringView(all).substr(cut + 1);

  const std::vector<TExprItem> items = ParseMacro(text, macro);
  TTagRec rec;
  ApplyMacroItems(rec, items);
  const WString expanded = ExpandMacro(rec, macro, digits);
  for (std::uint8_t code = 0; code < kTagFieldCount; ++code) FUZZ_CHECK(rec.TagValue(code).size() <= all.size() + 32);
  FUZZ_CHECK(expanded.size() <= (macro.size() + 1) * (all.size() + 64));
  return 0;
}
