// The command line over the field table: a row added to the table is an
// option of set, a key of --field and a JSON key of show, with no other
// change. The commands run as the program runs them, on their own App.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "cli/CommandLine.h"

namespace quenlar::cli {
namespace {

using test::TempDir;

class FieldCommands : public ::testing::Test {
 protected:
  // Runs one command ("set" or "show") with `words` after it on the
  // files; what it printed, and its exit status in `status`.
  std::string Run(const std::string& command, std::vector<std::string> words, int& status) {
    Context ctx(options);
    ctx.json = true;
    ctx.tag = {.kind = tkID3v2, .id3v2Version = 4, .id3v2Encoding = 3};
    CLI::App app;
    CLI::App* cmd = app.add_subcommand(command);
    if (command == "set") SetOptions(*cmd, ctx);
    else ShowOptions(*cmd, ctx);
    cmd->add_option("PATH", ctx.args.paths);
    words.insert(words.begin(), command);
    words.push_back(dir.File("a.mp3"));
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    app.parse(reversed);
    GatherPaths(*ctx.list, ctx.args.paths, false, &ctx.log, command == "set");
    std::ostringstream out;
    std::streambuf* was = std::cout.rdbuf(out.rdbuf());
    status = command == "set" ? RunSet(ctx) : RunShow(ctx);
    std::cout.rdbuf(was);
    return out.str();
  }

  void SetUp() override { test::WriteAll(dir.File("a.mp3"), test::MpegFrames(3)); }

  TempDir dir;
  TOptions options{Utf8ToWide(dir.File("quenlar.ini"))};
};

TEST_F(FieldCommands, ARowAddedToTheTableIsAnOptionAFieldKeyAndAJsonKey) {
  std::vector<TFieldDef> table(BuiltInFieldTable().begin(), BuiltInFieldTable().end());
  table.push_back({"mood", u"Mood", "", "TMOO", "TMOO", nullptr, "Mood", kNoSlot, TFieldKind::Text, false, 0});
  int status = -1;
  {
    const TFieldTableScope scope(table);
    Run("set", {"--mood", "Calm", "--title", "T"}, status);
    EXPECT_EQ(status, kExitOk);
    EXPECT_NE(Run("show", {}, status).find(R"("mood":"Calm")"), std::string::npos);
    // --field names it by its key, in any case, and --remove-field takes it away.
    Run("set", {"--field", "MOOD=Angry"}, status);
    EXPECT_EQ(status, kExitOk);
    EXPECT_NE(Run("show", {}, status).find(R"("mood":"Angry")"), std::string::npos);
    EXPECT_NE(test::ReadAll(dir.File("a.mp3")).find("TMOO"), std::string::npos);
    Run("set", {"--remove-field", "mood"}, status);
    EXPECT_EQ(Run("show", {}, status).find("mood"), std::string::npos);
    Run("set", {"--mood", "Calm"}, status);
  }
  // With the built-in table the frame is kept and listed by its frame id,
  // and "mood" is no option.
  const std::string shown = Run("show", {"--all"}, status);
  EXPECT_EQ(shown.find(R"("mood")"), std::string::npos) << shown;
  EXPECT_NE(shown.find(R"({"key":"TMOO","values":["Calm"]})"), std::string::npos) << shown;
  EXPECT_NE(shown.find(R"("title":"T")"), std::string::npos) << shown;
  EXPECT_THROW(Run("set", {"--mood", "x"}, status), CLI::ParseError);
}

}  // namespace
}  // namespace quenlar::cli
