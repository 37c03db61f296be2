#include "WindowTexts.h"

#include "settings/MultiLang.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {
struct TTextEntry {
  const char16_t* key;
  const char16_t* english;
  QString TWindowTexts::*text;
};
constexpr TTextEntry kTexts[] = {
    {u"Differs", u"<differs>", &TWindowTexts::Differs},
    {u"SaveChanges", u"Save changes to %1 files?", &TWindowTexts::SaveChanges},
    {u"SaveChangesTitle", u"Unsaved changes", &TWindowTexts::SaveChangesTitle},
    {u"SaveButton", u"&Save", &TWindowTexts::Save},
    {u"DiscardButton", u"&Discard", &TWindowTexts::Discard},
    {u"CancelButton", u"Cancel", &TWindowTexts::Cancel},
    {u"Unsaved", u"%1 unsaved", &TWindowTexts::Unsaved},
    {u"View", u"&View", &TWindowTexts::View},
    {u"IncludeSubfolders", u"Include subfolders", &TWindowTexts::IncludeSubfolders},
    {u"FileCount", u"%1 files, %2 selected", &TWindowTexts::Count},
    {u"NotUtf8", u"%1 (the name is not UTF-8: %2)", &TWindowTexts::NotUtf8},
};
}  // namespace

void TWindowTexts::Load(const TMultiLang* language) {
  for (const TTextEntry& e : kTexts) {
    WString text = language && language->IsOpen() ? language->CustomText(e.key) : WString();
    this->*e.text = ToQ(text.empty() ? WString(e.english) : text);
  }
}

}  // namespace quenlar
