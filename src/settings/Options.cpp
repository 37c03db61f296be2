/*
 * Holds the program's options in a TOptions and moves them to and from the options file through
 * its TMemIniFile. LoadOptions reads in read mode, falling back to defaults and clamping numbers
 * into their ranges; SaveOptions switches to write mode, stores every value back into the same
 * in-memory sections and writes the file whole. AddFavorite and SaveFavorites change favorites in
 * memory only, and they reach the disk with the next SaveOptions. Helpers turn stored list texts
 * into vectors and back and choose the options file path and a language name.
 */
#include "Options.h"

#include <algorithm>

#include "platform/FileNames.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

namespace quenlar {

namespace {

// The only tag kinds LoadOptions keeps; any other stored number falls back to kTagVendorID3v1.
constexpr std::uint8_t kTagVendorID3v1 = 1;
constexpr std::uint8_t kTagVendorID3v2 = 3;
constexpr std::uint8_t kTagVendorAPE = 4;

// Defaults in the "key=text" shape ReadSection gives, so MacroText strips their keys like stored
// ones; used when a macro section is empty.
const std::vector<WString> kDefaultNameMacros = {u"0=/n. /t", u"1=/n - /t", u"2=/n /t"};
const std::vector<WString> kDefaultImportMacros = {u"1=/n|/t|/a|/b|/y|/g|/c", u"0=/t"};

std::unique_ptr<TOptions> gOptions;

// Widens the ASCII digits of n one by one, giving the keys "0", "1", ... that WriteMacros uses.
WString Decimal(std::size_t n) {
  WString out;
  for (char c : std::to_string(n)) out += static_cast<char16_t>(c);
  return out;
}

// "215,188,30": numbers 0..99999 parted by commas; anything else gives an
// empty list, so that a hand-edited line cannot give a column no width.
std::vector<std::int32_t> IntList(WStringView text) {
  std::vector<std::int32_t> values;
  std::int32_t value = 0;
  bool digit = false;
  // Running one past the end lets the last number close the way a comma does.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u',') {
      // A comma or end with no digit before it, as in "1,,2", "1," or ",5", rejects the whole
      // text.
      if (!digit) return {};
      values.push_back(value);
      value = 0;
      digit = false;
    } else if (text[i] >= u'0' && text[i] <= u'9' && value < 10000) {
      value = value * 10 + (text[i] - u'0');
      digit = true;
    } else {
      return {};
    }
  }
  return text.empty() ? std::vector<std::int32_t>{} : values;
}

// Writes values in the form IntList reads back, {215,188,30} as "215,188,30"; an empty list gives
// an empty text.
WString IntListText(const std::vector<std::int32_t>& values) {
  WString text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += u',';
    for (char c : std::to_string(values[i])) text += static_cast<char16_t>(c);
  }
  return text;
}

}  // namespace

// Example: "front.jpg; ;art/cover.png; cover.png" gives "front.jpg" and "cover.png"; only spaces
// are trimmed, and an empty text gives no names.
std::vector<WString> NameList(WStringView text) {
  std::vector<WString> names;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find(u';', from);
    if (to == WStringView::npos) to = text.size();
    WStringView name = text.substr(from, to - from);
    while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    // A name with a folder in it would look outside the folder.
    if (!name.empty() && name.find(u'/') == WStringView::npos) names.emplace_back(name);
    // Stepping past the ";" lets from pass the end after the last piece, which ends the loop.
    from = to + 1;
  }
  return names;
}

WString NameListText(const std::vector<WString>& names) {
  WString text;
  // Joined with "; " so NameList, trimming the spaces, reads the same names back.
  for (const WString& name : names) text += (text.empty() ? u"" : u"; ") + name;
  return text;
}

namespace {

void ReadMacros(TMemIniFile& ini, const char16_t* section, std::vector<WString>& list,
                const std::vector<WString>& defaults) {
  // ini.Section stays on this section for whatever runs next.
  ini.Section = section;
  ini.ReadSection(list);
  // Only an empty section selects the defaults; a section with any line is taken as the list.
  if (list.empty()) list = defaults;
}

// The keys are renumbered 0, 1, 2, ... so lists with gaps come back whole;
// an empty list leaves no section, and its defaults return next time.
void WriteMacros(TMemIniFile& ini, const char16_t* section, const std::vector<WString>& list) {
  ini.Section = section;
  // Erasing first keeps keys of a longer earlier list from surviving.
  ini.EraseSection();
  // Needs write mode from the caller, as in read mode ValueString only looks up. MacroText drops
  // the stored key, so a first line "5=/t" is saved as "0=/t".
  for (std::size_t i = 0; i < list.size(); ++i) ini.ValueString(Decimal(i), MacroText(list[i]));
}

}  // namespace

