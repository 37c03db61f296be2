/*
 * Checks TMultiLang, which reads a language file into sections the way the profile functions give
 * them and passes the texts on to forms. OpenLanguage loads the file, and SectionNames and
 * SectionLines expose its sections. ApplyToForm sends control, caption and tab texts to a
 * TLangForm, while CustomText finds nothing until LoadCustom has run. Free functions list and find
 * language files across a list of folders and manage one global instance.
 */
#include "settings/MultiLang.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "SettingsTestSupport.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

namespace quenlar {
namespace {

using test::LegacyCodePageGuard;
using test::TempDir;
using test::Utf16File;
using test::WriteAll;

using Lines = std::vector<WString>;

// A form that records what the language file set on it.
class RecordingForm : public TLangForm {
 public:
  explicit RecordingForm(WString name) : name_(std::move(name)) {}
  WString FormName() const override { return name_; }
  // Each override appends one string, so a test checks both the texts and the order of the calls.
  void SetFormCaption(const WString& text) override { calls.push_back("caption:" + WideToUtf8(text)); }
  void SetControlText(const WString& name, const WString& text) override {
    calls.push_back(WideToUtf8(name) + ":" + WideToUtf8(text));
  }
  void SetTabText(std::int32_t child, std::int32_t tab, const WString& text) override {
    calls.push_back("tab " + std::to_string(child) + "." + std::to_string(tab) + ":" + WideToUtf8(text));
  }
  std::vector<std::string> calls;

