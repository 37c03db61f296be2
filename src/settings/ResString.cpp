/*
 * Builds the program's UI string table and fills it either with built-in English or with the texts
 * of a language file's "Custom" section. One static table pairs each key with its English text and
 * with a member pointer into TResString, so every loader and lookup walks the same rows instead of
 * naming each field. Field captions come from "Field.<key>" lines kept in FieldCaptions, with the
 * table's own strings and the caller's English as fallbacks. A single global TResString is owned
 * here, created empty and freed by the entry points at the end.
 */
#include "ResString.h"

#include <algorithm>
#include <memory>

#include "platform/CodePage.h"

namespace quenlar {

namespace {

// One row per TResString member: the key is its line name in "Custom", then its English text, then
// the member it fills. A string left out of this table is never loaded, and neither Find nor
// FieldCaption can see it. Rows with an empty English text leave their member empty under
// LoadDefaults.
constexpr TResStringEntry kTable[] = {
    {"ShowExplorer", u"Show/Hide Explorer", &TResString::ShowExplorer},
    {"AddFiles", u"Add Files", &TResString::AddFiles},
    {"CopyTag", u"CopyTag", &TResString::CopyTag},
    {"About", u"About", &TResString::About},
    {"AddFolder", u"Add from Folder", &TResString::AddFolder},
    {"FindSubfolder", u"Find files of Subfolder", &TResString::FindSubfolder},
    {"Import", u"Import...", &TResString::Import},
    {"Export", u"Export...", &TResString::Export},
    {"EditFolder", u"Edit Folder", &TResString::EditFolder},
    {"Refresh", u"Refresh", &TResString::Refresh},
    {"Reload", u"Reload", &TResString::Reload},
    {"RemoveTag", u"Remove Tag", &TResString::RemoveTag},
    {"Options", u"Options", &TResString::Options},
    {"Exit", u"Exit", &TResString::Exit},
    {"PasteTag", u"Paste Tag", &TResString::PasteTag},
    {"SelectAll", u"Select All", &TResString::SelectAll},
    {"Cut", u"Cut", &TResString::Cut},
    {"SaveTag", u"Save Tag", &TResString::SaveTag},
    {"RenameFolder", u"Rename Folder", &TResString::RenameFolder},
    {"RenameFile", u"Rename File", &TResString::RenameFile},
    {"InverseSelection", u"Inverse Selection", &TResString::InverseSelection},
    {"Play", u"Play", &TResString::Play},
    {"Undo", u"Undo", &TResString::Undo},
    {"Redo", u"Redo", &TResString::Redo},
    {"Files", u"Files", &TResString::Files},
    {"Edit", u"Edit", &TResString::Edit},
    {"Favorite", u"Favorite", &TResString::Favorite},
    {"Add", u"Add", &TResString::Add},
    {"Organize", u"Organize", &TResString::Organize},
    {"Tools", u"Tools", &TResString::Tools},
    {"Help", u"Help", &TResString::Help},
    {"Website", u"Website", &TResString::Website},
    {"Forums", u"Forums", &TResString::Forums},
    {"OpenFolder", u"Open Folder", &TResString::OpenFolder},
    {"ReloadTag", u"Reload Tag", &TResString::ReloadTag},
    {"EditFilename", u"Edit Filename", &TResString::EditFilename},
    {"FileName", u"Filename", &TResString::FileName},
    {"Folder", u"Folder", &TResString::Folder},
    {"Rename", u"", &TResString::Rename},
    {"State", u"", &TResString::State},
    {"Version", u"Version", &TResString::Version},
    {"Artist", u"Artist", &TResString::Artist},
    {"Title", u"Title", &TResString::Title},
    {"Track", u"Track", &TResString::Track},
    {"Album", u"Album", &TResString::Album},
    {"Genre", u"Genre", &TResString::Genre},
    {"Year", u"Year", &TResString::Year},
    {"Comment", u"Comment", &TResString::Comment},
    {"Default", u"Default", &TResString::Default},
    {"NeedRestart", u"need to restart", &TResString::NeedRestart},
    {"Ok", u"Ok", &TResString::Ok},
    {"Cancel", u"Cancel", &TResString::Cancel},
    {"General", u"General", &TResString::General},
    {"Tag", u"Tag", &TResString::Tag},
    {"DetectSource", u"Source", &TResString::DetectSource},
    {"DetectConfidence", u"Confidence", &TResString::DetectConfidence},
    {"DetectPreview", u"Before -> after", &TResString::DetectPreview},
    {"DetectNone", u"Already right", &TResString::DetectNone},
    {"UndoLastChange", u"Undo Last Change", &TResString::UndoLastChange},
    {"History", u"History...", &TResString::History},
    {"HistoryTime", u"Time", &TResString::HistoryTime},
    {"HistoryChange", u"Change", &TResString::HistoryChange},
    {"HistoryFiles", u"Files", &TResString::HistoryFiles},
    {"HistoryUndone", u"Undone", &TResString::HistoryUndone},
    {"HistoryFile", u"File", &TResString::HistoryFile},
    {"HistoryAction", u"Action", &TResString::HistoryAction},
    {"HistoryKind", u"Kind", &TResString::HistoryKind},
    {"HistoryState", u"State", &TResString::HistoryState},
    {"HistoryOutcome", u"Outcome", &TResString::HistoryOutcome},
};

// Owns the global table; null until CreateGlobalResStrings and again after FreeGlobalResStrings.
std::unique_ptr<TResString> gResStrings;

}  // namespace

std::span<const TResStringEntry> ResStringTable() { return kTable; }

namespace {
// Only 'A' to 'Z' move, by 32 ('Q', 81, becomes 'q', 113); every other byte, including each byte
// of a UTF-8 sequence, is kept.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// Compares the sizes first, so std::equal never reads past the shorter key; "albumArtist" and
// "ALBUMARTIST" match.
bool SameKeyAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}
}  // namespace

