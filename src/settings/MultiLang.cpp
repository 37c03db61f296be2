/*
 * Reads a language file whole, decodes it and splits it into sections the way the profile
 * functions would return them, then serves those sections to forms and UI code. OpenLanguage fills
 * the private section list and Profile. SectionLines and SectionNames copy from that list and cut
 * each result to one profile buffer; FormTexts builds on both, and ApplyToForm pushes its result
 * into a TLangForm. CustomText searches only the copy LoadCustom takes, so LoadCustom must follow
 * OpenLanguage.
 */
#include "MultiLang.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/FileNames.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/Locale.h"
#include "platform/Stream.h"

namespace quenlar {

namespace {

// Owns the program-wide reader; CreateGlobalLanguage destroys any earlier one, and GlobalLanguage
// gives null before the first create or after FreeGlobalLanguage.
std::unique_ptr<TMultiLang> gLanguage;

// The first section whose name matches without regard to letter case wins, so a later section of
// the same name is never returned; the length check only skips lower-casing names that cannot
// match.
const TIniSection* FindProfileSection(const std::vector<TIniSection>& sections, WStringView name) {
  WString lower = LowerCaseSimple(name);
  for (const TIniSection& s : sections)
    if (s.Name.size() == name.size() && LowerCaseSimple(s.Name) == lower) return &s;
  return nullptr;
}

// Each line is split at its first "=" and its key compared case-blind; the first match wins and
// its value keeps any later "=". No match and an empty value both give an empty text.
WString LookUp(const std::vector<WString>& lines, WStringView key) {
  WString lowerKey = LowerCaseSimple(key);
  WStringView k, v;
  for (const WString& line : lines)
    if (SplitProfileLine(line, k, v) && k.size() == key.size() && LowerCaseSimple(k) == lowerKey)
      return WString(v);
  return {};
}

}  // namespace

// ---- pure parts --------------------------------------------------------------

WString DecodeProfileBytes(std::span<const std::uint8_t> bytes) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Only a byte-order mark selects Unicode, and it is dropped before decoding; bytes without one
  // are taken as legacy code page text.
  if (raw.starts_with("\xFF\xFE")) return Utf16LEToWide(raw.substr(2));
  if (raw.starts_with("\xEF\xBB\xBF")) return Utf8ToWide(raw.substr(3));
  return AnsiToWide(raw);
}

std::vector<TIniSection> ParseProfile(WStringView text) {
  std::vector<TIniSection> sections;
  for (const WString& raw : SplitIniLines(text)) {
    WStringView line = IniTrim(raw);
    // Lines are trimmed first, so an indented ";" comment or header still counts as one.
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      // The name runs to the last "]"; a "[" without one is no header.
      std::size_t close = line.rfind(u']');
      // Example: "[Main] old" gives the section "Main" and "[a]b]" gives "a]b"; a "[" line with no
      // "]" falls through as a line of the current section.
      if (close != WStringView::npos && close > 0) {
        sections.push_back({WString(IniTrim(line.substr(1, close - 1))), {}});
        continue;
      }
    }
    // Lines before the first header have no section to go into and are dropped.
    if (sections.empty()) continue;
    // Stored with the blanks around key and value removed, so "Caption = Open" becomes
    // "Caption=Open".
    sections.back().Lines.push_back(IniKeyValueLine(line));
  }
  return sections;
}

std::vector<WString> FitProfileBuffer(std::vector<WString> items) {
  // Every text is followed by a NUL and the list by one more.
  std::size_t room = kProfileBufferChars - 1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].size() + 1 <= room) {
      room -= items[i].size() + 1;
      continue;
    }
    // Example: with room 5, "abcdefg" needs 8, so it is cut to "abcd" (four characters and a NUL
    // use the last 5) and kept, and every later text is dropped; with room 1 or 0 the text itself
    // goes too.
    if (room > 1) {
      items[i].resize(room - 1);  // the system keeps the part that fits
      // Stepping i past the cut text makes the resize below keep it.
      ++i;
    }
    items.resize(i);
    break;
  }
  return items;
}

bool SplitProfileLine(WStringView line, WStringView& key, WStringView& value) {
  std::size_t eq = line.find(u'=');
  if (eq == WStringView::npos) return false;
  key = line.substr(0, eq);
  value = line.substr(eq + 1);
  return true;
}

bool ParseTabSectionName(WStringView sectionName, WStringView formName, std::int32_t& child) {
  // At least one character must follow ".tab.": for form "Main", "Main.tab.2" gives 2 and
  // "Main.tab.-1" gives -1, while "main.tab.2" fails as the prefix compares exactly.
  if (formName.empty() || sectionName.size() <= formName.size() + 5) return false;
  if (sectionName.substr(0, formName.size()) != formName) return false;
  WStringView rest = sectionName.substr(formName.size());
  if (rest.substr(0, 5) != u".tab.") return false;
  rest.remove_prefix(5);
  bool negative = false;
  if (!rest.empty() && (rest.front() == u'+' || rest.front() == u'-')) {
    negative = rest.front() == u'-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return false;
  std::int64_t n = 0;
  for (char16_t c : rest) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + (c - u'0');
    // Stops once the magnitude passes the largest 32-bit value, before n grows further.
    if (n > std::numeric_limits<std::int32_t>::max()) return false;
  }
  child = static_cast<std::int32_t>(negative ? -n : n);
  return true;
}

// ---- the reader --------------------------------------------------------------