// TMemIniFile reads the file as it is built, so LoadOptions only queries memory.
TOptions::TOptions(WString iniPath)
    : FilePath(std::move(iniPath)), Ini(std::make_unique<TMemIniFile>(FilePath)), DefaultFolder(PathFromNative(HomeFolder())) {}

void TOptions::LoadOptions(std::uint16_t userLangId) {
  TMemIniFile& ini = *Ini;
  // Read mode: each Value call returns the stored value or the default passed in.
  ini.Mode = 0;
  ini.Section = u"View";
  ShowFolderTree = ini.ValueBoolean(u"ShowFolderTree", true);
  ShowIcon = ini.ValueBoolean(u"ShowIcon", true);
  AutoChange = ini.ValueBoolean(u"AutoChange", true);
  DisplayValue = ini.ValueBoolean(u"DisplayValue", true);
  IncludeSubfolders = ini.ValueBoolean(u"IncludeSubfolders", false);
  // The window makes a tag object of this kind for every row: a kind that
  // does not exist must not get that far.
  FileExisted = FileExists(NativeFromText(FilePath));
  // Example: a stored 3 or 4 is kept, while 2, 0 or text that is no number gives kTagVendorID3v1.
  std::int32_t vendor = ini.ValueInteger(u"Default TagVendor", kTagVendorID3v1);
  DefaultTagVendor = vendor == kTagVendorID3v2 || vendor == kTagVendorAPE ? static_cast<std::uint8_t>(vendor)
                                                                         : kTagVendorID3v1;
  StartupFolder = static_cast<std::uint8_t>(ini.ValueInteger(u"Startup Folder", 0));
  LastFolder = ini.ValueString(u"Last Folder", u"");
  DefaultFolder = ini.ValueString(u"Default Folder", PathFromNative(HomeFolder()));
  DefLang = ini.ValueBoolean(u"DefLang", false);
  CurOptionTab = ini.ValueInteger(u"CurOptionTab", 0);

  // The code page comes before "Lang", which is narrowed through it. One
  // that cannot be converted would empty every legacy text, so it counts as
  // not set.
  AnsiCodePage = ini.ValueInteger(u"AnsiCodePage", 0);
  // A negative number or a page CodePageKnown refuses becomes 0, and that 0 is what SaveOptions
  // writes back.
  if (AnsiCodePage < 0 || (AnsiCodePage != 0 && !CodePageKnown(AnsiCodePage))) AnsiCodePage = 0;
  SetLegacyCodePage(AnsiCodePage);
  Lang = WideToAnsi(ini.ValueString(u"Lang", u""));

  // With no language stored and the built-in texts not chosen, the system language picks one; when
  // it maps to none, DefLang is set, SaveOptions stores it, and the lookup is not made again.
  if (!DefLang && Lang.empty()) {
    Lang = LanguageForLangId(userLangId);
    if (Lang.empty()) DefLang = true;
  }

  ini.Section = u"ID3v2";
  // Version and Encoding are taken as stored, with no range check.
  ID3v2Version = ini.ValueInteger(u"Version", 4);
  ID3v2Encoding = ini.ValueInteger(u"Encoding", 3);
  KeepFileTime = ini.ValueBoolean(u"KeepFileTime", false);
  KeepID3v2Version = ini.ValueBoolean(u"KeepVersion", true);

  ini.Section = u"Journal";
  // Negative values become 0; no upper limit is applied.
  JournalDays = std::max(0, ini.ValueInteger(u"Days", 30));
  JournalMaxMB = std::max(0, ini.ValueInteger(u"MaxMB", 256));
  RequireUndo = ini.ValueBoolean(u"RequireUndo", false);

  ini.Section = u"Batch";
  // Example: 0 becomes 1 and 100 becomes 64.
  BatchJobs = std::clamp(ini.ValueInteger(u"Jobs", 4), 1, 64);

  ini.Section = u"Pictures";
  CoverNames = NameList(ini.ValueString(u"CoverNames", u""));
  PictureMaxSide = std::clamp(ini.ValueInteger(u"MaxSide", 1000), kMinPictureSide, kMaxPictureSide);
  PictureQuality = std::clamp(ini.ValueInteger(u"Quality", 90), 1, 100);
  // Example: 0 becomes 1, and anything above 1048576 becomes 1048576.
  PictureCheckKB = std::clamp(ini.ValueInteger(u"CheckKB", 500), 1, 1 << 20);

  ReadMacros(ini, u"FileTag", FileTagMacros, kDefaultNameMacros);
  ReadMacros(ini, u"TagFile", TagFileMacros, kDefaultNameMacros);
  ReadMacros(ini, u"ImportMacro", ImportMacros, kDefaultImportMacros);

  ini.Section = u"Window";
  Window.Left = ini.ValueInteger(u"Left", 0);
  Window.Top = ini.ValueInteger(u"Top", 0);
  // Sizes below zero become 0, while Left and Top keep negative values.
  Window.Width = std::max(ini.ValueInteger(u"Width", 0), 0);
  Window.Height = std::max(ini.ValueInteger(u"Height", 0), 0);
  Window.Maximized = ini.ValueBoolean(u"Maximized", false);
  Window.TreeWidth = std::max(ini.ValueInteger(u"TreeWidth", 0), 0);
  // A list IntList refuses comes back empty rather than partly read.
  Window.ColumnWidths = IntList(ini.ValueString(u"ColumnWidths", u""));
  Window.ColumnOrder = IntList(ini.ValueString(u"ColumnOrder", u""));
  Window.SortColumn = ini.ValueInteger(u"SortColumn", -1);
  Window.SortDescending = ini.ValueBoolean(u"SortDescending", false);

  // Each favorite is stored as the path followed by "="; that "=" goes.
  ini.Section = u"Favorites";
  ini.ReadSection(Favorites);
  for (WString& f : Favorites)
    if (!f.empty()) f.pop_back();
}

