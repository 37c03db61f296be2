#pragma once
// The program's persistent settings. Loaded once before any window exists,
// changed in memory while the program runs, written back when the main
// window closes. Only the favorites touch the file's contents in between.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MemIniFile.h"
#include "platform/Locale.h"

namespace quenlar {

// The main window as it was last closed. Width 0: never stored, the sizes
// of a first start apply. Lists are by the list's column numbers; an empty
// or damaged list keeps the built-in widths or order.
struct TWindowPlace {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Maximized = false;
  std::int32_t TreeWidth = 0;  // the folder tree pane; 0: the built-in width
  std::vector<std::int32_t> ColumnWidths;
  std::vector<std::int32_t> ColumnOrder;  // the columns' numbers from left to right
  std::int32_t SortColumn = -1;           // -1: the order the folder was listed in
  bool SortDescending = false;
};

class TOptions {
 public:
  // Reads the file at `iniPath` into memory; LoadOptions fills the fields.
  explicit TOptions(WString iniPath);

  std::vector<WString> Favorites;
  WString FilePath;
  std::unique_ptr<TMemIniFile> Ini;
  bool ShowFolderTree = true;
  bool ShowIcon = true;
  std::vector<WString> FileTagMacros;
  std::vector<WString> TagFileMacros;
  bool AutoChange = true;
  bool DisplayValue = true;
  std::vector<WString> ImportMacros;
  std::int32_t ID3v2Version = 4;
  std::int32_t ID3v2Encoding = 3;
  // A save gives the file back its access and modification times.
  bool KeepFileTime = false;
  // Changes of files a batch keeps in flight at once; 1 changes one file
  // after another.
  std::int32_t BatchJobs = 4;
  // A file's ID3v2.3 or 2.4 tag is saved in its own version; ID3v2Version
  // is then the version of new tags.
  bool KeepID3v2Version = true;
  // Opening a folder lists the audio files of its subfolders too.
  bool IncludeSubfolders = false;
  // The change journal keeps this many days and megabytes of changes; with
  // RequireUndo a change it cannot keep whole is refused.
  std::int32_t JournalDays = 30;
  std::int32_t JournalMaxMB = 256;
  bool RequireUndo = false;
  // Pictures: a folder's cover file is the first of these names found in it
  // (empty: the built-in names, records' DefaultCoverNames), and pictures
  // whose longest side passes PictureMaxSide pixels are made JPEGs of
  // PictureQuality that fit it.
  std::vector<WString> CoverNames;
  std::int32_t PictureMaxSide = 1000;
  std::int32_t PictureQuality = 90;
  // The picture check lists pictures larger than this many kilobytes.
  std::int32_t PictureCheckKB = 500;
  std::int32_t CurOptionTab = 0;
  std::string Lang;  // legacy code page bytes: the language file's base name
  bool DefLang = false;
  std::uint8_t DefaultTagVendor = 1;
  WString DefaultFolder;
  WString LastFolder;
  std::uint8_t StartupFolder = 0;
  // The legacy code page setting, 0 = from the locale.
  std::int32_t AnsiCodePage = 0;
  TWindowPlace Window;
  // Set by the options dialog when another language was chosen; not stored.
  bool LanguageChanged = false;
  // Whether LoadOptions found the file: a first start of the window has
  // defaults of its own (the tag kind). Not stored.
  bool FileExisted = true;

  // `userLangId` stands for the user's default language when the file names
  // none yet; tests pass their own.
  void LoadOptions(std::uint16_t userLangId = GetUserDefaultLangID());
  void SaveOptions();
  // Appends `folder` unless an entry equals it exactly; true when appended.
  bool AddFavorite(const WString& folder);
  // Rewrites the "Favorites" section in memory; the file is written by
  // SaveOptions.
  void SaveFavorites();
};

// The language file's base name for a Windows language identifier, in the
// legacy code page; empty when Quenlar has no language for it.
std::string LanguageForLangId(std::uint16_t langId);

// The options file: the program's path with ".ini" when such a file exists
// beside the program (portable use), else quenlar/quenlar.ini in the user's
// configuration folder.
WString OptionsFilePath();
// The program's path with its extension replaced by ".ini" (appended when
// the name has none).
WString IniPathBeside(WStringView programPath);

// The longest side a picture may be given, in pixels.
inline constexpr std::int32_t kMinPictureSide = 16;
inline constexpr std::int32_t kMaxPictureSide = 20000;
// "folder.jpg; cover.jpg": names parted by ";", trimmed; empty names and
// names holding "/" are left out. NameListText joins them again.
std::vector<WString> NameList(WStringView text);
WString NameListText(const std::vector<WString>& names);

// The text of a pattern line: what follows its first "=", the whole line
// when it has none.
WString MacroText(WStringView line);

// The one options object of the program, created and loaded at start and
// freed at the end, both by the program's entry point.
TOptions& CreateGlobalOptions(WString iniPath = OptionsFilePath());
void FreeGlobalOptions();
// Null before CreateGlobalOptions and after FreeGlobalOptions.
TOptions* GlobalOptions();

}  // namespace quenlar
