/*
 * Exercises the platform layer with real files: code page conversion both ways and the choice of
 * code page from a locale, file names that are not UTF-8 and their printable form, moves that
 * never replace, folder listing, locale name order, the last-error text, file streams, and the I/O
 * counters with their injected faults. Many tests work in a TempDir and check what reached the
 * disk with ReadAll. LegacyCodePageScope sets the legacy code page for one test and restores the
 * old setting when it leaves scope, so that setting does not leak into the tests that follow.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/Collate.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/IoHooks.h"
#include "InstallLayout.h"
#include "platform/LastError.h"
#include "platform/Stream.h"

namespace quenlar {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

class LegacyCodePageScope {
 public:
  // The old setting is saved before it is changed, so the destructor puts it back even when an
  // ASSERT ends the test early.
  explicit LegacyCodePageScope(int cp) : saved_(LegacyCodePageSetting()) { SetLegacyCodePage(cp); }
  ~LegacyCodePageScope() { SetLegacyCodePage(saved_); }

 private:
  int saved_;
};

TEST(CodePage, SingleByteCodePagesCarryEveryByteBothWays) {
  for (int cp : {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 20866}) {
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[static_cast<std::size_t>(b)] = static_cast<char>(b);
    // Each byte from 0 to 255 must decode to exactly one UTF-16 unit, which the size check proves.
    // Encoding that text must then give all 256 bytes back in order, so no byte is lost or merged.
    WString wide = CodePageToWide(cp, all);
    ASSERT_EQ(wide.size(), 256u) << cp;
    EXPECT_EQ(WideToCodePage(cp, wide), all) << "code page " << cp;
  }
}

TEST(CodePage, KnownTextsDecodeAsTheWindowsTables) {
  struct Case {
    int cp;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {1252, "caf\xE9 \x80", u"café €"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
      {20866, "\xF0\xD2\xC9\xD7\xC5\xD4", u"Привет"},
      {936, "\xC4\xE3\xBA\xC3", u"你好"},
      {950, "\xA7\x41\xA6\x6E", u"你好"},
      {932, "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", u"こんにちは"},
      {949, "\xBE\xC8\xB3\xE7", u"안녕"},
  };
  // Each pair is checked in both directions: the table must decode the bytes to the text and
  // encode the text back to the very same bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(CodePageToWide(c.cp, c.bytes), c.text) << c.cp;
    EXPECT_EQ(WideToCodePage(c.cp, c.text), c.bytes) << c.cp;
  }
}

TEST(CodePage, MissingCharactersBecomeQuestionMarksAndBadBytesReplacement) {
  EXPECT_EQ(WideToCodePage(1252, u"a\u4F60b"), "a?b");
  // The emoji is two UTF-16 units, yet it still becomes a single '?'.
  EXPECT_EQ(WideToCodePage(1252, u"x\U0001F600y"), "x?y");
  EXPECT_EQ(WideToCodePage(936, u"\uC548"), "?");
  // A lone byte that starts a two-byte character, or a byte that is not valid UTF-8, decodes to
  // U+FFFD instead of failing the whole conversion.
  EXPECT_EQ(CodePageToWide(936, "\xC4"), u"\uFFFD");
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
}

TEST(CodePage, UnknownCodePageFailsWithEmptyResult) {
  EXPECT_FALSE(CodePageKnown(12345678));
  // Failure shows as an empty result, with EINVAL left as the last error.
  EXPECT_EQ(CodePageToWide(12345678, "abc"), u"");
  EXPECT_EQ(LastError(), EINVAL);
}

TEST(CodePage, LocaleChoosesTheLegacyCodePage) {
  struct Case {
    const char* locale;
    int cp;
  } cases[] = {{"zh_CN.UTF-8", 936}, {"zh_SG", 936},   {"zh_TW.UTF-8", 950}, {"zh_HK", 950},
               {"zh_MO", 950},       {"ja_JP.UTF-8", 932}, {"ko_KR", 949}, {"ru_RU.UTF-8", 1251},
               {"uk_UA", 1251},      {"pl_PL", 1250},  {"el_GR", 1253},      {"tr_TR", 1254},
               {"he_IL", 1255},      {"fa_IR", 1256},  {"lt_LT", 1257},      {"vi_VN", 1258},
               {"en_US.UTF-8", 1252}, {"C", 1252},     {"", 1252}};
  // The language and region pick the table, whatever the encoding suffix. zh_CN and zh_SG give
  // 936, while zh_TW, zh_HK and zh_MO give 950. en_US, C and the empty name all give 1252.
  for (const Case& c : cases) EXPECT_EQ(CodePageFromLocaleName(c.locale), c.cp) << c.locale;
}

TEST(CodePage, Utf8AndUtf16Helpers) {
  // The text holds characters of one, two, three and four UTF-8 bytes, the last of them a
  // surrogate pair in UTF-16, so the round trip covers every sequence length.
  const std::u16string text = u"A\u00E9\u4F60\U0001F600";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  EXPECT_TRUE(IsValidUtf8(WideToUtf8(text)));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong "/"
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_EQ(Utf16LEToWide(WideToUtf16LE(text)), text);
  // The high byte comes first: 0x4F then 0x60 gives U+4F60.
  EXPECT_EQ(Utf16BEToWide(std::string("\x4F\x60", 2)), u"\u4F60");
}

TEST(FileNames, NameThatIsNotUtf8IsListedOpenedAndRenamed) {
  // Table 1252 decodes every byte, as the first test shows, so the name below lists as Latin
  // letters instead of failing to decode.
  LegacyCodePageScope scope(1252);
  TempDir dir;
  const std::string gbkName = "\xC4\xE3\xBA\xC3.mp3";  // "你好" in GBK
  WriteAll(dir.NativeFile(gbkName), "audio");

  std::vector<TDirEntry> entries;
  ASSERT_TRUE(ListFolder(dir.File(""), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, u"\u00C4\u00E3\u00BA\u00C3.mp3");  // as 1252 shows those bytes
  EXPECT_EQ(entries[0].native, gbkName);

  // The file is opened through native, the raw bytes on disk, because name is only their decoded
  // form.
  auto stream = TFileStream::OpenRead(dir.File("") + entries[0].native);
  ASSERT_TRUE(stream);
  char buf[5];
  EXPECT_TRUE(stream->ReadExact(buf, 5));

  // The target is given as UTF-8 bytes, and the moved file is then found under exactly those
  // bytes.
  ASSERT_TRUE(MoveFileNoReplace(dir.File("") + entries[0].native, dir.File("\xE4\xBD\xA0\xE5\xA5\xBD.mp3")));
  EXPECT_EQ(ReadAll(dir.NativeFile("\xE4\xBD\xA0\xE5\xA5\xBD.mp3")), "audio");
}

TEST(FileNames, PrintableBytesEscapeWhatIsNotUtf8AndControls) {
  struct Case {
    std::string bytes, printed;
  };
  const Case cases[] = {
      {"caf\xC3\xA9.mp3", "caf\xC3\xA9.mp3"},           // UTF-8 stays
      {"caf\xE9.mp3", "caf\\xe9.mp3"},                   // Latin-1 byte escaped
      {"\xE4\xBD.mp3", "\\xe4\\xbd.mp3"},               // a cut-off sequence
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},             // a surrogate is not UTF-8
      {"\xC0\xAF", "\\xc0\\xaf"},                       // nor an overlong "/"
      {"\xF0\x9F\x8E\xB5 ok", "\xF0\x9F\x8E\xB5 ok"},  // four bytes stay
      // Controls a terminal would obey: escape sequences, line ends that
      // forge a line, the C1 controls; a backslash so that none is forged.
      {"a\x1B[2J\rb\nc\t", "a\\x1b[2J\\rb\\nc\\t"},
      {std::string("\0\x07\x7F", 3), "\\x00\\x07\\x7f"},
      {"\xC2\x9B" "31m \xC2\x85", "\\xc2\\x9b31m \\xc2\\x85"},
      {"\xC2\xA0no-break", "\xC2\xA0no-break"},     // U+00A0 is no control
      {"AC\\DC", "AC\\\\DC"},
  };
  // Valid UTF-8 is kept as it is. Each byte of an invalid sequence, each C0 and C1 control and DEL
  // is written as \x and two lower-case hex digits, with \r, \n and \t in their short forms.
  for (const Case& c : cases) EXPECT_EQ(PrintableNative(c.bytes), c.printed) << c.printed;
  // Two lower-case digits per byte with no separator: c, a, f and 0xE9 give 63 61 66 e9.
  EXPECT_EQ(HexBytes("caf\xE9"), "636166e9");
}

TEST(Files, MoveNeverReplacesAndRefusesNamesThatLeaveTheFolder) {
  TempDir dir;
  WriteAll(dir.NativeFile("a.mp3"), "A");
  WriteAll(dir.NativeFile("b.mp3"), "B");
  mkdir(dir.NativeFile("sub").c_str(), 0755);

  // A move onto an existing file fails with EEXIST and leaves the target's contents. A move onto a
  // folder also fails and leaves the source in place.
  EXPECT_FALSE(MoveFileNoReplace(dir.File("a.mp3"), dir.File("b.mp3")));
  EXPECT_EQ(LastError(), EEXIST);
  EXPECT_EQ(ReadAll(dir.NativeFile("b.mp3")), "B");
  EXPECT_FALSE(MoveFileNoReplace(dir.File("a.mp3"), dir.File("sub")));
  EXPECT_EQ(ReadAll(dir.NativeFile("a.mp3")), "A");

  // RenameInFolder takes a bare name, so a slash, an empty name, '.' or '..' is refused with
  // EINVAL. Setting the last error to 0 first shows that EINVAL comes from this call.
  for (const char* bad : {"AC/DC.mp3", "", ".", "..", "../a.mp3"}) {
    SetLastError(0);
    EXPECT_FALSE(RenameInFolder(dir.File(""), "a.mp3", bad)) << bad;
    EXPECT_EQ(LastError(), EINVAL) << bad;
  }
  EXPECT_FALSE(MoveFileNoReplace(dir.File("a.mp3"), dir.File("..")));
  EXPECT_EQ(LastError(), EINVAL);
  // The NUL makes the target longer than its C string. The move must fail, and a.mp3 keeps its
  // contents.
  std::string withNul = dir.File("x");
  withNul += '\0';
  EXPECT_FALSE(MoveFileNoReplace(dir.File("a.mp3"), withNul));
  EXPECT_EQ(ReadAll(dir.NativeFile("a.mp3")), "A");
  EXPECT_TRUE(RenameInFolder(dir.File(""), "a.mp3", "c.mp3"));
  EXPECT_EQ(ReadAll(dir.NativeFile("c.mp3")), "A");
}

TEST(Files, ListingKeepsHiddenEntriesAndSkipsDotEntries) {
  TempDir dir;
  WriteAll(dir.NativeFile(".hidden.mp3"), "");
  WriteAll(dir.NativeFile("x.mp3"), "");
  mkdir(dir.NativeFile("folder").c_str(), 0755);
  std::vector<TDirEntry> entries;
  ASSERT_TRUE(ListFolder(dir.File(""), entries));
  std::vector<std::string> names;
  // Folders get a trailing slash, and the names are sorted so the check does not depend on the
  // order of the listing.
  for (const auto& e : entries) names.push_back(WideToUtf8(e.name) + (e.isFolder ? "/" : ""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.mp3", "folder/", "x.mp3"}));
  // Listing a folder that does not exist fails with ENOENT.
  EXPECT_FALSE(ListFolder(dir.File("missing/"), entries));
  EXPECT_EQ(LastError(), ENOENT);
}

TEST(Collate, NamesSortAsTheLocaleSaysWithNumbersByValue) {
  struct Case {
    const char* locale;
    std::vector<WString> sorted;
  } cases[] = {
      {"C", {u"a1", u"A2", u"a10", u"\u00E4b", u"b", u"z"}},
      {"de_DE.UTF-8", {u"a1", u"A2", u"a10", u"\u00E4b", u"b", u"z"}},
      {"sv_SE.UTF-8@euro", {u"a1", u"A2", u"a10", u"b", u"z", u"\u00E4b"}},
  };
  for (const Case& c : cases) {
    const TNameCollator order(c.locale);
    std::vector<WString> names = c.sorted;
    // The names start reversed, so the sort must move every one. a10 after A2 shows that digit
    // runs compare by value and that case does not decide first. Under sv_SE, ä sorts after z,
    // while C and de_DE put it with a.
    std::reverse(names.begin(), names.end());
    std::sort(names.begin(), names.end(), [&](const WString& a, const WString& b) { return order.Less(a, b); });
    EXPECT_EQ(names, c.sorted) << c.locale;
  }
  // Names the collation holds equal still have one order.
  const TNameCollator root("");
  // Exactly one direction of Less holds for the pair, so std::sort is given a strict order.
  EXPECT_NE(root.Less(u"e\u0301", u"\u00E9"), root.Less(u"\u00E9", u"e\u0301"));
}

TEST(LastError, TextIsTheSystemMessageWithoutTrailingSpace) {
  SetLastError(EINVAL);
  WString text = LastErrorText();
  ASSERT_FALSE(text.empty());
  // The last character is above a space, so no newline or blank is left over from the system
  // message.
  EXPECT_GT(text.back(), u' ');
  // A failed open takes its error from errno, which is ENOENT for a path that does not exist.
  EXPECT_FALSE(TFileStream::OpenRead("/nonexistent/quenlar/file.mp3"));
  EXPECT_EQ(LastError(), ENOENT);
}

TEST(LastError, ACustomTextLastsUntilTheNextError) {
  SetLastErrorText(EILSEQ, u"Title cannot be stored in code page 1252");
  EXPECT_EQ(LastError(), EILSEQ);
  EXPECT_EQ(LastErrorText(), u"Title cannot be stored in code page 1252");
  EXPECT_FALSE(TFileStream::OpenRead("/nonexistent/quenlar/file.mp3"));  // errno-based
  // The failed open replaced the custom text, which now reads as the system message for ENOENT.
  EXPECT_EQ(LastErrorText(), SysErrorMessage(ENOENT));
  SetLastErrorText(EBADMSG, u"damaged");
  // Setting an error code alone also drops the custom text, even though no call failed.
  SetLastError(EIO);
  EXPECT_EQ(LastErrorText(), SysErrorMessage(EIO));
}

TEST(Streams, FileStreamReadsWritesSeeksAndCuts) {
  TempDir dir;
  auto f = TFileStream::CreateReadWrite(dir.File("s.bin"));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Write(std::string("0123456789")));
  EXPECT_EQ(f->Size(), 10);
  // Seek returns the new position: 3 back from the end of 10 bytes is 7. That leaves only 789, so
  // Read returns 3 of the 8 bytes asked for.
  EXPECT_EQ(f->Seek(-3, SeekOrigin::End), 7);
  char buf[8] = {};
  EXPECT_EQ(f->Read(buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  // At the end of the file, ReadExact fails instead of returning a short count.
  EXPECT_FALSE(f->ReadExact(buf, 1));
  ASSERT_TRUE(f->SetSize(4));
  EXPECT_EQ(f->Size(), 4);
  EXPECT_EQ(f->Seek(2, SeekOrigin::Begin), 2);
  EXPECT_EQ(f->Seek(1, SeekOrigin::Current), 3);
  // From position 3, a seek of -5 would land on -2, so it fails with -1.
  EXPECT_EQ(f->Seek(-5, SeekOrigin::Current), -1);
  // The stream is dropped before the file is read back, so ReadAll sees it cut to four bytes.
  f.reset();
  EXPECT_EQ(ReadAll(dir.NativeFile("s.bin")), "0123");
  EXPECT_FALSE(TFileStream::OpenRead(dir.File("")));  // a folder is not a file
  EXPECT_EQ(LastError(), EISDIR);
  // CreateExclusive refuses an existing file with EEXIST.
  EXPECT_FALSE(TFileStream::CreateExclusive(dir.File("s.bin")));
  EXPECT_EQ(LastError(), EEXIST);
}

TEST(Streams, CopyBetweenFilesAndFromMemory) {
  TempDir dir;
  const std::string payload = test::MpegFrames(30);
  WriteAll(dir.NativeFile("src.bin"), payload);
  auto src = TFileStream::OpenRead(dir.File("src.bin"));
  auto dst = TFileStream::CreateReadWrite(dir.File("dst.bin"));
  ASSERT_TRUE(src && dst);
  ASSERT_TRUE(dst->Write(std::string("HEAD")));
  // CopyFrom reads from the source's current position, here 100, and appends after HEAD. dst then
  // holds HEAD, payload bytes 100 to 1099, and xyz from the memory stream.
  src->Seek(100, SeekOrigin::Begin);
  EXPECT_EQ(dst->CopyFrom(*src, 1000), 1000);
  TMemoryStream mem(Bytes{'x', 'y', 'z'});
  EXPECT_EQ(dst->CopyFrom(mem, 3), 3);
  dst.reset();
  EXPECT_EQ(ReadAll(dir.NativeFile("dst.bin")), "HEAD" + payload.substr(100, 1000) + "xyz");
}

TEST(IoHooks, CountsCallsAndInjectsTheNthFailure) {
  TempDir dir;
  WriteAll(dir.NativeFile("f"), "abc");
  ResetIoCounters();
  auto f = TFileStream::OpenRead(dir.File("f"));
  char c;
  f->Read(&c, 1);
  f->Read(&c, 1);
  EXPECT_EQ(IoCounters().opens, 1u);
  EXPECT_EQ(IoCounters().reads, 2u);

  // The count starts at this call: the first read after it succeeds, and the second fails with
  // ENOSPC.
  InjectFault(2, ENOSPC, static_cast<unsigned>(IoOp::Read));
  EXPECT_EQ(f->Read(&c, 1), 1);
  EXPECT_EQ(f->Read(&c, 1), -1);
  EXPECT_EQ(LastError(), ENOSPC);
  ClearFault();
  // Three bytes of abc have already been read, so the seek back to 0 is what lets the next read
  // return a byte.
  EXPECT_EQ(f->Seek(0, SeekOrigin::Begin), 0);
  EXPECT_EQ(f->Read(&c, 1), 1);
}

// An installed tree finds its data from where its programs are, whatever
// prefix it was built for: a DESTDIR staging tree, /opt, a moved folder.
TEST(InstallLayout, DataFolderBesideTheProgramsFolder) {
  // The expected paths below hold only for the ../share/quenlar layout, so a build for another
  // layout skips this test.
  if (std::string_view(QUENLAR_DATA_FROM_PROGRAM) != "../share/quenlar")
    GTEST_SKIP() << "built for another layout: " << QUENLAR_DATA_FROM_PROGRAM;
  const struct {
    const char* program;
    const char* data;
  } cases[] = {
      {"/opt/quenlar/bin/", "/opt/quenlar/share/quenlar/"},
      {"/opt/quenlar/bin", "/opt/quenlar/share/quenlar/"},
      {"/tmp/stage/usr/local/bin/", "/tmp/stage/usr/local/share/quenlar/"},
      {"/bin/", "/share/quenlar/"},
      {"/", ""},  // no folder to step out of
      {"", ""},
      {"relative/bin/", ""},
  };
  // The last folder of the program path is stepped out of, with or without a trailing slash, and
  // share/quenlar/ is added. A relative path, or one with no folder to leave, gives an empty
  // string.
  for (const auto& c : cases) EXPECT_EQ(DataFolderBeside(c.program), c.data) << c.program;

  const std::vector<std::string> folders = DataFolders();
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), DataFolderBeside(ProgramFolder()));
  EXPECT_EQ(folders.back(), DataFolder());
  // The folder beside the running program comes first and the built-in DataFolder last, with a
  // single entry when the two are the same.
  EXPECT_EQ(folders.size(), DataFolderBeside(ProgramFolder()) == DataFolder() ? 1u : 2u);
}

}  // namespace
}  // namespace quenlar