void TOptions::SaveOptions() {
  TMemIniFile& ini = *Ini;
  // Write mode: each Value call now stores the given value in the current section.
  ini.Mode = 1;
  ini.Section = u"View";
  ini.ValueBoolean(u"ShowFolderTree", ShowFolderTree);
  ini.ValueBoolean(u"ShowIcon", ShowIcon);
  ini.ValueBoolean(u"AutoChange", AutoChange);
  ini.ValueBoolean(u"DisplayValue", DisplayValue);
  ini.ValueBoolean(u"IncludeSubfolders", IncludeSubfolders);
  ini.ValueBoolean(u"DefLang", DefLang);
  ini.ValueInteger(u"CurOptionTab", CurOptionTab);
  // Widened through the code page LoadOptions set, the reverse of its narrowing there.
  ini.ValueString(u"Lang", AnsiToWide(Lang));
  ini.ValueInteger(u"Default TagVendor", DefaultTagVendor);
  ini.ValueInteger(u"Startup Folder", StartupFolder);
  ini.ValueString(u"Last Folder", LastFolder);
  ini.ValueString(u"Default Folder", DefaultFolder);
  ini.ValueInteger(u"AnsiCodePage", AnsiCodePage);

  ini.Section = u"ID3v2";
  ini.ValueInteger(u"Version", ID3v2Version);
  ini.ValueInteger(u"Encoding", ID3v2Encoding);
  ini.ValueBoolean(u"KeepFileTime", KeepFileTime);
  ini.ValueBoolean(u"KeepVersion", KeepID3v2Version);

  ini.Section = u"Journal";
  ini.ValueInteger(u"Days", JournalDays);
  ini.ValueInteger(u"MaxMB", JournalMaxMB);
  ini.ValueBoolean(u"RequireUndo", RequireUndo);

  ini.Section = u"Batch";
  ini.ValueInteger(u"Jobs", BatchJobs);

  ini.Section = u"Pictures";
  ini.ValueString(u"CoverNames", NameListText(CoverNames));
  ini.ValueInteger(u"MaxSide", PictureMaxSide);
  ini.ValueInteger(u"Quality", PictureQuality);
  ini.ValueInteger(u"CheckKB", PictureCheckKB);

  ini.Section = u"Window";
  ini.ValueInteger(u"Left", Window.Left);
  ini.ValueInteger(u"Top", Window.Top);
  ini.ValueInteger(u"Width", Window.Width);
  ini.ValueInteger(u"Height", Window.Height);
  ini.ValueBoolean(u"Maximized", Window.Maximized);
  ini.ValueInteger(u"TreeWidth", Window.TreeWidth);
  ini.ValueString(u"ColumnWidths", IntListText(Window.ColumnWidths));
  ini.ValueString(u"ColumnOrder", IntListText(Window.ColumnOrder));
  ini.ValueInteger(u"SortColumn", Window.SortColumn);
  ini.ValueBoolean(u"SortDescending", Window.SortDescending);

  // Favorites are not rewritten here; UpdateFile writes the in-memory Favorites section as loaded
  // or as SaveFavorites left it.
  WriteMacros(ini, u"TagFile", TagFileMacros);
  WriteMacros(ini, u"FileTag", FileTagMacros);
  WriteMacros(ini, u"ImportMacro", ImportMacros);

  // The configuration folder may not exist before the first save. A failure
  // stays silent: the old file, if any, is still whole.
  const std::string folder = NativeFromText(ExtractFilePath(FilePath));
  if (!folder.empty() && !FolderExists(folder)) CreateFolders(folder);
  ini.UpdateFile();
}

