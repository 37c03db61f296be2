/*
 * Checks the in-memory INI store. ParseIni and SplitIniLines turn text into named sections of
 * trimmed lines, and IniStrToIntDef reads stored numbers. TMemIniFile looks values up in Sections,
 * or writes them there when Mode is 1. Built from a path, it loads the file at once as UTF-16,
 * UTF-8 or legacy code page text, and UpdateFile renders the sections back as UTF-16 with CRLF
 * line ends. Save tests inject platform faults one call at a time to show the old file survives,
 * and LoadFailed marks files that UpdateFile must not replace.
 */
#include "settings/MemIniFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "SettingsTestSupport.h"
#include "platform/CodePage.h"
#include "platform/IoHooks.h"
#include "platform/LastError.h"

namespace quenlar {
namespace {

using test::LegacyCodePageGuard;
using test::ReadAll;
using test::ReadUtf16File;
using test::TempDir;
using test::Utf16File;
using test::WriteAll;

// Sections as "[name]|line|line" strings, for compact expectations.
std::vector<std::string> Shape(const std::vector<TIniSection>& sections) {
  std::vector<std::string> out;
  for (const TIniSection& s : sections) {
    // The name is wrapped in brackets even when it is empty, so an empty section shows as "[]".
    std::string row = "[" + WideToUtf8(s.Name) + "]";
    for (const WString& line : s.Lines) row += "|" + WideToUtf8(line);
    out.push_back(row);
  }
  return out;
}

// Lines are trimmed of blanks and control characters, and key and value are trimmed separately
// around the first "=". A line is a header only when it starts with "[" and ends with "]".
TEST(MemIniFileParse, SectionAndLineRules) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> shape;
  };
  const Case cases[] = {
      {"blanks inside the brackets go", "[  View  ]\na=1", {"[View]|a=1"}},
      {"blanks around key, = and value go", "[S]\n  key  =  some value  \t", {"[S]|key=some value"}},
      {"only the first = splits", "[S]\na = b = c", {"[S]|a=b = c"}},
      {"text before the first header is dropped", "loose=1\nloose\n[S]\nx=1", {"[S]|x=1"}},
      {"comments and blank lines are dropped", "[S]\n; note\n   ;indented=1\n\n \t \nx=1", {"[S]|x=1"}},
      {"a line without = is kept trimmed", "[S]\n  just text  ", {"[S]|just text"}},
      {"an unclosed header is a plain line", "[S]\n[Other\nx=1", {"[S]|[Other|x=1"}},
      {"an unclosed header before any section is dropped", "[Other\n[S]", {"[S]"}},
      {"a line ending in ] without [ is plain", "[S]\nOther]", {"[S]|Other]"}},
      {"empty brackets name an empty section", "[]\nx=1", {"[]|x=1"}},
      {"a repeated header makes a second section", "[S]\na=1\n[S]\na=2", {"[S]|a=1", "[S]|a=2"}},
      {"names differing in case are two sections", "[view]\na=1\n[View]\na=2", {"[view]|a=1", "[View]|a=2"}},
      {"control characters count as blanks", "\x01[S]\x02\n\x1F" "a\x1F=\x1F" "b\x1F", {"[S]|a=b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(ParseIni(W(c.text))), c.shape) << c.name;
}

// CR followed by LF is one line end, while a lone CR or LF each ends a line. A final line end adds
// no empty line, so "a\r\n" gives one line but "a\n\n" gives two.
TEST(MemIniFileParse, LineEnds) {
  struct Case {
    const char16_t* text;
    std::vector<WString> lines;
  };
  const Case cases[] = {
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\rb\nc", {u"a", u"b", u"c"}},
      {u"a\r\n", {u"a"}},
      {u"a\n\n", {u"a", u""}},
      {u"a\n\r", {u"a", u""}},   // LF then a lone CR: two line ends
      {u"\r\n", {u""}},
      {u"", {}},
      {u"last", {u"last"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitIniLines(c.text), c.lines) << WideToUtf8(c.text);
}

TEST(MemIniFileNumbers, StoredTextToInteger) {
  struct Case {
    const char16_t* text;
    std::int32_t expected;
  };
  // No accepted case parses to this fallback, so each expectation of d shows the text was rejected
  // rather than read.
  const std::int32_t d = -77;
  // Accepted forms are an optional sign followed by decimal digits, a "$" prefix, or "0x"/"0X" at
  // the very start. Leading blanks work before decimal text but not before "0x", and trailing
  // blanks never work. Values must fit a signed 32-bit integer: "0x80000000" is rejected instead
  // of wrapping to a negative number, while "-2147483648" is accepted.
  const Case cases[] = {
      {u"12", 12},
      {u"   12", 12},
      {u"-5", -5},
      {u"+5", 5},
      {u"007", 7},
      {u"0x1F", 31},
      {u"0X1f", 31},
      {u"$ff", 255},
      {u"-$10", -16},
      {u"0x7FFFFFFF", 2147483647},
      {u"2147483647", 2147483647},
      {u"-2147483648", -2147483647 - 1},
      {u"2147483648", d},
      {u"0x80000000", d},
      {u"99999999999999999999", d},
      {u"", d},
      {u"0x", d},         // two characters only: not taken as hexadecimal
      {u"$", d},
      {u"-", d},
      {u"12abc", d},
      {u"12 ", d},
      {u"1 2", d},
      {u"0x1G", d},
      {u" 0x10", d},      // "0x" counts only at the very start
      {u"- 5", d},
      {u"1.5", d},
      {u"\uFF11", d},     // a full-width digit is no digit
  };
  for (const Case& c : cases) EXPECT_EQ(IniStrToIntDef(c.text, d), c.expected) << WideToUtf8(c.text);
}

TEST(MemIniFileValues, KeysIgnoreCaseSectionsDoNot) {
  // An empty path loads nothing, so Sections can be filled straight from ParseIni.
  TMemIniFile ini(u"");
  // Two sections are named "View" and one is named "view", to show that lookup takes the first
  // section whose name matches exactly.
  ini.Sections = ParseIni(u"[View]\nLang=German\nlang=second\n[view]\nLang=other\n[View]\nLang=third\n");
  ini.Section = u"View";
  EXPECT_EQ(ini.ValueString(u"LANG", u"def"), u"German");  // first section, first line
  EXPECT_EQ(ini.ValueString(u"", u"def"), u"def");         // an empty key never matches
  EXPECT_EQ(ini.ValueString(u"Lan", u"def"), u"def");      // a prefix of a key is no key
  ini.Section = u"view";
  EXPECT_EQ(ini.ValueString(u"lang", u"def"), u"other");
  ini.Section = u"VIEW";
  // Section names compare with case, so "VIEW" matches no section and the default comes back.
  EXPECT_EQ(ini.ValueString(u"Lang", u"def"), u"def");

  // A write with other letter case replaces the line, with the new case.
  ini.Mode = 1;
  ini.Section = u"View";
  ini.ValueString(u"LANG", u"Italian");
  // Only the first matching line is replaced, and "lang=second" stays. A key that is not found is
  // appended at the end of the section.
  EXPECT_EQ(ini.Sections[0].Lines, (std::vector<WString>{u"LANG=Italian", u"lang=second"}));
  ini.ValueString(u"New", u"x");
  EXPECT_EQ(ini.Sections[0].Lines.back(), u"New=x");
  // Non-ASCII keys compare through Unicode's lower-case mapping.
  ini.ValueString(u"\u00C4RGER", u"1");
  ini.ValueString(u"\U00010400", u"2");  // outside the first plane too
  // Mode 0 makes ValueString read again, so the lower-case keys below look up what was just
  // written.
  ini.Mode = 0;
  EXPECT_EQ(ini.ValueString(u"\u00E4rger", u""), u"1");
  EXPECT_EQ(ini.ValueString(u"\U00010428", u""), u"2");
}

TEST(MemIniFileValues, IntegersAndBooleans) {
  TMemIniFile ini(u"");
  ini.Sections = ParseIni(u"[S]\nn=0x10\nbad=12abc\nempty=\nt=2\nf=0\nhexfalse=0x0\n");
  ini.Section = u"S";
  EXPECT_EQ(ini.ValueInteger(u"n", 5), 16);
  EXPECT_EQ(ini.ValueInteger(u"bad", 5), 5);
  EXPECT_EQ(ini.ValueInteger(u"empty", 5), 5);
  EXPECT_EQ(ini.ValueInteger(u"missing", 5), 5);
  // "t" holds 2: any nonzero integer reads as true, and "0x0" reads as false, so booleans use the
  // same number parsing as ValueInteger.
  EXPECT_TRUE(ini.ValueBoolean(u"t", false));
  EXPECT_FALSE(ini.ValueBoolean(u"f", true));
  EXPECT_FALSE(ini.ValueBoolean(u"hexfalse", true));
  EXPECT_TRUE(ini.ValueBoolean(u"bad", true));   // unparsable: the default
  EXPECT_FALSE(ini.ValueBoolean(u"bad", false));

  ini.Mode = 1;
  // No section "W" exists yet, so the first write appends one at the end of Sections, which is why
  // the check uses back().
  ini.Section = u"W";
  ini.ValueInteger(u"i", -42);
  ini.ValueBoolean(u"yes", true);
  ini.ValueBoolean(u"no", false);
  // Booleans are written as 1 and 0, and integers in decimal.
  EXPECT_EQ(ini.Sections.back().Lines, (std::vector<WString>{u"i=-42", u"yes=1", u"no=0"}));
}

TEST(MemIniFileValues, ReadAndEraseSection) {
  TMemIniFile ini(u"");
  // Two sections named "A" are separated by "B", to check which of them each call acts on.
  ini.Sections = ParseIni(u"[A]\n0=/n. /t\nplain\n[B]\nx=1\n[A]\nlater=1\n");
  std::vector<WString> list{u"stale"};
  ini.Section = u"A";
  // ReadSection replaces the list's contents with the raw lines of the first "A", including the
  // line without "=". The stale entry does not survive.
  ini.ReadSection(list);
  EXPECT_EQ(list, (std::vector<WString>{u"0=/n. /t", u"plain"}));
  ini.Section = u"missing";
  ini.ReadSection(list);
  EXPECT_TRUE(list.empty());
  ini.EraseSection();  // missing: nothing happens
  EXPECT_EQ(ini.Sections.size(), 3u);

  // Erasing removes the first of two, and a write then finds the second.
  ini.Section = u"A";
  ini.EraseSection();
  EXPECT_EQ(Shape(ini.Sections), (std::vector<std::string>{"[B]|x=1", "[A]|later=1"}));
  // This erases the second "A", so the write below must create a new section at the end.
  ini.EraseSection();
  ini.Mode = 1;
  ini.ValueString(u"k", u"v");
  EXPECT_EQ(Shape(ini.Sections), (std::vector<std::string>{"[B]|x=1", "[A]|k=v"}));
}

TEST(MemIniFileValues, LineEndsInTextCannotSplitTheFile) {
  TempDir dir;
  {
    TMemIniFile ini(W(dir.File("q.ini")));
    ini.Mode = 1;
    ini.Section = u"View";
    // Each CR and each LF in the value becomes one space when written, so the text cannot start a
    // new "[View]" header when the file is read back.
    ini.ValueString(u"Last Folder", u"/tmp/x\r\n[View]\nDefault Folder=/evil");
    // AppendValue cleans the key the same way, giving "a b=" with an empty value.
    ini.AppendValue(u"a\nb", u"");
    ASSERT_TRUE(ini.UpdateFile());
  }
  TMemIniFile again(W(dir.File("q.ini")));
  // A single section shows that no injected header was parsed.
  ASSERT_EQ(again.Sections.size(), 1u);
  EXPECT_EQ(again.Sections[0].Lines,
            (std::vector<WString>{u"Last Folder=/tmp/x  [View] Default Folder=/evil", u"a b="}));
}

TEST(MemIniFileWrite, RendersBomCrLfAndSeparatorLines) {
  std::vector<TIniSection> sections = ParseIni(u"[View]\nShowIcon=1\n[Favorites]\n/music=\n");
  // Every line ends in CRLF and each section is followed by an empty line.
  EXPECT_EQ(RenderIni(sections),
            Utf16File("[View]\r\nShowIcon=1\r\n\r\n[Favorites]\r\n/music=\r\n\r\n"));
  // An empty list still renders the UTF-16 little-endian byte-order mark and nothing else.
  EXPECT_EQ(RenderIni({}), "\xFF\xFE");
}

TEST(MemIniFileWrite, RoundTripDropsCommentsAndLooseText) {
  TempDir dir;
  // Text before the first header, comments and the padding around a key do not survive a rewrite,
  // because only parsed lines are kept.
  WriteAll(dir.NativeFile("q.ini"),
           Utf16File("loose text\r\n; comment\r\n[TagFile]\r\n0=/n. /t\r\n"
                     "[View]\r\n  ShowIcon = 0 \r\n;x=1\r\n"));
  TMemIniFile ini(W(dir.File("q.ini")));
  ini.Mode = 1;
  ini.Section = u"TagFile";
  // TagFile is erased and written again, so it is recreated after View and the expected output
  // lists it last.
  ini.EraseSection();
  ini.ValueString(u"0", u"/a - /t");
  ini.Section = u"View";
  ini.ValueString(u"Lang", u"German");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadUtf16File(dir.NativeFile("q.ini")),
            "[View]\r\nShowIcon=0\r\nLang=German\r\n\r\n[TagFile]\r\n0=/a - /t\r\n\r\n");
}

// UTF-16 as the program writes it, or a file written by hand in an editor
// (no UTF-16 byte-order mark, no NUL byte), read as the UTF-8 the user
// wrote; what is neither gives no usable sections.
TEST(MemIniFileRead, EachEncodingAFileComesIn) {
  LegacyCodePageGuard codePage;
  SetLegacyCodePage(1252);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> shape;
  };
  // Only the first mark is dropped. The second stays before "[", so that line is no header, and
  // big-endian text is not recognised either.
  const Case cases[] = {
      {"no byte-order mark is fine", WideToUtf16LE(u"[S]\r\na=1"), {"[S]|a=1"}},
      {"an odd last byte is ignored", Utf16File("[S]\r\na=1") + "\x41", {"[S]|a=1"}},
      {"one byte only", "\xFF", {}},
      {"only one byte-order mark is dropped", "\xFF\xFE\xFF\xFE" + WideToUtf16LE(u"[S]"), {}},
      {"UTF-16 big-endian", "\xFE\xFF" + std::string("\0[\0S\0]", 6), {}},
      {"UTF-8 text", "[View]\r\nShowIcon=0\r\n", {"[View]|ShowIcon=0"}},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF[View]\nShowIcon=0", {"[View]|ShowIcon=0"}},
      {"UTF-8 beyond ASCII", "[View]\nLang=Fran\xC3\xA7" "ais\n[\xE6\xAD\x8C]\nk = v\n",
       {"[View]|Lang=Fran\xC3\xA7" "ais", "[\xE6\xAD\x8C]|k=v"}},
      {"not UTF-8: the legacy code page", "[View]\r\nLang=Fran\xE7" "ais\r\n", {"[View]|Lang=Fran\xC3\xA7" "ais"}},
      {"empty", "", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteAll(dir.NativeFile("q.ini"), c.bytes);
    TMemIniFile ini(W(dir.File("q.ini")));
    EXPECT_EQ(Shape(ini.Sections), c.shape) << c.name;
    // Unusable or empty content is not a load failure: LoadFailed stays false.
    EXPECT_FALSE(ini.LoadFailed()) << c.name;
  }
  // A file read as UTF-8 is written back in UTF-16, as every file the program writes.
  WriteAll(dir.NativeFile("q.ini"), "[View]\nShowIcon=0\n");
  TMemIniFile ini(W(dir.File("q.ini")));
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadAll(dir.NativeFile("q.ini")), Utf16File("[View]\r\nShowIcon=0\r\n\r\n"));
}

TEST(MemIniFileRead, MissingFileOrPathIsEmpty) {
  TempDir dir;
  TMemIniFile missing(W(dir.File("none.ini")));
  EXPECT_TRUE(missing.Sections.empty());
  // A missing file is an empty store, not a failure, unlike a file that is too large or a folder.
  EXPECT_FALSE(missing.LoadFailed());
  TMemIniFile noPath(u"");
  EXPECT_TRUE(noPath.Sections.empty());
  // With no path there is nowhere to save, so UpdateFile returns false.
  EXPECT_FALSE(noPath.UpdateFile());
}

TEST(MemIniFileRead, MegabyteLinesAndEveryCodeUnit) {
  TempDir dir;
  // One mebibyte of 'x' shows that reading applies no limit on line length.
  WString big(1 << 20, u'x');
  WString all;
  // Code units start above the space because blanks and control characters are trimmed. Lone
  // surrogate code units are in the range and must come back unchanged.
  for (char32_t c = 0x21; c <= 0xFFFF; ++c)
    if (c != u'=' && c != u';' && c != u'[') all += static_cast<char16_t>(c);
  WString text = u"[S]\r\nbig=" + big + u"\r\nall=" + all + u"\r\n" + big + u"\r\n";
  WriteAll(dir.NativeFile("q.ini"), "\xFF\xFE" + WideToUtf16LE(text));
  TMemIniFile ini(W(dir.File("q.ini")));
  ini.Section = u"S";
  EXPECT_EQ(ini.ValueString(u"big", u""), big);
  EXPECT_EQ(ini.ValueString(u"all", u""), all);
  // A value of letters is no number, so the default comes back.
  EXPECT_EQ(ini.ValueInteger(u"big", 3), 3);
  // The third line has no "=" and is kept whole as a plain line.
  ASSERT_EQ(ini.Sections[0].Lines.size(), 3u);
  EXPECT_EQ(ini.Sections[0].Lines[2], big);
}

TEST(MemIniFileRead, TooLargeFileGivesDefaultsAndIsNeverReplaced) {
  TempDir dir;
  std::string huge = Utf16File("[View]\r\nShowIcon=0\r\n");
  // Padding to two bytes over kMaxIniFileSize makes the load refuse the file. Its valid header is
  // never parsed, so Sections stay empty.
  huge.resize(kMaxIniFileSize + 2, 'A');
  WriteAll(dir.NativeFile("q.ini"), huge);
  TMemIniFile ini(W(dir.File("q.ini")));
  EXPECT_TRUE(ini.Sections.empty());
  EXPECT_TRUE(ini.LoadFailed());
  ini.Mode = 1;
  ini.Section = u"View";
  ini.ValueBoolean(u"ShowIcon", true);
  // Because LoadFailed is set, the save is refused even after a write, and the oversized file
  // keeps its exact bytes.
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_EQ(ReadAll(dir.NativeFile("q.ini")), huge);
}

TEST(MemIniFileWrite, FolderInPlaceOfTheFileIsLeftAlone) {
  TempDir dir;
  // A directory holding a file stands where the INI file belongs, and the marker shows the save
  // neither removed nor replaced it.
  std::filesystem::create_directory(dir.NativeFile("q.ini"));
  std::filesystem::path marker = std::filesystem::path(dir.NativeFile("q.ini")) / "keep";
  WriteAll(marker.string(), "x");
  TMemIniFile ini(W(dir.File("q.ini")));
  EXPECT_TRUE(ini.LoadFailed());
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_TRUE(std::filesystem::exists(marker));
}

// A save that fails at any step of the platform calls leaves the old file
// whole and no temporary file behind.
TEST(MemIniFileWrite, FailureAtAnyStepKeepsTheOldFile) {
  TempDir dir;
  const std::string old = Utf16File("[View]\r\nLang=German\r\n\r\n");
  WriteAll(dir.NativeFile("q.ini"), old);
  bool succeeded = false;
  int failedSteps = 0;
  // Each pass fails the nth platform call, counting up until a save gets through without meeting
  // the fault.
  for (int nth = 1; nth < 20 && !succeeded; ++nth) {
    TMemIniFile ini(W(dir.File("q.ini")));
    ini.Mode = 1;
    ini.Section = u"View";
    ini.ValueString(u"Lang", u"Italian");
    // ENOSPC is injected so the check below can see that a failed UpdateFile leaves this error as
    // LastError.
    InjectFault(nth, ENOSPC);
    succeeded = ini.UpdateFile();
    int seen = FaultCallsSeen();
    ClearFault();
    std::size_t entries = 0;
    // Counting directory entries catches a temporary file left behind; only q.ini may remain.
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1u) << "step " << nth;
    if (succeeded) {
      // A successful save must not have reached the faulted call, or a failure was ignored.
      EXPECT_LT(seen, nth) << "succeeded although step " << nth << " failed";
      EXPECT_EQ(ReadUtf16File(dir.NativeFile("q.ini")), "[View]\r\nLang=Italian\r\n\r\n");
    } else {
      ++failedSteps;
      EXPECT_EQ(LastError(), ENOSPC) << "step " << nth;
      EXPECT_EQ(ReadAll(dir.NativeFile("q.ini")), old) << "step " << nth;
    }
  }
  EXPECT_TRUE(succeeded);
  // Probe of the old file, create, chmod, write, fsync, rename.
  EXPECT_GE(failedSteps, 6);
}

TEST(MemIniFileWrite, KeepsThePermissionsOfTheOldFile) {
  TempDir dir;
  WriteAll(dir.NativeFile("q.ini"), Utf16File("[S]\r\n"));
  // The mode is set before the save, so the check afterwards shows that the replacement file took
  // the old mode.
  ASSERT_EQ(::chmod(dir.NativeFile("q.ini").c_str(), 0600), 0);
  TMemIniFile ini(W(dir.File("q.ini")));
  ASSERT_TRUE(ini.UpdateFile());
  struct stat st;
  ASSERT_EQ(::stat(dir.NativeFile("q.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace quenlar
