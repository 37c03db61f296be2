#pragma once
// Language files: INI text that replaces the captions of the windows'
// controls and supplies the UI strings ("Custom"). They are read the way the
// Windows profile functions read them, so files made for those keep working:
// UTF-16LE or UTF-8 with a byte-order mark, otherwise legacy code page text;
// section names without regard to letter case; each section, and the list
// of section names, limited to one buffer of kProfileBufferChars.
#include <cstdint>
#include <span>
#include <vector>

#include "MemIniFile.h"
#include "platform/Types.h"

namespace quenlar {

// The size of the buffer a section is read into, terminators included;
// what does not fit is lost.
inline constexpr std::size_t kProfileBufferChars = 32767;
// A language file is a few kilobytes; anything far larger is not one.
inline constexpr std::int64_t kMaxLanguageFileSize = 4 << 20;

struct TProfile {
  WString Author;
  WString Country;
  WString Language;
  WString Website;
  WString Email;
  WString Version;
};

// What a form section asks for, in file order: a control's caption, or the
// form's own caption when the key holds a "." (`IsCaption`).
struct TFormText {
  WString Control;
  WString Text;
  bool IsCaption = false;
};
// The tab texts for the form's direct child number `Child` (from 0).
struct TTabTexts {
  std::int32_t Child = 0;
  std::vector<WString> Texts;
};
struct TFormTexts {
  std::vector<TFormText> Items;
  std::vector<TTabTexts> Tabs;
};

// The window side of ApplyToForm: a form as the language file sees it.
class TLangForm {
 public:
  virtual ~TLangForm() = default;
  virtual WString FormName() const = 0;
  virtual void SetFormCaption(const WString& text) = 0;
  // The first control, depth first in creation order (a control's children
  // before its next sibling), whose name equals `name` exactly gets `text`;
  // a name that matches no control is ignored.
  virtual void SetControlText(const WString& name, const WString& text) = 0;
  // Tab `tab` of the form's direct child number `child`; a child that does
  // not exist or has no such tab is ignored.
  virtual void SetTabText(std::int32_t child, std::int32_t tab, const WString& text) = 0;
};

class TMultiLang {
 public:
  WString FileName;  // the language file in use; empty until OpenLanguage
  std::vector<WString> Custom;
  TProfile Profile;

  // Takes `path` as the language file, reads it and fills Profile from its
  // "Translator" section. A file that is missing or unreadable gives empty
  // sections; the result says whether it could be read.
  bool OpenLanguage(const WString& path);
  bool IsOpen() const { return !FileName.empty(); }

  // The lines of a section as the profile functions give them.
  std::vector<WString> SectionLines(WStringView name) const;
  std::vector<WString> SectionNames() const;

  // What ApplyToForm would set on the form named `formName`.
  TFormTexts FormTexts(WStringView formName) const;
  // Applies the form's sections; nothing when no language file is open.
  void ApplyToForm(TLangForm& form) const;

  void LoadCustom();
  // The text after the first "=" of the first "Custom" line whose key
  // matches without regard to letter case; empty when there is none.
  WString CustomText(WStringView key) const;

 private:
  std::vector<TIniSection> sections_;
};

// ---- pure parts -------------------------------------------------------------

WString DecodeProfileBytes(std::span<const std::uint8_t> bytes);
// Sections with their lines as the section function returns them: blank
// lines and ";" comments left out, "key=value" without blanks around the
// "=", lines without "=" whole (trimmed); text before the first header lost.
std::vector<TIniSection> ParseProfile(WStringView text);
// Cuts a list of texts to what fits in one profile buffer.
std::vector<WString> FitProfileBuffer(std::vector<WString> items);
// The key part of a language line, before its first "=" (none: no key).
bool SplitProfileLine(WStringView line, WStringView& key, WStringView& value);
// "form.tab.N" with exactly that letter case: N (optional sign, decimal
// digits, 32-bit) in `child`.
bool ParseTabSectionName(WStringView sectionName, WStringView formName, std::int32_t& child);

// ---- where language files live ---------------------------------------------

// The program's folder, the "lang/" of each installed data folder (the one
// beside the program, then the prefix built in), then the options file's
// folder; each once, in that order.
std::vector<WString> LanguageFolders(const WString& optionsFilePath);
// The first file `lang` + ".lng" in `folders`; empty when there is none or
// `lang` is no plain file name (a name from the options file must not lead
// into another folder).
WString FindLanguageFile(const WString& lang, const std::vector<WString>& folders);
// The base names of the ".lng" files (not folders) of `folders`, in the
// order the system lists them; a name met again in a later folder is left
// out, as the earlier file is the one used.
std::vector<WString> ListLanguages(const std::vector<WString>& folders);
// The options dialog's language list: "(" + `defaultText` + ")", which
// stands for the built-in English texts, then ListLanguages.
std::vector<WString> LanguageChoices(WStringView defaultText, const std::vector<WString>& folders);

// The one language reader of the program, created empty at start.
TMultiLang& CreateGlobalLanguage();
void FreeGlobalLanguage();
TMultiLang* GlobalLanguage();

}  // namespace quenlar
