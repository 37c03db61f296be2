/*
 * Tests TResString, the program's texts held as members and reached through ResStringTable, whose
 * entries pair a key with a member pointer. Texts come either from LoadDefaults (English) or from
 * a TMultiLang language file through LoadCustom and LoadFromLanguage. SettleLanguage makes the
 * start-up choice between the two from the options. Further tests cover splitting action text at a
 * tab, a language file's form texts, field captions and the global object.
 */
#include "settings/ResString.h"

#include <gtest/gtest.h>

#include <set>

#include "SettingsTestSupport.h"

namespace quenlar {
namespace {

using test::LegacyCodePageGuard;
using test::TempDir;
using test::Utf16File;
using test::WriteAll;

// The folder of the language files shipped with the sources, taken from a build-time macro.
const WString kGermanFolder = W(QUENLAR_SOURCE_DIR "/resources/lang/");

// Each entry's member is written with its own key, then all are checked. If two entries shared one
// member, the later write would make the earlier check fail.
TEST(ResString, TableOfKeysAndEnglishTexts) {
  // Every key once, each with a string of its own.
  std::set<std::string> keys;
  TResString own;
  for (const TResStringEntry& e : ResStringTable()) {
    EXPECT_TRUE(keys.insert(e.Key).second) << e.Key;
    own.*e.Text = W(e.Key);
  }
  // The table has 69 keys.
  EXPECT_EQ(keys.size(), 69u);
  for (const TResStringEntry& e : ResStringTable()) EXPECT_EQ(own.*e.Text, W(e.Key));

  TResString s;
  s.LoadDefaults();
  // The texts that differ from their keys, and the two that are empty.
  const std::pair<const char*, const char16_t*> texts[] = {
      {"ShowExplorer", u"Show/Hide Explorer"}, {"AddFolder", u"Add from Folder"},
      {"FindSubfolder", u"Find files of Subfolder"}, {"Import", u"Import..."},
      {"FileName", u"Filename"}, {"NeedRestart", u"need to restart"},
      {"InverseSelection", u"Inverse Selection"}, {"CopyTag", u"CopyTag"},
      {"Rename", u""}, {"State", u""}, {"Ok", u"Ok"}, {"DetectPreview", u"Before -> after"},
      {"UndoLastChange", u"Undo Last Change"}, {"HistoryTime", u"Time"},
  };
  for (const auto& [key, english] : texts) {
    ASSERT_NE(s.Find(key), nullptr) << key;
    EXPECT_EQ(*s.Find(key), english) << key;
  }
  EXPECT_EQ(s.SaveTag, u"Save Tag");
  // Find matches keys case-sensitively, yet a language file's "savetag" still fills SaveTag
  // (OnlySaveTagInCustom…), so the file lookup is not case-sensitive.
  EXPECT_EQ(s.Find("savetag"), nullptr);
  EXPECT_EQ(s.Find("Nonsense"), nullptr);
}

// The split is at the first tab: the caption is before it, and everything after is the shortcut,
// further tabs included. With no tab there is no shortcut; a trailing tab gives an empty one.
TEST(ResString, ActionTextsWithAShortcutAfterATab) {
  struct Case {
    const char16_t* text;
    const char16_t* caption;
    const char16_t* shortcut;  // null: the action keeps its own
  };
  const Case cases[] = {
      {u"Tag speichern", u"Tag speichern", nullptr},
      {u"Dateiname bearbeiten\tF2", u"Dateiname bearbeiten", u"F2"},
      {u"a\tb\tc", u"a", u"b\tc"},
      {u"\tStrg+G", u"", u"Strg+G"},
      {u"Leer\t", u"Leer", u""},
      {u"", u"", nullptr},
  };
  for (const Case& c : cases) {
    TActionText t = SplitActionText(c.text);
    EXPECT_EQ(t.Caption, c.caption) << WideToUtf8(c.text);
    EXPECT_EQ(t.Shortcut.has_value(), c.shortcut != nullptr) << WideToUtf8(c.text);
    if (c.shortcut && t.Shortcut) {
      EXPECT_EQ(*t.Shortcut, c.shortcut);
    }
  }
}

// The start-up choice between the built-in texts and a language file.
struct Settled {
  TempDir dir;
  LegacyCodePageGuard codePage;
  TOptions options;
  TMultiLang language;
  TResString strings;
  bool inUse = false;
  // Options load with no file, then DefLang and Lang are overwritten. The language file is written
  // only when bytes are given, and the temp folder is the only place searched.
  Settled(const char* lang, bool defLang, const std::string& fileBytes)
      : options(W(dir.File("quenlar.ini"))) {
    options.LoadOptions(kLangIdNone);
    if (!fileBytes.empty()) WriteAll(dir.NativeFile("Mine.lng"), fileBytes);
    options.DefLang = defLang;
    options.Lang = lang;
    inUse = SettleLanguage(options, {W(dir.File(""))}, language, strings);
  }
};

// DefLang wins even though Mine.lng exists: no file is opened and the English texts are used.
TEST(ResString, BuiltInTextsWhenDefLang) {
  Settled s("Mine", true, Utf16File("[Custom]\r\nSaveTag=Tag speichern\r\n"));
  EXPECT_FALSE(s.inUse);
  EXPECT_FALSE(s.language.IsOpen());
  EXPECT_EQ(s.strings.SaveTag, u"Save Tag");
  EXPECT_EQ(s.strings.Artist, u"Artist");
}

// Once a language file is in use there is no English fallback; every text the file lacks is empty.
TEST(ResString, OnlySaveTagInCustomLeavesEveryOtherTextEmpty) {
  Settled s("Mine", false, Utf16File("[Custom]\r\nsavetag=Tag speichern\r\n"));
  EXPECT_TRUE(s.inUse);
  EXPECT_EQ(s.strings.SaveTag, u"Tag speichern");
  for (const TResStringEntry& e : ResStringTable())
    if (std::string_view(e.Key) != "SaveTag") {
      EXPECT_EQ(s.strings.*e.Text, u"") << e.Key;
    }
}

// A missing name, a relative path out of the folder and an absolute path all fail to find
// Mine.lng. Yet the language counts as in use and every text is empty.
TEST(ResString, ALanguageNameThatLeadsNowhereGivesEmptyTexts) {
  for (const char* lang : {"Missing", "../Mine", "/etc/passwd"}) {
    Settled s(lang, false, Utf16File("[Custom]\r\nSaveTag=Tag speichern\r\n"));
    EXPECT_TRUE(s.inUse) << lang;
    EXPECT_EQ(s.strings.SaveTag, u"") << lang;
    EXPECT_EQ(s.strings.Artist, u"") << lang;
  }
}

TEST(ResString, TheGermanLanguageFile) {
  LegacyCodePageGuard codePage;
  // FindLanguageFile adds ".lng" to the name inside the given folder.
  ASSERT_EQ(FindLanguageFile(u"German", {kGermanFolder}), kGermanFolder + u"German.lng");
  TMultiLang lang;
  ASSERT_TRUE(lang.OpenLanguage(kGermanFolder + u"German.lng"));
  EXPECT_EQ(lang.Profile.Language, u"Deutsch");
  EXPECT_EQ(lang.Profile.Country, u"Deutschland");

  // LoadCustom must come before LoadFromLanguage for the texts to be filled.
  lang.LoadCustom();
  TResString s;
  s.LoadFromLanguage(lang);
  // Every text, also those the built-in English leaves blank (the Rename
  // and State headers); key names are the program's, not the file's.
  for (const TResStringEntry& e : ResStringTable()) EXPECT_FALSE((s.*e.Text).empty()) << e.Key;
  EXPECT_EQ(s.SaveTag, u"Tag speichern");
  // The German edit text has no tab, so the action keeps its own shortcut.
  TActionText edit = SplitActionText(s.EditFilename);
  EXPECT_EQ(edit.Caption, u"Dateiname bearbeiten");
  EXPECT_FALSE(edit.Shortcut);

  // The main form's texts hold one tab control: child 2, with five page captions.
  TFormTexts main = lang.FormTexts(u"frmMain");
  ASSERT_EQ(main.Tabs.size(), 1u);
  EXPECT_EQ(main.Tabs[0].Child, 2);
  EXPECT_EQ(main.Tabs[0].Texts, (std::vector<WString>{u"Tag", u"Umbenennen", u"Codepage", u"Importliste",
                                                      u"Protokoll"}));
  for (const char16_t* form : {u"frmOption", u"frmMacro", u"frmFavorites"}) {
    TFormTexts texts = lang.FormTexts(form);
    ASSERT_FALSE(texts.Items.empty()) << WideToUtf8(form);
    EXPECT_TRUE(texts.Items.front().IsCaption) << WideToUtf8(form);
  }
}

// The global object starts with empty texts, not the defaults, until something loads it.
TEST(ResString, GlobalObjectIsCreatedEmpty) {
  EXPECT_EQ(GlobalResStrings(), nullptr);
  TResString& s = CreateGlobalResStrings();
  EXPECT_EQ(GlobalResStrings(), &s);
  EXPECT_EQ(s.SaveTag, u"");
  FreeGlobalResStrings();
  EXPECT_EQ(GlobalResStrings(), nullptr);
}

}  // namespace
}  // namespace quenlar

namespace quenlar {
namespace {

// FieldCaption returns the language file's caption when it has one, and otherwise the English text
// passed in; after LoadDefaults the English text is used.
TEST(ResString, FieldCaptionsFromTheLanguageFileTheSevenStringsOrEnglish) {
  LegacyCodePageGuard codePage;
  TMultiLang lang;
  ASSERT_TRUE(lang.OpenLanguage(kGermanFolder + u"German.lng"));
  lang.LoadCustom();
  TResString s;
  s.LoadFromLanguage(lang);
  EXPECT_EQ(s.FieldCaption("albumartist", u"Album Artist"), u"Albuminterpret");
  EXPECT_EQ(s.FieldCaption("artist", u"Artist"), u"Interpret");
  EXPECT_EQ(s.FieldCaption("musicbrainz_albumid", u"MusicBrainz Album Id"), u"MusicBrainz Album Id");
  s.LoadDefaults();
  EXPECT_EQ(s.FieldCaption("albumartist", u"Album Artist"), u"Album Artist");
}

}  // namespace
}  // namespace quenlar