bool TMultiLang::OpenLanguage(const WString& path) {
  // FileName and the resets come before any check, so after a failed read IsOpen still reports
  // true for a non-empty path, with no sections and an empty Profile.
  FileName = path;
  sections_.clear();
  Profile = {};
  if (path.empty()) {
    SetLastError(ENOENT);
    return false;
  }
  auto stream = TFileStream::OpenRead(NativeFromText(path));
  if (!stream) return false;
  std::int64_t size = stream->Size();
  if (size < 0) return false;
  // Checked before the buffer is allocated, so a huge file never gets one of its size.
  if (size > kMaxLanguageFileSize) {
    SetLastError(EFBIG);
    return false;
  }
  Bytes bytes(static_cast<std::size_t>(size));
  // A short read fails the whole open and the sections stay empty.
  if (!stream->ReadExact(bytes.data(), size)) return false;
  sections_ = ParseProfile(DecodeProfileBytes(bytes));

  std::vector<WString> translator = SectionLines(u"Translator");
  Profile.Author = LookUp(translator, u"Author");
  Profile.Country = LookUp(translator, u"Country");
  Profile.Language = LookUp(translator, u"Language");
  Profile.Website = LookUp(translator, u"Website");
  Profile.Email = LookUp(translator, u"Email");
  Profile.Version = LookUp(translator, u"Version");
  return true;
}

std::vector<WString> TMultiLang::SectionLines(WStringView name) const {
  const TIniSection* s = FindProfileSection(sections_, name);
  // The stored lines are copied before cutting, so the section itself keeps everything; a missing
  // section gives an empty list.
  return s ? FitProfileBuffer(s->Lines) : std::vector<WString>();
}

std::vector<WString> TMultiLang::SectionNames() const {
  std::vector<WString> names;
  names.reserve(sections_.size());
  for (const TIniSection& s : sections_) names.push_back(s.Name);
  // Sections whose names fall past the buffer are missing from this list, and so from FormTexts'
  // tab search, though SectionLines still finds them by name.
  return FitProfileBuffer(std::move(names));
}

TFormTexts TMultiLang::FormTexts(WStringView formName) const {
  TFormTexts texts;
  WStringView key, value;
  for (const WString& line : SectionLines(formName)) {
    if (!SplitProfileLine(line, key, value)) continue;
    // A key holding "." marks the form's own caption; any other key names a control.
    texts.Items.push_back({WString(key), WString(value), key.find(u'.') != WStringView::npos});
  }
  std::int32_t child = 0;
  // Tab sections come in file order and a negative child is left out; each line of a tab section,
  // whole, becomes the text of the tab at its position.
  for (const WString& name : SectionNames())
    if (ParseTabSectionName(name, formName, child) && child >= 0)
      texts.Tabs.push_back({child, SectionLines(name)});
  return texts;
}

void TMultiLang::ApplyToForm(TLangForm& form) const {
  if (!IsOpen()) return;
  TFormTexts texts = FormTexts(form.FormName());
  // Items go in file order, so when two lines name the same control the later text is the one
  // left.
  for (const TFormText& item : texts.Items) {
    if (item.IsCaption) form.SetFormCaption(item.Text);
    else form.SetControlText(item.Control, item.Text);
  }
  for (const TTabTexts& tabs : texts.Tabs)
    for (std::size_t j = 0; j < tabs.Texts.size(); ++j)
      form.SetTabText(tabs.Child, static_cast<std::int32_t>(j), tabs.Texts[j]);
}

// Takes a copy of the Custom section as it is now; a later OpenLanguage does not refresh it.
void TMultiLang::LoadCustom() { Custom = SectionLines(u"Custom"); }

WString TMultiLang::CustomText(WStringView key) const { return LookUp(Custom, key); }

// ---- where language files live -------------------------------------------------

std::vector<WString> LanguageFolders(const WString& optionsFilePath) {
  std::vector<WString> candidates{PathFromNative(ProgramFolder())};
  for (const std::string& data : DataFolders()) candidates.push_back(PathFromNative(data) + u"lang/");
  candidates.push_back(ExtractFilePath(optionsFilePath));
  std::vector<WString> folders;
  // A repeat is dropped only when its text is identical, so two spellings of one folder both stay;
  // empty candidates are skipped.
  for (WString& folder : candidates)
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  return folders;
}

WString FindLanguageFile(const WString& lang, const std::vector<WString>& folders) {
  // The name is checked before any folder is searched, so a name with folder parts finds nothing.
  if (!IsValidFileName(lang)) return {};
  for (const WString& folder : folders) {
    WString path = folder + lang + u".lng";
    if (FileExists(NativeFromText(path))) return path;
  }
  return {};
}

std::vector<WString> ListLanguages(const std::vector<WString>& folders) {
  std::vector<WString> names;
  std::vector<TDirEntry> entries;
  for (const WString& folder : folders) {
    if (!ListFolder(NativeFromText(folder), entries)) continue;
    for (const TDirEntry& e : entries) {
      // The ".lng" test is case-exact, and a file named just ".lng" is skipped as it has no base
      // name.
      if (e.isFolder || e.name.size() <= 4 || !e.name.ends_with(u".lng")) continue;
      WString base = e.name.substr(0, e.name.size() - 4);
      if (std::find(names.begin(), names.end(), base) == names.end()) names.push_back(std::move(base));
    }
  }
  return names;
}

std::vector<WString> LanguageChoices(WStringView defaultText, const std::vector<WString>& folders) {
  // The default entry is always first, so a language's index here is one more than in
  // ListLanguages.
  std::vector<WString> choices{u"(" + WString(defaultText) + u")"};
  for (WString& name : ListLanguages(folders)) choices.push_back(std::move(name));
  return choices;
}

TMultiLang& CreateGlobalLanguage() {
  gLanguage = std::make_unique<TMultiLang>();
  return *gLanguage;
}

void FreeGlobalLanguage() { gLanguage.reset(); }

TMultiLang* GlobalLanguage() { return gLanguage.get(); }

}  // namespace quenlar