bool TOptions::AddFavorite(const WString& folder) {
  // A line end would split the stored line; such a path cannot come back.
  if (folder.find_first_of(u"\r\n") != WString::npos) return false;
  // The comparison is exact, so a path that differs only in letter case is added as a new
  // favorite.
  if (std::find(Favorites.begin(), Favorites.end(), folder) != Favorites.end()) return false;
  Favorites.push_back(folder);
  return true;
}

void TOptions::SaveFavorites() {
  TMemIniFile& ini = *Ini;
  ini.Mode = 1;
  ini.Section = u"Favorites";
  // Erasing first makes the section hold exactly the current list; it reaches the file only with
  // the next UpdateFile, and Mode stays at write.
  ini.EraseSection();
  // Appended line by line rather than looked up by key: two folders whose
  // paths differ only in letter case are two favorites and must both stay.
  for (const WString& f : Favorites) ini.AppendValue(f, u"");
}

// Gives the language base name for a system language id, narrowed through the legacy code page in
// force, so it must follow SetLegacyCodePage as in LoadOptions; an id not listed gives an empty
// text.
std::string LanguageForLangId(std::uint16_t langId) {
  const char16_t* name = nullptr;
  switch (langId) {
    case kLangIdChineseTaiwan:
    case kLangIdChineseHongKong: name = u"ChineseTrad"; break;
    case kLangIdGerman:
    case kLangIdGermanSwiss: name = u"German"; break;
    case kLangIdSpanish: name = u"Spanish"; break;
    case kLangIdFrench: name = u"Fran\u00E7ais"; break;
    case kLangIdItalian: name = u"Italian"; break;
    case kLangIdJapanese: name = u"Japanese"; break;
    case kLangIdKorean: name = u"Korean"; break;
    case kLangIdRussian: name = u"Russian"; break;
    case kLangIdChinesePRC: name = u"ChineseSimp"; break;
    default: return {};
  }
  return WideToAnsi(name);
}

// The extension of the last path part is swapped for ".ini": "/opt/q/quenlar.bin" gives
// "/opt/q/quenlar.ini", and "/opt/q.d/quenlar", whose only dot is in a folder name, gives
// "/opt/q.d/quenlar.ini".
WString IniPathBeside(WStringView programPath) {
  std::size_t slash = programPath.rfind(u'/');
  std::size_t nameStart = slash == WStringView::npos ? 0 : slash + 1;
  std::size_t dot = programPath.rfind(u'.');
  WStringView base = dot != WStringView::npos && dot >= nameStart ? programPath.substr(0, dot) : programPath;
  return WString(base) + u".ini";
}

// A file beside the program is used only when it already exists; otherwise the per-user
// configuration folder, which SaveOptions creates when needed.
WString OptionsFilePath() {
  WString program = PathFromNative(ProgramPath());
  if (!program.empty()) {
    WString beside = IniPathBeside(program);
    if (FileExists(NativeFromText(beside))) return beside;
  }
  return PathFromNative(ConfigFolder()) + u"quenlar/quenlar.ini";
}

// Example: "0=/n. /t" gives "/n. /t"; a line without "=" is kept whole.
WString MacroText(WStringView line) {
  std::size_t eq = line.find(u'=');
  return WString(eq == WStringView::npos ? line : line.substr(eq + 1));
}

// Any earlier instance is destroyed without saving; the new one loads at once.
TOptions& CreateGlobalOptions(WString iniPath) {
  gOptions = std::make_unique<TOptions>(std::move(iniPath));
  gOptions->LoadOptions();
  return *gOptions;
}

void FreeGlobalOptions() { gOptions.reset(); }

// Null before CreateGlobalOptions and after FreeGlobalOptions.
TOptions* GlobalOptions() { return gOptions.get(); }

}  // namespace quenlar
