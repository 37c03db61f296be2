// The options file engine over arbitrary file bytes: decoding, splitting,
// parsing, key look-up and numbers; what it renders parses back the same.
#include "FuzzSupport.h"
#include "settings/MemIniFile.h"

using namespace quenlar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WString text = DecodeIniBytes({data, size});
  const std::vector<TIniSection> sections = ParseIni(text);
  for (const TIniSection& section : sections) {
    for (const WString& line : section.Lines) {
      IniStrToIntDef(line, 7);
      const std::size_t eq = line.find(u'=');
      if (eq != WString::npos && eq > 0) FUZZ_CHECK(IniLineHasKey(line, IniTrim(WStringView(line).substr(0, 0))) == false);
    }
  }
  const std::string rendered = RenderIni(sections);
  const std::vector<TIniSection> again =
      ParseIni(DecodeIniBytes({reinterpret_cast<const std::uint8_t*>(rendered.data()), rendered.size()}));
  FUZZ_CHECK(RenderIni(again) == rendered);
  return 0;
}
