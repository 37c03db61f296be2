/*
 * Tests how TOptions reads and writes its options file, and the helpers around it: locale to
 * language mapping, the user's language from the environment, favorites, where the file lives and
 * the global object. Most tests go through Loaded, which writes a UTF-16 file, builds TOptions on
 * its path, calls LoadOptions with a language id and can call SaveOptions and read the file back.
 * Construction and loading are separate steps, and LoadOptions takes the id as an argument, so a
 * test picks the locale without touching the environment. Loading can change the process-wide
 * legacy code page, so every test that loads holds a LegacyCodePageGuard.
 */
#include "settings/Options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "SettingsTestSupport.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"

namespace quenlar {
namespace {

using test::LegacyCodePageGuard;
using test::ReadAll;
using test::ReadUtf16File;
using test::TempDir;
using test::Utf16File;
using test::WriteAll;

using Lines = std::vector<WString>;

// Options loaded from a file with `content` (none when null), as a user
// whose locale gives `langId`.
struct Loaded {
  // Each Loaded has its own TempDir, so one test's file never feeds another's load.
  TempDir dir;
  // Declared after dir, so it is destroyed first and restores the code page that an AnsiCodePage
  // key in the file may have changed for the whole process.
  LegacyCodePageGuard codePage;
  std::unique_ptr<TOptions> options;
  // The content is stored as UTF-16LE with a byte-order mark, the form SaveOptions writes. A null
  // content leaves no file, which is the first-run case where FileExisted stays false.
  Loaded(const char* content, std::uint16_t langId) {
    if (content) WriteAll(dir.NativeFile("quenlar.ini"), Utf16File(content));
    // The path goes in at construction and nothing is read until LoadOptions, which gets the
    // locale's language id from the caller.
    options = std::make_unique<TOptions>(W(dir.File("quenlar.ini")));
    options->LoadOptions(langId);
  }
  // Saves, then reads the file back as UTF-8 so tests can compare it with plain literals that keep
  // the file's \r\n line ends.
  std::string Saved() {
    options->SaveOptions();
    return ReadUtf16File(dir.NativeFile("quenlar.ini"));
  }
};

// With no file every setting takes its built-in default. DefaultFolder comes from HomeFolder, and
// an empty CoverNames stands for the built-in cover names, not for none.
TEST(Options, DefaultsWithoutAFile) {
  Loaded l(nullptr, kLangIdNone);
  const TOptions& o = *l.options;
  EXPECT_TRUE(o.ShowFolderTree);
  EXPECT_TRUE(o.ShowIcon);
  EXPECT_TRUE(o.AutoChange);
  EXPECT_TRUE(o.DisplayValue);
  EXPECT_EQ(o.DefaultTagVendor, 1);
  EXPECT_FALSE(o.FileExisted);
  EXPECT_EQ(o.StartupFolder, 0);
  EXPECT_EQ(o.LastFolder, u"");
  EXPECT_EQ(o.DefaultFolder, W(HomeFolder()));
  EXPECT_EQ(o.CurOptionTab, 0);
  EXPECT_EQ(o.ID3v2Version, 4);
  EXPECT_EQ(o.ID3v2Encoding, 3);
  EXPECT_FALSE(o.KeepFileTime);
  EXPECT_TRUE(o.KeepID3v2Version);
  EXPECT_FALSE(o.IncludeSubfolders);
  EXPECT_EQ(o.AnsiCodePage, 0);
  // The two file/tag pattern lists start with three numbered entries. The import list starts as
  // "1=…" then "0=…", and FirstSaveWritesEveryKeyInOrder shows it saved renumbered by position.
  EXPECT_EQ(o.FileTagMacros, (Lines{u"0=/n. /t", u"1=/n - /t", u"2=/n /t"}));
  EXPECT_EQ(o.TagFileMacros, (Lines{u"0=/n. /t", u"1=/n - /t", u"2=/n /t"}));
  EXPECT_EQ(o.ImportMacros, (Lines{u"1=/n|/t|/a|/b|/y|/g|/c", u"0=/t"}));
  EXPECT_TRUE(o.Favorites.empty());
  EXPECT_FALSE(o.LanguageChanged);
  EXPECT_TRUE(o.CoverNames.empty());  // the built-in names
  EXPECT_EQ(o.PictureMaxSide, 1000);
  EXPECT_EQ(o.PictureQuality, 90);
  EXPECT_EQ(o.PictureCheckKB, 500);
}

// The picture tools' settings come back as stored; names are a list parted
// by ";", and sizes out of range are brought within it.
TEST(Options, PictureSettingsComeBackAndStayInRange) {
  // Cover names are split on ";" and trimmed: " Front.PNG " and " cover.jpg " are kept, the empty
  // part between ";;" is dropped and so is "a/b.jpg", which contains a slash. The save joins what
  // is left with "; ".
  Loaded l("[Pictures]\r\nCoverNames= Front.PNG ;;a/b.jpg; cover.jpg \r\nMaxSide=600\r\nQuality=75\r\nCheckKB=64\r\n",
           kLangIdNone);
  EXPECT_EQ(l.options->CoverNames, (Lines{u"Front.PNG", u"cover.jpg"}));
  EXPECT_EQ(l.options->PictureMaxSide, 600);
  EXPECT_EQ(l.options->PictureQuality, 75);
  EXPECT_EQ(l.options->PictureCheckKB, 64);
  EXPECT_NE(l.Saved().find("[Pictures]\r\nCoverNames=Front.PNG; cover.jpg\r\nMaxSide=600\r\nQuality=75\r\nCheckKB=64\r\n"),
            std::string::npos);
  // Each size is clamped to its range: MaxSide 1 is raised to kMinPictureSide, Quality 500 is
  // lowered to 100 and CheckKB 0 is raised to 1.
  Loaded wild("[Pictures]\r\nMaxSide=1\r\nQuality=500\r\nCheckKB=0\r\n", kLangIdNone);
  EXPECT_EQ(wild.options->PictureMaxSide, kMinPictureSide);
  EXPECT_EQ(wild.options->PictureQuality, 100);
  EXPECT_EQ(wild.options->PictureCheckKB, 1);
}

// A first save writes every section and key in a fixed order, even when all are defaults. A German
// locale with no file stores Lang=German and DefLang=0, and the Journal, Batch and Window sections
// appear with their defaults.
TEST(Options, FirstSaveWritesEveryKeyInOrder) {
  Loaded l(nullptr, kLangIdGerman);
  // Changed after loading, to show the save writes the object's current values rather than what
  // was read.
  l.options->LastFolder = u"/music/new";
  std::string home = HomeFolder();
  EXPECT_EQ(l.Saved(),
            "[View]\r\nShowFolderTree=1\r\nShowIcon=1\r\nAutoChange=1\r\nDisplayValue=1\r\nIncludeSubfolders=0\r\n"
            "DefLang=0\r\nCurOptionTab=0\r\nLang=German\r\nDefault TagVendor=1\r\nStartup Folder=0\r\n"
            "Last Folder=/music/new\r\nDefault Folder=" + home + "\r\nAnsiCodePage=0\r\n\r\n"
            "[ID3v2]\r\nVersion=4\r\nEncoding=3\r\nKeepFileTime=0\r\nKeepVersion=1\r\n\r\n"
            "[Journal]\r\nDays=30\r\nMaxMB=256\r\nRequireUndo=0\r\n\r\n"
            "[Batch]\r\nJobs=4\r\n\r\n"
            "[Pictures]\r\nCoverNames=\r\nMaxSide=1000\r\nQuality=90\r\nCheckKB=500\r\n\r\n"
            "[Window]\r\nLeft=0\r\nTop=0\r\nWidth=0\r\nHeight=0\r\nMaximized=0\r\nTreeWidth=0\r\n"
            "ColumnWidths=\r\nColumnOrder=\r\nSortColumn=-1\r\nSortDescending=0\r\n\r\n"
            "[TagFile]\r\n0=/n. /t\r\n1=/n - /t\r\n2=/n /t\r\n\r\n"
            "[FileTag]\r\n0=/n. /t\r\n1=/n - /t\r\n2=/n /t\r\n\r\n"
            "[ImportMacro]\r\n0=/n|/t|/a|/b|/y|/g|/c\r\n1=/t\r\n\r\n");
}

// The automatic choice from the user's locale, made only when the file
// names no language and does not ask for the built-in texts.
TEST(Options, TheWindowPlaceComesBackAndDamagedListsKeepTheBuiltInColumns) {
  {
    // Window values come back as stored, a negative Left included, and the save writes them back
    // unchanged.
    Loaded l("[Window]\r\nLeft=-20\r\nTop=15\r\nWidth=900\r\nHeight=600\r\nMaximized=1\r\nTreeWidth=250\r\n"
             "ColumnWidths=215,188,60,30,60,90,200,30,175,80,50,160\r\nColumnOrder=1,0,2,3,4,5,6,7,8,9,10,11\r\n"
             "SortColumn=7\r\nSortDescending=1\r\n",
             kLangIdNone);
    const TWindowPlace& w = l.options->Window;
    EXPECT_EQ(w.Left, -20);
    EXPECT_EQ(w.Top, 15);
    EXPECT_EQ(w.Width, 900);
    EXPECT_EQ(w.Height, 600);
    EXPECT_TRUE(w.Maximized);
    EXPECT_EQ(w.TreeWidth, 250);
    EXPECT_EQ(w.ColumnWidths, (std::vector<std::int32_t>{215, 188, 60, 30, 60, 90, 200, 30, 175, 80, 50, 160}));
    EXPECT_EQ(w.ColumnOrder.front(), 1);
    EXPECT_EQ(w.SortColumn, 7);
    EXPECT_TRUE(w.SortDescending);
    const std::string saved = l.Saved();
    EXPECT_NE(saved.find("ColumnWidths=215,188,60,30,60,90,200,30,175,80,50,160\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Left=-20\r\n"), std::string::npos);
  }
  // An empty item, a non-number, a negative width, a trailing comma or a value too large each
  // empty the whole ColumnWidths list; no part of a damaged list is kept.
  for (const char* damaged : {"1,,2", "1,x", "-5,3", "3,", "99999999"}) {
    const std::string content = std::string("[Window]\r\nColumnWidths=") + damaged + "\r\n";
    Loaded l(content.c_str(), kLangIdNone);
    EXPECT_TRUE(l.options->Window.ColumnWidths.empty()) << damaged;
  }
}

// The language id depends on language and territory: de_CH gets a different id from de_DE but
// still maps to German, while zh_SG, English, Portuguese, C, POSIX and the empty name give 0 and
// leave the built-in texts.
TEST(Options, LanguageChoiceFromTheLocale) {
  struct Case {
    const char* locale;
    std::uint16_t langId;
    const char* lang;  // UTF-8; empty: the built-in English texts
  };
  const Case cases[] = {
      {"de_DE.UTF-8", 1031, "German"},
      {"de", 1031, "German"},
      {"de_AT.UTF-8@euro", 1031, "German"},
      {"de_CH.UTF-8", 2055, "German"},
      {"zh_TW.UTF-8", 1028, "ChineseTrad"},
      {"zh_HK.Big5-HKSCS", 3076, "ChineseTrad"},
      {"zh_CN.GB18030", 2052, "ChineseSimp"},
      {"zh_SG.UTF-8", 0, ""},
      {"es_ES.UTF-8", 1034, "Spanish"},
      {"fr_FR.UTF-8", 1036, "Fran\xC3\xA7" "ais"},
      {"it_IT", 1040, "Italian"},
      {"ja_JP.eucJP", 1041, "Japanese"},
      {"ko_KR.UTF-8", 1042, "Korean"},
      {"ru_RU.KOI8-R", 1049, "Russian"},
      {"en_US.UTF-8", 0, ""},
      {"pt_BR.UTF-8", 0, ""},
      {"C", 0, ""},
      {"POSIX", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LangIdFromLocaleName(c.locale), c.langId) << c.locale;
    // "Lang" is legacy code page text: Western European for the French name.
    Loaded l("[View]\r\nAnsiCodePage=1252\r\n", c.langId);
    // With AnsiCodePage=1252 in the file, AnsiToWide decodes the stored name through that page
    // before it is compared as UTF-8.
    EXPECT_EQ(WideToUtf8(AnsiToWide(l.options->Lang)), c.lang) << c.locale;
    // DefLang is true exactly when the case expects no language name.
    EXPECT_EQ(l.options->DefLang, *c.lang == '\0') << c.locale;
  }
  // Windows' identifier for US English is no language of the table either.
  EXPECT_EQ(LanguageForLangId(kLangIdEnglishUS), "");
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG. An empty value is skipped like an unset one,
// and with none set the id is kLangIdNone.
TEST(Options, UserLanguageFromTheEnvironment) {
  struct Var {
    const char* name;
    std::string saved;
    bool set;
  };
  // The three variables are recorded first so the process environment can be put back for later
  // tests.
  Var vars[] = {{"LC_ALL", "", false}, {"LC_MESSAGES", "", false}, {"LANG", "", false}};
  for (Var& v : vars)
    if (const char* value = std::getenv(v.name)) v.saved = value, v.set = true;
  // A null argument unsets its variable; any other value, the empty string included, sets it.
  auto put = [](const char* all, const char* messages, const char* lang) {
    for (auto [name, value] : {std::pair{"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}})
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
  };
  put("ja_JP.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8");
  EXPECT_EQ(GetUserDefaultLangID(), kLangIdJapanese);
  put("", "de_DE.UTF-8", "ru_RU.UTF-8");  // set but empty counts as not set
  EXPECT_EQ(GetUserDefaultLangID(), kLangIdGerman);
  put(nullptr, nullptr, "ru_RU.UTF-8");
  EXPECT_EQ(GetUserDefaultLangID(), kLangIdRussian);
  put(nullptr, nullptr, nullptr);
  EXPECT_EQ(GetUserDefaultLangID(), kLangIdNone);
  // Restores each variable to its recorded value, or unsets it if it was not set before.
  for (Var& v : vars) v.set ? ::setenv(v.name, v.saved.c_str(), 1) : ::unsetenv(v.name);
}

// The automatic choice happens on a load with no stored choice, and the save stores it. A later
// load with a different locale keeps "German". US English stores DefLang=1 with an empty Lang. A
// file that already says DefLang=1 stops any choice from the German locale.
TEST(Options, LanguageChoiceIsMadeOncePerFile) {
  {
    Loaded l(nullptr, kLangIdGerman);
    EXPECT_EQ(l.options->Lang, "German");
    EXPECT_FALSE(l.options->DefLang);
    std::string saved = l.Saved();
    EXPECT_NE(saved.find("Lang=German\r\n"), std::string::npos);
    EXPECT_NE(saved.find("DefLang=0\r\n"), std::string::npos);
    // The next start keeps the stored choice whatever the locale says.
    TOptions next(W(l.dir.File("quenlar.ini")));
    next.LoadOptions(kLangIdJapanese);
    EXPECT_EQ(next.Lang, "German");
  }
  {
    Loaded l(nullptr, kLangIdEnglishUS);
    EXPECT_TRUE(l.options->DefLang);
    EXPECT_EQ(l.options->Lang, "");
    EXPECT_NE(l.Saved().find("DefLang=1\r\nCurOptionTab=0\r\nLang=\r\n"), std::string::npos);
  }
  {
    Loaded l("[View]\r\nDefLang=1\r\n", kLangIdGerman);
    EXPECT_TRUE(l.options->DefLang);
    EXPECT_EQ(l.options->Lang, "");
  }
}

// Reading rules: any nonzero number is true, a non-number keeps the default, and a 0x prefix is
// read as hexadecimal ("0x0" gives false, "0x1" gives tab 1). The tag kind 2 falls back to 1,
// while startup folder 7 is kept as it is.
TEST(Options, StoredValuesAndTheirFallbacks) {
  Loaded l("[View]\r\nShowFolderTree=0\r\nShowIcon=2\r\nAutoChange=junk\r\nDisplayValue=0x0\r\n"
           "Default TagVendor=2\r\nStartup Folder=7\r\nLast Folder=/a/b\r\nDefault Folder=/c\r\n"
           "CurOptionTab=0x1\r\nLang=Italian\r\n"
           "[ID3v2]\r\nVersion=3\r\nEncoding=2\r\nKeepFileTime=1\r\n",
           kLangIdGerman);
  const TOptions& o = *l.options;
  EXPECT_FALSE(o.ShowFolderTree);
  EXPECT_TRUE(o.ShowIcon);       // any nonzero number is true
  EXPECT_TRUE(o.AutoChange);     // not a number: the default
  EXPECT_FALSE(o.DisplayValue);
  EXPECT_EQ(o.DefaultTagVendor, 1);  // no tag kind 2: the window would have no tag object for it
  EXPECT_EQ(o.StartupFolder, 7);     // kept: opens no folder at start
  EXPECT_EQ(o.LastFolder, u"/a/b");
  EXPECT_EQ(o.DefaultFolder, u"/c");
  EXPECT_EQ(o.CurOptionTab, 1);
  EXPECT_EQ(o.Lang, "Italian");
  EXPECT_EQ(o.ID3v2Version, 3);
  EXPECT_EQ(o.ID3v2Encoding, 2);     // reaches the tag saves unchanged
  EXPECT_TRUE(o.KeepFileTime);

  // Kinds 1, 3 and 4 are each accepted as stored.
  for (int vendor : {1, 3, 4}) {
    std::string text = "[View]\r\nDefault TagVendor=" + std::to_string(vendor) + "\r\n";
    Loaded v(text.c_str(), kLangIdNone);
    EXPECT_EQ(v.options->DefaultTagVendor, vendor);
  }
  // A file that lacks the key still gives kind 1, and FileExisted reports that a file was there.
  Loaded existing("[View]\r\nShowIcon=1\r\n", kLangIdNone);
  EXPECT_EQ(existing.options->DefaultTagVendor, 1);
  EXPECT_TRUE(existing.options->FileExisted);
}

// Written by hand in UTF-8, as people edit files here: every setting counts,
// the journal's demand for undo above all.
TEST(Options, AHandWrittenUtf8FileIsRead) {
  // A plain UTF-8 file with LF line ends, no byte-order mark, a leading comment line and spaces
  // around "=" is still read, and the accented folder name decodes from UTF-8.
  TempDir dir;
  LegacyCodePageGuard codePage;
  WriteAll(dir.NativeFile("quenlar.ini"),
           "; mine\n[Journal]\nRequireUndo=1\nDays = 7\n\n[View]\nLast Folder=/music/\xC3\xA9t\xC3\xA9\n");
  TOptions o(W(dir.File("quenlar.ini")));
  o.LoadOptions(kLangIdNone);
  EXPECT_TRUE(o.RequireUndo);
  EXPECT_EQ(o.JournalDays, 7);
  EXPECT_EQ(o.LastFolder, u"/music/\u00E9t\u00E9");
}

// AnsiCodePage is read first and set process-wide, so the Lang text in the UTF-16 file is
// converted into that page's single bytes, one per letter. Saving converts them back to the same
// file text.
TEST(Options, LegacyCodePageIsAppliedBeforeTheLanguageName) {
  {
    // "Русский" in a file whose code page setting is Cyrillic.
    Loaded l("[View]\r\nAnsiCodePage=1251\r\nLang=\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9\r\n",
             kLangIdNone);
    EXPECT_EQ(l.options->AnsiCodePage, 1251);
    EXPECT_EQ(LegacyCodePageSetting(), 1251);
    EXPECT_EQ(l.options->Lang, "\xD0\xF3\xF1\xF1\xEA\xE8\xE9");
    EXPECT_NE(l.Saved().find("Lang=\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9\r\n"),
              std::string::npos);
  }
  // A number out of range, a negative number or a non-number each leave both the option and the
  // process setting at 0.
  for (const char* unusable : {"12345", "-1", "junk"}) {
    std::string text = std::string("[View]\r\nAnsiCodePage=") + unusable + "\r\n";
    Loaded l(text.c_str(), kLangIdNone);
    EXPECT_EQ(l.options->AnsiCodePage, 0) << unusable;
    EXPECT_EQ(LegacyCodePageSetting(), 0) << unusable;
  }
}

// A section holding only blank, whitespace or comment lines, including a commented-out ";0=/a",
// counts as empty and gets the defaults. A section with real lines keeps them verbatim, including
// "loose", which has no "=".
TEST(Options, PatternSectionsWithoutLinesGetDefaults) {
  Loaded l("[FileTag]\r\n\r\n   \r\n; a comment\r\n[TagFile]\r\n;0=/a\r\n[ImportMacro]\r\n5=/t - /a\r\nloose\r\n",
           kLangIdNone);
  EXPECT_EQ(l.options->FileTagMacros, (Lines{u"0=/n. /t", u"1=/n - /t", u"2=/n /t"}));
  EXPECT_EQ(l.options->TagFileMacros, (Lines{u"0=/n. /t", u"1=/n - /t", u"2=/n /t"}));
  // Lines are taken in file order whatever their keys say.
  EXPECT_EQ(l.options->ImportMacros, (Lines{u"5=/t - /a", u"loose"}));
}

// On save each pattern gets its position as its number: "5=c=d" becomes "2=c=d", replacing only
// the text before the first "=", and "no equals sign" gains "3=". An empty list drops its whole
// section, so the next load gives that list its defaults again.
TEST(Options, PatternListsAreRenumberedAndEmptyListsVanish) {
  Loaded l("[FileTag]\r\n0=old\r\n[TagFile]\r\n0=x\r\n", kLangIdNone);
  // As the window stores its lists: positions with gaps where empty items were.
  l.options->FileTagMacros = {u"0=a", u"2=b", u"5=c=d", u"no equals sign"};
  l.options->TagFileMacros.clear();
  l.options->ImportMacros = {u"3=/t"};
  std::string saved = l.Saved();
  EXPECT_NE(saved.find("[FileTag]\r\n0=a\r\n1=b\r\n2=c=d\r\n3=no equals sign\r\n\r\n"), std::string::npos);
  EXPECT_EQ(saved.find("[TagFile]"), std::string::npos);
  EXPECT_NE(saved.find("[ImportMacro]\r\n0=/t\r\n\r\n"), std::string::npos);

  TOptions next(W(l.dir.File("quenlar.ini")));
  next.LoadOptions(kLangIdNone);
  EXPECT_EQ(next.TagFileMacros, (Lines{u"0=/n. /t", u"1=/n - /t", u"2=/n /t"}));
  EXPECT_EQ(next.FileTagMacros, (Lines{u"0=a", u"1=b", u"2=c=d", u"3=no equals sign"}));
}

// Everything after the first "=" is the macro, even when it is empty or contains more "=". A line
// with no "=" is its own macro.
TEST(Options, MacroTextIsWhatFollowsTheFirstEqualsSign) {
  EXPECT_EQ(MacroText(u"0=/n - /t"), u"/n - /t");
  EXPECT_EQ(MacroText(u"1=a=b"), u"a=b");
  EXPECT_EQ(MacroText(u"2="), u"");
  EXPECT_EQ(MacroText(u"plain"), u"plain");
}

// AddFavorite returns false for an exact duplicate and for a path with a line break, and true for
// a path that differs only in letter case. That leaves 3 loaded plus 2 added, 5 in all.
TEST(Options, FavoritesAddLoadAndSave) {
  Loaded l("[Favorites]\r\n/music/rock=\r\n/music/hand written\r\n/odd=path=\r\n", kLangIdNone);
  TOptions& o = *l.options;
  // The stored "=" goes; a hand-written line without it loses its last character.
  EXPECT_EQ(o.Favorites, (Lines{u"/music/rock", u"/music/hand writte", u"/odd=path"}));

  EXPECT_FALSE(o.AddFavorite(u"/music/rock"));
  EXPECT_TRUE(o.AddFavorite(u"/Music/Rock"));   // differs in letter case: a second favorite
  EXPECT_TRUE(o.AddFavorite(u"/music/jazz"));
  EXPECT_FALSE(o.AddFavorite(u"/music/jazz"));
  EXPECT_FALSE(o.AddFavorite(u"/tmp/line\nbreak"));
  EXPECT_EQ(o.Favorites.size(), 5u);

  // Until SaveFavorites the file's section stays as it was.
  std::string before = l.Saved();
  EXPECT_NE(before.find("[Favorites]\r\n/music/rock=\r\n/music/hand written\r\n/odd=path=\r\n"), std::string::npos);

  // SaveFavorites writes the whole list, each entry followed by "=", so the shortened hand-written
  // entry is stored shortened.
  o.SaveFavorites();
  std::string after = l.Saved();
  EXPECT_NE(after.find("[Favorites]\r\n/music/rock=\r\n/music/hand writte=\r\n/odd=path=\r\n/Music/Rock=\r\n"
                       "/music/jazz=\r\n\r\n"),
            std::string::npos);

  TOptions next(W(l.dir.File("quenlar.ini")));
  next.LoadOptions(kLangIdNone);
  EXPECT_EQ(next.Favorites, o.Favorites);
}

// The first save creates the missing nested folders. A save whose rename step fails leaves the old
// file byte for byte and no second file in the folder.
TEST(Options, SaveCreatesTheFolderAndAFailureKeepsTheOldFile) {
  TempDir dir;
  LegacyCodePageGuard codePage;
  {
    TOptions fresh(W(dir.File("config/quenlar/quenlar.ini")));
    fresh.LoadOptions(kLangIdNone);
    fresh.SaveOptions();
    EXPECT_NE(ReadUtf16File(dir.NativeFile("config/quenlar/quenlar.ini")).find("[View]\r\n"), std::string::npos);
  }
  const std::string old = ReadAll(dir.NativeFile("config/quenlar/quenlar.ini"));
  TOptions o(W(dir.File("config/quenlar/quenlar.ini")));
  o.LoadOptions(kLangIdNone);
  o.LastFolder = u"/changed";
  // The injected fault targets only the rename operation, and ClearFault must run before the
  // checks that read the folder.
  InjectFault(1, EIO, static_cast<unsigned>(IoOp::Rename));
  o.SaveOptions();  // silent
  ClearFault();
  EXPECT_EQ(ReadAll(dir.NativeFile("config/quenlar/quenlar.ini")), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.NativeFile("config/quenlar")),
                          std::filesystem::directory_iterator()),
            1);
}

// IniPathBeside swaps the last name's extension for ".ini", or appends it when there is none; a
// dot in a folder name is ignored. Otherwise the path comes from XDG_CONFIG_HOME.
TEST(Options, WhereTheOptionsFileLives) {
  EXPECT_EQ(IniPathBeside(u"/usr/bin/quenlar"), u"/usr/bin/quenlar.ini");
  EXPECT_EQ(IniPathBeside(u"/opt/q/quenlar.bin"), u"/opt/q/quenlar.ini");
  EXPECT_EQ(IniPathBeside(u"/opt/q.d/quenlar"), u"/opt/q.d/quenlar.ini");

  TempDir dir;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::string savedValue = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", (dir.Path() + "cfg").c_str(), 1);
  EXPECT_EQ(OptionsFilePath(), W(dir.File("cfg/quenlar/quenlar.ini")));

  // A file beside the program makes a portable installation.
  std::string beside = WideToUtf8(IniPathBeside(W(ProgramPath())));
  // Only runs when no file is there yet, so it never removes a file it did not create. Such a file
  // is used in preference to the XDG path.
  if (!std::filesystem::exists(beside)) {
    WriteAll(beside, Utf16File("[View]\r\n"));
    EXPECT_EQ(OptionsFilePath(), IniPathBeside(W(ProgramPath())));
    std::filesystem::remove(beside);
  }
  // Puts XDG_CONFIG_HOME back as it was, or unsets it.
  if (saved) ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

// GlobalOptions is null before creation. CreateGlobalOptions loads the given file at once
// (LastFolder is "/x"), and FreeGlobalOptions returns it to null.
TEST(Options, GlobalObjectIsCreatedAndFreedInOnePlace) {
  TempDir dir;
  LegacyCodePageGuard codePage;
  WriteAll(dir.NativeFile("q.ini"), Utf16File("[View]\r\nLast Folder=/x\r\n"));
  EXPECT_EQ(GlobalOptions(), nullptr);
  TOptions& o = CreateGlobalOptions(W(dir.File("q.ini")));
  EXPECT_EQ(GlobalOptions(), &o);
  EXPECT_EQ(o.LastFolder, u"/x");
  FreeGlobalOptions();
  EXPECT_EQ(GlobalOptions(), nullptr);
}

}  // namespace
}  // namespace quenlar