void TResString::LoadDefaults() {
  // Writes through each row's member pointer. Clearing FieldCaptions makes FieldCaption fall back
  // to the table strings and the English captions.
  for (const TResStringEntry& e : kTable) this->*e.Text = e.English;
  FieldCaptions.clear();
}

void TResString::LoadFromLanguage(const TMultiLang& language) {
  // Every row is overwritten, so a key the language lacks leaves an empty string rather than the
  // English one, and a text left by an earlier load does not survive.
  for (const TResStringEntry& e : kTable) this->*e.Text = language.CustomText(W(e.Key));
  // The list is rebuilt from scratch, so a second load never mixes the captions of two languages.
  FieldCaptions.clear();
  constexpr std::u16string_view kPrefix = u"Field.";
  for (const WString& line : language.SectionLines(u"Custom")) {
    WStringView key;
    WStringView value;
    // Skips lines that do not split into key and value, keys no longer than "Field." itself (so
    // the name is never empty), and keys that do not start with "Field." in exactly this letter
    // case, such as "field.genre".
    if (!SplitProfileLine(line, key, value) || key.size() <= kPrefix.size() ||
        !std::equal(kPrefix.begin(), kPrefix.end(), key.begin()))
      continue;
    std::string name = WideToUtf8(key.substr(kPrefix.size()));
    // Lowered in ASCII only, so "Field.AlbumArtist=Albuminterpret" is stored as ("albumartist",
    // "Albuminterpret"). Duplicate keys are all appended, and FieldCaption takes the first one
    // that is not empty.
    for (char& c : name) c = LowerAscii(c);
    FieldCaptions.emplace_back(std::move(name), WString(value));
  }
}

// For key "artist" with no usable Field line, the search reaches the table row "Artist" whatever
// the key's case and returns its string when it is not empty. Otherwise the caller's English is
// returned. An empty "Field.genre=" line is passed over in favor of the table's Genre.
WString TResString::FieldCaption(std::string_view key, WStringView english) const {
  for (const auto& [name, caption] : FieldCaptions)
    if (SameKeyAnyCase(name, key) && !caption.empty()) return caption;
  for (const TResStringEntry& e : kTable)
    if (SameKeyAnyCase(e.Key, key) && !(this->*e.Text).empty()) return this->*e.Text;
  return WString(english);
}

// Unlike FieldCaption this is case-sensitive. The pointer refers into this object and stays valid
// only as long as it does.
const WString* TResString::Find(std::string_view key) const {
  for (const TResStringEntry& e : kTable)
    if (key == e.Key) return &(this->*e.Text);
  return nullptr;
}

// Splits at the first tab only: "Save Tag\tCtrl+S" gives "Save Tag" and "Ctrl+S", and any later
// tabs stay in the shortcut. "Save Tag\t" gives a shortcut that is present but empty, unlike text
// without a tab.
TActionText SplitActionText(WStringView text) {
  std::size_t tab = text.find(u'\t');
  if (tab == WStringView::npos) return {WString(text), std::nullopt};
  return {WString(text.substr(0, tab)), WString(text.substr(tab + 1))};
}

bool SettleLanguage(const TOptions& options, const std::vector<WString>& folders, TMultiLang& language,
                    TResString& strings) {
  // With DefLang the language object is left untouched and false is returned.
  if (options.DefLang) {
    strings.LoadDefaults();
    return false;
  }
  // A name that leads to no file reads as a missing file: no sections, so
  // every UI string is empty, the same as for a file without them.
  language.OpenLanguage(FindLanguageFile(AnsiToWide(options.Lang), folders));
  // Loads the "Custom" section that LoadFromLanguage then reads.
  language.LoadCustom();
  strings.LoadFromLanguage(language);
  return true;
}

// Any earlier table is destroyed, so references taken from it no longer hold. The new strings stay
// empty until LoadDefaults or LoadFromLanguage runs.
TResString& CreateGlobalResStrings() {
  gResStrings = std::make_unique<TResString>();
  return *gResStrings;
}

void FreeGlobalResStrings() { gResStrings.reset(); }

TResString* GlobalResStrings() { return gResStrings.get(); }

}  // namespace quenlar
