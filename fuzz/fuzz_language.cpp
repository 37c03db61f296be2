// A language file made of the input: opened, listed, applied to form texts
// and looked up as the program does at start and for every window.
#include "FuzzSupport.h"
#include "platform/CodePage.h"
#include "settings/MultiLang.h"

using namespace quenlar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WorkFolder() + "/input.lng";
  fuzz::WriteWhole(path, {reinterpret_cast<const char*>(data), size});
  TMultiLang lang;
  lang.OpenLanguage(W(path));
  std::size_t total = 0;
  for (const WString& name : lang.SectionNames()) {
    const std::vector<WString> lines = lang.SectionLines(name);
    total += FitProfileBuffer(lines).size();
    for (const WString& line : lines) {
      WStringView key, value;
      if (SplitProfileLine(line, key, value)) total += key.size() + value.size();
    }
    std::int32_t child = 0;
    ParseTabSectionName(name, u"frmMain", child);
  }
  for (const char16_t* form : {u"frmMain", u"frmOptions", u"frmMacro", u"frmAbout"}) {
    const TFormTexts texts = lang.FormTexts(form);
    total += texts.Items.size() + texts.Tabs.size();
  }
  lang.LoadCustom();
  total += lang.CustomText(u"x").size() + lang.CustomText(u"Language").size();
  FUZZ_CHECK(total < (std::size_t{1} << 40));
  return 0;
}
