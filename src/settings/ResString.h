#pragma once
// The UI strings that code sets directly: action captions and hints, menu
// items, list column headers, field labels and a few dialog texts. Each has
// a key that names its line in a language file's "Custom" section, and a
// built-in English text used when no language file is in use.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MultiLang.h"
#include "Options.h"

namespace quenlar {

struct TResString {
  WString ShowExplorer;
  WString AddFiles;
  WString CopyTag;
  WString About;
  WString AddFolder;
  WString FindSubfolder;
  WString Import;
  WString Export;
  WString EditFolder;
  WString Refresh;
  WString Reload;
  WString RemoveTag;
  WString Options;
  WString Exit;
  WString PasteTag;
  WString SelectAll;
  WString Cut;
  WString SaveTag;
  WString RenameFolder;
  WString RenameFile;
  WString InverseSelection;
  WString Play;
  WString Undo;
  WString Redo;
  WString Files;
  WString Edit;
  WString Favorite;
  WString Add;
  WString Organize;
  WString Tools;
  WString Help;
  WString Website;
  WString Forums;
  WString OpenFolder;
  WString ReloadTag;
  WString EditFilename;
  WString FileName;
  WString Folder;
  WString Rename;
  WString State;
  WString Version;
  WString Artist;
  WString Title;
  WString Track;
  WString Album;
  WString Genre;
  WString Year;
  WString Comment;
  WString Default;
  WString NeedRestart;
  WString Ok;
  WString Cancel;
  WString General;
  WString Tag;
  // The Code Page page's list of detected sources.
  WString DetectSource;
  WString DetectConfidence;
  WString DetectPreview;
  WString DetectNone;
  // The change journal: the Edit menu's items and the History dialog's
  // column headers.
  WString UndoLastChange;
  WString History;
  WString HistoryTime;
  WString HistoryChange;
  WString HistoryFiles;
  WString HistoryUndone;
  WString HistoryFile;
  WString HistoryAction;
  WString HistoryKind;
  WString HistoryState;
  WString HistoryOutcome;

  // Captions of fields by their key (lower case), from the language's
  // "Custom" lines "Field.<key>=..." ("Field.albumartist=Albuminterpret").
  std::vector<std::pair<std::string, WString>> FieldCaptions;

  // Every string to its built-in English text.
  void LoadDefaults();
  // Every string to the language's "Custom" text of its key; a key the
  // language lacks gives an empty string.
  void LoadFromLanguage(const TMultiLang& language);
  // The string of `key` (exact letter case, as in the table); null when the
  // key is not one of the table.
  const WString* Find(std::string_view key) const;
  // The caption of a field given by its key and English caption (the field
  // table's): the language's "Field.<key>" line; else the string of the
  // table above whose key is the field's without regard to case (the
  // seven's column headers: "Artist" ...); else `english`.
  WString FieldCaption(std::string_view key, WStringView english) const;
};

struct TResStringEntry {
  const char* Key;
  const char16_t* English;
  WString TResString::*Text;
};
// Every key with its English text, in table order.
std::span<const TResStringEntry> ResStringTable();

// A UI string set on an action: the part before a tab character is the
// caption, the part after it the shortcut text shown in menus. Without a
// tab, `Shortcut` has no value and the action keeps its own shortcut text.
struct TActionText {
  WString Caption;
  std::optional<WString> Shortcut;
};
TActionText SplitActionText(WStringView text);

// The start-up language choice: with DefLang the built-in English strings;
// otherwise the language file named by Lang (looked for in `folders`) is
// opened, its "Custom" section loaded and every UI string taken from it.
// True when a language file is in use, so the window applies it to itself.
bool SettleLanguage(const TOptions& options, const std::vector<WString>& folders, TMultiLang& language,
                    TResString& strings);

// The one UI string table of the program, created empty at start.
TResString& CreateGlobalResStrings();
void FreeGlobalResStrings();
TResString* GlobalResStrings();

}  // namespace quenlar