 private:
  WString name_;
};

// A language file in a temporary folder, opened.
struct OpenedLanguage {
  // dir is declared before lang, so lang is destroyed before dir.
  TempDir dir;
  TMultiLang lang;
  // Holds the result of OpenLanguage; tests on unusable files check that it is false.
  bool opened;
  explicit OpenedLanguage(const std::string& bytes) {
    WriteAll(dir.NativeFile("Test.lng"), bytes);
    opened = lang.OpenLanguage(W(dir.File("Test.lng")));
  }
};

TEST(MultiLang, ReadsTheThreeEncodingsOfTheProfileFunctions) {
  LegacyCodePageGuard codePage;
  SetLegacyCodePage(1252);
  const std::string text = "[Custom]\r\nSaveTag=Tag speichern\r\nDelete=L\xC3\xB6schen\r\n";
  const std::string ansi = "[Custom]\r\nSaveTag=Tag speichern\r\nDelete=L\xF6schen\r\n";
  // The same texts in UTF-16, in UTF-8 with a byte-order mark and in the legacy code page must all
  // give the same strings.
  const std::string files[] = {Utf16File(text), "\xEF\xBB\xBF" + text, ansi};
  for (const std::string& bytes : files) {
    OpenedLanguage l(bytes);
    ASSERT_TRUE(l.opened);
    l.lang.LoadCustom();
    EXPECT_EQ(l.lang.CustomText(u"SaveTag"), u"Tag speichern");
    EXPECT_EQ(l.lang.CustomText(u"Delete"), u"L\u00F6schen");
  }
  // UTF-8 without a byte-order mark is legacy code page text.
  OpenedLanguage plain(text);
  plain.lang.LoadCustom();
  // Each UTF-8 byte becomes its own character here, whereas TMemIniFile reads UTF-8 without a mark
  // as UTF-8.
  EXPECT_EQ(plain.lang.CustomText(u"Delete"), u"L\u00C3\u00B6schen");
}

TEST(MultiLang, SectionLinesAsTheProfileFunctionsGiveThem) {
  OpenedLanguage l(
      "before=lost\r\n[frmMain] trailing\r\n  lblPath  =  Pfad  \r\n; comment=1\r\n\r\n"
      "no equals sign\r\n=empty key\r\n[FRMMAIN]\r\nsecond=1\r\n[Other\r\nx=1\r\n");
  // Text after "]" on a header line is ignored, and both spellings are listed because names are
  // kept as written.
  EXPECT_EQ(l.lang.SectionNames(), (Lines{u"frmMain", u"FRMMAIN"}));
  // Section names match without regard to case; the first section wins.
  EXPECT_EQ(l.lang.SectionLines(u"FrmMain"),
            (Lines{u"lblPath=Pfad", u"no equals sign", u"=empty key"}));
  EXPECT_EQ(l.lang.SectionLines(u"FRMMAIN"), l.lang.SectionLines(u"frmMain"));
  // "[Other" has no "]": a plain line of the section before it.
  OpenedLanguage other("[A]\r\nx=1\r\n[B]\r\n[Other\r\ny=2\r\n");
  // "b" finds "[B]" regardless of case, and the unclosed header and the line after it belong to
  // that section.
  EXPECT_EQ(other.lang.SectionLines(u"b"), (Lines{u"[Other", u"y=2"}));
  EXPECT_TRUE(l.lang.SectionLines(u"missing").empty());
}

TEST(MultiLang, FormTextsAndTabSections) {
  OpenedLanguage l(Utf16File(
      "[frmMain]\r\nlblPath=Pfad\r\nfrmMain.Caption=Hauptfenster\r\nno equals\r\nbtnCopy=&Kopieren\r\n"
      "lblPath=Zweiter Pfad\r\n"
      "[frmMain.tab.2]\r\nTag\r\nUmbenennen\r\na = b\r\n"
      "[frmMain.TAB.1]\r\nignored\r\n"
      "[frmMain.tab.0]\r\nerster\r\n"
      "[frmMain.tab.x]\r\nignored\r\n"
      "[frmMain.tab.]\r\nignored\r\n"
      "[frmMain.tab.-1]\r\nignored\r\n"
      "[frmMain.tab.+3]\r\ndritter\r\n"
      "[frmMain.tab.99999999999]\r\nignored\r\n"
      "[frmMainX.tab.1]\r\nignored\r\n"
      "[frmmain.tab.4]\r\nignored\r\n"));
  RecordingForm form(u"frmMain");
  l.lang.ApplyToForm(form);
  // Section lines go to SetControlText in file order, repeats included. "frmMain.Caption" goes to
  // the caption, and lines without "=" are skipped. Tab sections follow in file order, and each of
  // their lines is one tab text numbered from 0, trimmed around "=" but kept whole. Sections that
  // differ in case, have bad or negative numbers, or name other forms are ignored.
  EXPECT_EQ(form.calls, (std::vector<std::string>{
                            "lblPath:Pfad", "caption:Hauptfenster", "btnCopy:&Kopieren", "lblPath:Zweiter Pfad",
                            "tab 2.0:Tag", "tab 2.1:Umbenennen", "tab 2.2:a=b", "tab 0.0:erster",
                            "tab 3.0:dritter"}));

  TFormTexts other = l.lang.FormTexts(u"frmOption");
  // A form without a section gets empty texts rather than an error.
  EXPECT_TRUE(other.Items.empty());
  EXPECT_TRUE(other.Tabs.empty());
}

TEST(MultiLang, TabSectionNames) {
  struct Case {
    const char16_t* name;
    bool matches;
    std::int32_t child;
  };
  // The form name and ".tab." must match with case. The number may carry a sign, must fit a signed
  // 32-bit integer and may not contain blanks.
  const Case cases[] = {
      {u"frmMain.tab.0", true, 0},     {u"frmMain.tab.12", true, 12},   {u"frmMain.tab.-2", true, -2},
      {u"frmMain.tab.+2", true, 2},    {u"frmMain.Tab.2", false, 0},    {u"frmMain.tab.2a", false, 0},
      {u"frmMain.tab.", false, 0},     {u"frmMain.tab.-", false, 0},    {u"frmMain.tab", false, 0},
      {u"frmMain2.tab.1", false, 0},   {u"frmmain.tab.1", false, 0},    {u"frmMain.tab. 1", false, 0},
      {u"frmMain.tab.2147483647", true, 2147483647},                    {u"frmMain.tab.2147483648", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t child = 0;
    // A negative number is accepted here, although ApplyToForm skipped the "-1" section above.
    EXPECT_EQ(ParseTabSectionName(c.name, u"frmMain", child), c.matches) << WideToUtf8(c.name);
    if (c.matches) {
      EXPECT_EQ(child, c.child) << WideToUtf8(c.name);
    }
  }
}

TEST(MultiLang, NothingIsAppliedWithoutALanguageFile) {
  TMultiLang lang;
  RecordingForm form(u"frmMain");
  lang.ApplyToForm(form);
  EXPECT_TRUE(form.calls.empty());
  // IsOpen reports whether a file was opened; after a failed OpenLanguage it is still true.
  EXPECT_FALSE(lang.IsOpen());
}

TEST(MultiLang, CustomTextLookUp) {
  OpenedLanguage l(Utf16File(
      "[custom]\r\nSAVETAG=Speichern\r\nsavetag=zweiter\r\nPlain\r\nURL=a=b\r\nEmpty=\r\n"
      "Organize=&Verwalten...\tStrg+G\r\n"
      "[Custom]\r\nAbout=not the first section\r\n"));
  EXPECT_TRUE(l.lang.CustomText(u"SaveTag").empty());  // not loaded yet
  l.lang.LoadCustom();
  // Only the first section named "custom", in any case, is used, so "About" is not found. Keys
  // also ignore case, and the first one wins.
  EXPECT_EQ(l.lang.CustomText(u"SaveTag"), u"Speichern");
  EXPECT_EQ(l.lang.CustomText(u"url"), u"a=b");
  EXPECT_EQ(l.lang.CustomText(u"Empty"), u"");
  // A line without "=" gives an empty text, the same as a missing key. A value is everything after
  // the first "=", tabs included.
  EXPECT_EQ(l.lang.CustomText(u"Plain"), u"");
  EXPECT_EQ(l.lang.CustomText(u"Save"), u"");
  EXPECT_EQ(l.lang.CustomText(u"About"), u"");
  EXPECT_EQ(l.lang.CustomText(u"Organize"), u"&Verwalten...\tStrg+G");
}

TEST(MultiLang, ProfileOfTheTranslator) {
  OpenedLanguage l("[Translator]\r\nauthor=Erika\r\nLanguage=Deutsch\r\nEmail=e@example.org\r\n");
  // Keys ignore case, and keys absent from the file read as empty strings.
  EXPECT_EQ(l.lang.Profile.Author, u"Erika");
  EXPECT_EQ(l.lang.Profile.Language, u"Deutsch");
  EXPECT_EQ(l.lang.Profile.Email, u"e@example.org");
  EXPECT_EQ(l.lang.Profile.Country, u"");
  EXPECT_EQ(l.lang.Profile.Website, u"");
  EXPECT_EQ(l.lang.Profile.Version, u"");
}

TEST(MultiLang, MissingOrHostileFilesGiveEmptySections) {
  TempDir dir;
  TMultiLang lang;
  lang.Profile.Author = u"stale";
  // OpenLanguage fails for a missing file, but the object still counts as open and the stale
  // profile is cleared.
  EXPECT_FALSE(lang.OpenLanguage(W(dir.File("none.lng"))));
  EXPECT_TRUE(lang.IsOpen());  // the file is in use, with nothing in it
  EXPECT_EQ(lang.Profile.Author, u"");
  lang.LoadCustom();
  EXPECT_TRUE(lang.Custom.empty());
  RecordingForm form(u"frmMain");
  lang.ApplyToForm(form);
  EXPECT_TRUE(form.calls.empty());

  std::string huge = Utf16File("[Custom]\r\nSaveTag=x\r\n");
  // One byte over kMaxLanguageFileSize makes the file refused, and nothing is loaded.
  huge.resize(kMaxLanguageFileSize + 1, 'x');
  OpenedLanguage big(huge);
  EXPECT_FALSE(big.opened);
  big.lang.LoadCustom();
  EXPECT_TRUE(big.lang.Custom.empty());

  // A stray byte after the UTF-16 text is ignored.
  OpenedLanguage odd(Utf16File("[Custom]\r\nSaveTag=x") + "\x01");
  odd.lang.LoadCustom();
  EXPECT_EQ(odd.lang.CustomText(u"SaveTag"), u"x");

  // A file of NUL bytes gives no sections.
  OpenedLanguage zeros(std::string(1000, '\0'));
  EXPECT_TRUE(zeros.lang.SectionNames().empty());
}

TEST(MultiLang, ASectionIsCutToOneBuffer) {
  // 40 lines of 1000 characters: 32 fit whole (32 * 1001 = 32032 of 32766),
  // the 33rd keeps the 733 characters that are left, the rest is lost.
  std::string text = "[Custom]\r\n";
  for (int i = 0; i < 40; ++i) text += "k" + std::string(998, 'a' + i % 26) + "=\r\n";
  OpenedLanguage l("\xEF\xBB\xBF" + text);
  Lines lines = l.lang.SectionLines(u"Custom");
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[31].size(), 1000u);
  EXPECT_EQ(lines[32].size(), 733u);

  // Short sections pass through FitProfileBuffer unchanged. A single line that fills the whole
  // buffer is shortened rather than dropped.
  EXPECT_EQ(FitProfileBuffer(Lines(3, WString(10, u'x'))).size(), 3u);
  EXPECT_EQ(FitProfileBuffer({WString(kProfileBufferChars, u'x')}), (Lines{WString(kProfileBufferChars - 2, u'x')}));
}

TEST(MultiLang, ListingAndFindingLanguageFiles) {
  TempDir dir;
  std::filesystem::create_directories(dir.NativeFile("prog"));
  std::filesystem::create_directories(dir.NativeFile("data"));
  std::filesystem::create_directories(dir.NativeFile("prog/Folder.lng"));
  // A folder named like a language file, a ".lng" file with no name, another extension and an
  // upper-case ".LNG" are all set up to be skipped.
  for (const char* f : {"prog/German.lng", "prog/notes.txt", "prog/Upper.LNG", "prog/.lng", "data/German.lng",
                        "data/Korean.lng"})
    WriteAll(dir.NativeFile(f), "[Translator]\r\n");
  const Lines folders{W(dir.File("prog/")), W(dir.File("data/"))};

  Lines names = ListLanguages(folders);
  // German exists in both folders but is listed once.
  EXPECT_EQ(names, (Lines{u"German", u"Korean"}));
  Lines choices = LanguageChoices(u"Default", folders);
  // The default name is offered first in parentheses, followed by the two language names.
  EXPECT_EQ(choices.front(), u"(Default)");
  EXPECT_EQ(choices.size(), 3u);

  // When a name exists in several folders, the file in the earlier folder is found.
  EXPECT_EQ(FindLanguageFile(u"German", folders), W(dir.File("prog/German.lng")));
  EXPECT_EQ(FindLanguageFile(u"Korean", folders), W(dir.File("data/Korean.lng")));
  // Names that are empty, absent, a folder, or that contain path parts give an empty path.
  for (const char16_t* bad : {u"", u"Missing", u"../prog/German", u"Folder", u"prog/German"})
    EXPECT_EQ(FindLanguageFile(bad, folders), u"") << WideToUtf8(bad);

  // The standard list is the program folder, a "lang/" folder under each data folder, then the
  // folder of the given settings file.
  Lines standard = LanguageFolders(W(dir.File("cfg/quenlar.ini")));
  Lines expected{W(ProgramFolder())};
  for (const std::string& data : DataFolders()) expected.push_back(W(data) + u"lang/");
  expected.push_back(W(dir.File("cfg/")));
  EXPECT_EQ(standard, expected);
  // The first data folder lies beside the program folder.
  EXPECT_EQ(standard[1], W(DataFolderBeside(ProgramFolder())) + u"lang/");
}

TEST(MultiLang, GlobalObjectIsCreatedEmpty) {
  // This expects that no earlier test left a global instance behind.
  EXPECT_EQ(GlobalLanguage(), nullptr);
  TMultiLang& lang = CreateGlobalLanguage();
  EXPECT_EQ(GlobalLanguage(), &lang);
  EXPECT_FALSE(lang.IsOpen());
  FreeGlobalLanguage();
  EXPECT_EQ(GlobalLanguage(), nullptr);
}

}  // namespace
}  // namespace quenlar
