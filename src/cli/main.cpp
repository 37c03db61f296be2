// quenlar-cli: the command-line front end. It gathers files into the same
// record list as the window and runs the same workflows, for scripts. Each
// subcommand is a row of kCommands: its name, its options and a small run
// function over records/, in the unit of its family (CommandLine.h).
#include "CommandLine.h"
#include "journal/UserJournal.h"
#include "PictureCommands.h"

using namespace quenlar;
using namespace quenlar::cli;

namespace {

// What a subcommand does with files: reads them, changes them (a batch of
// the journal, after mending what a crash left), or works on the journal.
enum class Role { Reads, Changes, Journal };

struct Command {
  const char* name;
  const char* help;
  void (*options)(CLI::App&, Context&);
  int (*run)(Context&);
  Role role;
};

constexpr Command kCommands[] = {
    {"show", "Show the tag fields of each file", ShowOptions, RunShow, Role::Reads},
    {"set", "Change only the given fields, then save", SetOptions, RunSet, Role::Changes},
    {"remove", "Remove the tag of the kind", DryRunOnly, RunRemove, Role::Changes},
    {"guess", "Fill tags from file names, then save", GuessOptions, RunGuess, Role::Changes},
    {"rename", "Propose names from tags, then rename the files", RenameOptions, RunRename, Role::Changes},
    {"convert", "Repair text between code pages, then save or rename", ConvertOptions, RunConvert, Role::Changes},
    {"copy", "Copy each file's tag of one kind into its tag of another, then save", CopyOptions, RunCopy,
     Role::Changes},
    {"detect", "Rank the sources the text may have been written in", DetectOptions, RunDetect, Role::Reads},
    {"fullhalf", "Full-width characters in file names to ASCII, then rename", DryRunOnly, RunFullHalf,
     Role::Changes},
    {"export", "Write one line per file from its tag", ExportOptions, RunExport, Role::Reads},
    {"import", "Apply the lines of a text file from the first file on, then save", ImportOptions, RunImport,
     Role::Changes},
    {"history", "List the changes made, newest first", HistoryOptions, RunHistory, Role::Journal},
    {"undo", "Take back a batch of changes (the newest by default)", UndoOptions, RunUndo, Role::Journal},
    {"recover", "Mend files a change cut short by a crash left torn", NoOptions, RunRecover, Role::Journal},
    {"picture", "List, add, extract, remove or resize the pictures of the tags", PictureOptions, RunPicture, Role::Changes},
};

// The global options that take a value: a word after one is its value, not
// the command.
constexpr const char* kValueOptions[] = {"--kind", "--codepage", "--id3v2-version", "--encoding", "--files-from", "--jobs"};

// The index of the command word in `args`, or args.size() when there is none.
std::size_t CommandIndex(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return args.size();
    if (a.starts_with("-")) {
      for (const char* o : kValueOptions)
        if (a == o) ++i;
      continue;
    }
    return i;
  }
  return args.size();
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The closest of `names` to a mistyped `word`, when one is close enough.
std::string Closest(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 3) + 1;
  for (const std::string& n : names) {
    const std::size_t d = EditDistance(word, n);
    if (d < bestDistance) {
      best = n;
      bestDistance = d;
    }
  }
  return best;
}

void PointToHelp() {
  if (!gJson) std::cerr << "Run 'quenlar-cli --help' for the commands, 'quenlar-cli help COMMAND' for one.\n";
}

// The rows of `list` whose file has a tag of `kind`, as a new list.
std::unique_ptr<TTagList> FilesWithTag(TTagList& list, std::uint8_t kind) {
  TLog ignored;  // the first kind's run said what could not be read
  auto with = NewTagList();
  for (int r : RowsWith(ReadRows(list, TargetRows(list.Count(), {}), kind, true, ignored), TOutcome::Done))
    if (list.Items(r).HasTag) with->Add(NewTagRecFromPath(list.Items(r).DiskPath()));
  return with;
}

// The names --files-from reads, from a file or standard input.
bool ReadNames(const std::string& from, std::string& bytes) {
  if (from != "-") {
    auto file = TFileStream::OpenRead(from);
    if (!file) return false;
    char buffer[65536];
    for (std::int64_t n; (n = file->Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes.append(buffer, n);
  return true;
}

// The label of the batch a command's changes make: the command as typed.
std::string BatchLabel(int argc, char** argv) {
  std::string label = "quenlar-cli";
  for (int i = 1; i < argc && label.size() < 400; ++i) label += ' ' + PrintableNative(argv[i]);
  return label;
}

int Run(int argc, char** argv) {
  // The options file gives the defaults; the command line overrides them.
  // quenlar-cli only reads it: settings are the window's to write.
  TOptions options(OptionsFilePath());
  options.LoadOptions();

  CLI::App app{"quenlar-cli: show and edit the ID3v1, ID3v2 and APE tags of MP3 and APE files", "quenlar-cli"};
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", "quenlar-cli " QUENLAR_VERSION);
  // Global options are taken after the command as well as before it.
  app.fallthrough();

  // The kind: --kind, else the options file's when it names one, else
  // every kind the file has for show and ID3v2 for the changing commands.
  std::string kindName;
  options.Ini->Mode = 0;
  options.Ini->Section = u"View";
  if (!options.Ini->ValueString(u"Default TagVendor", u"").empty())
    kindName = options.DefaultTagVendor == tkID3v2 ? "id3v2" : options.DefaultTagVendor == tkAPE ? "ape" : "id3v1";
  int codePage = options.AnsiCodePage;
  Context ctx(options);
  int id3v2Version = options.ID3v2Version == 3 ? 3 : 4;
  std::string encodingName = options.ID3v2Encoding == 0 ? "ansi" : options.ID3v2Encoding == 1 ? "utf16" : "utf8";
  app.add_option("--kind", kindName,
                 "Tag kind: id3v1, id3v2 or ape, or a comma list such as id3v2,id3v1 (the kinds after the first "
                 "change only where the file has one); default: every kind for show, id3v2 for changes");
  std::string filesFrom;
  bool nulNames = false;
  app.add_option("--files-from", filesFrom, "Read the file names from FILE, \"-\" for standard input, one a line");
  app.add_flag("-0,--null", nulNames,
               "Names in --files-from, and each result printed, end with NUL instead of a line break");
  app.add_option("--codepage", codePage, "Legacy code page for 8-bit text (0: from the locale)");
  app.add_flag("--json", ctx.json, "One JSON object per file and line");
  app.add_option("--id3v2-version", id3v2Version, "ID3v2 version to write")->check(CLI::IsMember({3, 4}));
  app.add_option("--encoding", encodingName, "ID3v2 text encoding to write")
      ->check(CLI::IsMember({"ansi", "utf16", "utf8"}));
  app.add_flag("-r,--recursive", ctx.recursive, "Take the audio files of subfolders too");
  app.add_flag("-q,--quiet", ctx.quiet, "Print errors only");
  app.add_flag("-v,--verbose", ctx.verbose, "Print each saved file's tag as stored, and what was cut or dropped");
  app.add_flag("--keep-time", ctx.tag.keepTime, "Changed files keep their modification time");
  app.add_option("--jobs", gJobs, "Files read or changed at once (1: one after another)")->check(CLI::Range(1, kMostJobs));

  std::vector<std::pair<CLI::App*, const Command*>> commands;
  for (const Command& c : kCommands) {
    CLI::App* cmd = app.add_subcommand(c.name, c.help);
    c.options(*cmd, ctx);
    if (c.role != Role::Journal) cmd->add_option("PATH", ctx.args.paths, "Files or folders");
    commands.emplace_back(cmd, &c);
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  gJson = std::find(args.begin(), args.end(), "--json") != args.end();
  std::vector<std::string> commandNames;
  for (const Command& c : kCommands) commandNames.emplace_back(c.name);
  std::size_t at = CommandIndex(args);
  // "help [COMMAND]" is "[COMMAND] --help".
  if (at < args.size() && args[at] == "help") {
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(at));
    if (CommandIndex(args) >= args.size()) at = args.size();
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1, args.size())), "--help");
  } else if (at < args.size() &&
             std::find(commandNames.begin(), commandNames.end(), args[at]) == commandNames.end()) {
    {
      TErr e;
      e << "unknown command '" << PrintableNative(args[at]) << "'";
      if (const std::string near = Closest(args[at], commandNames); !near.empty()) e << "; did you mean '" << near << "'?";
    }
    PointToHelp();
    return kExitUsage;
  }

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e) == 0 ? kExitOk : kExitUsage;
    // An option no command has: name the closest one.
    std::vector<std::string> optionNames;
    const auto addNames = [&](const CLI::App& a) {
      for (const CLI::Option* o : a.get_options())
        for (const std::string& n : o->get_lnames()) optionNames.push_back("--" + n);
    };
    addNames(app);
    for (const auto& [cmd, c] : commands) addNames(*cmd);
    std::string unknown;
    for (const std::string& a : args) {
      const std::string name = a.substr(0, a.find('='));
      if (name.starts_with("--") && name.size() > 2 &&
          std::find(optionNames.begin(), optionNames.end(), name) == optionNames.end()) {
        unknown = name;
        break;
      }
    }
    if (!unknown.empty()) {
      TErr e;
      e << "unknown option '" << PrintableNative(unknown) << "'";
      if (const std::string near = Closest(unknown, optionNames); !near.empty()) e << "; did you mean '" << near << "'?";
    } else {
      Err() << e.what() << '\n';
    }
    PointToHelp();
    return kExitUsage;
  }

  if (codePage != 0 && !CodePageKnown(codePage)) {
    Err() << "unknown code page: " << codePage << '\n';
    return kExitUsage;
  }
  SetLegacyCodePage(codePage);
  std::vector<std::uint8_t> kinds;
  for (std::size_t start = 0; start <= kindName.size() && !kindName.empty();) {
    std::size_t end = kindName.find(',', start);
    if (end == std::string::npos) end = kindName.size();
    const std::string one = kindName.substr(start, end - start);
    const std::uint8_t kind = one == "id3v2" ? tkID3v2 : one == "ape" ? tkAPE : one == "id3v1" ? tkID3v1 : 0;
    if (!kind) {
      Err() << "--kind: unknown tag kind '" << PrintableNative(one) << "'; the kinds are id3v1, id3v2 and ape\n";
      return kExitUsage;
    }
    if (!TagKindAvailable(kind)) {
      Err() << "tag kind not available: " << one << '\n';
      return kExitUsage;
    }
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    start = end + 1;
  }
  ctx.tag.kind = kinds.empty() ? static_cast<std::uint8_t>(tkID3v2) : kinds.front();
  ctx.tag.id3v2Version = id3v2Version;
  ctx.tag.id3v2Encoding = encodingName == "ansi" ? 0 : encodingName == "utf16" ? 1 : 3;
  // A file's ID3v2.3 or 2.4 tag keeps its version (the options' choice, on
  // by default) unless a version is asked for here.
  ctx.tag.keepID3v2Version = options.KeepID3v2Version && app.count("--id3v2-version") == 0;
  const Command* command = nullptr;
  for (const auto& [cmd, c] : commands)
    if (*cmd) command = c;
  if (!command) return ctx.status;
  gNul = nulNames;
  if (!filesFrom.empty()) {
    std::string bytes;
    if (!ReadNames(filesFrom, bytes)) {
      Err() << OutPath(filesFrom) << ": " << Shown(LastErrorText()) << '\n';
      return kExitFailed;
    }
    const char separator = nulNames ? '\0' : '\n';
    for (std::size_t start = 0; start < bytes.size();) {
      std::size_t end = bytes.find(separator, start);
      if (end == std::string::npos) end = bytes.size();
      std::string name = bytes.substr(start, end - start);
      if (!nulNames && name.ends_with('\r')) name.pop_back();
      if (!name.empty()) ctx.args.paths.push_back(name);
      start = end + 1;
    }
  }
  if (command->role != Role::Journal && ctx.args.paths.empty() && filesFrom.empty()) {
    Err() << command->name << ": no file or folder given\n";
    PointToHelp();
    return kExitUsage;
  }
  ctx.allKinds = kinds.empty() && command->run == RunShow;
  if (kinds.empty()) kinds.push_back(tkID3v2);

  // Every change is journaled first, so that it can be taken back; a
  // change a crash cut short is mended before anything else touches files.
  std::unique_ptr<TJournal> journal;
  const bool standIns = ctx.dryRun && command->role == Role::Changes;
  if (command->role != Role::Reads && !standIns) {
    TUserJournal opened = OpenUserJournal(options.JournalDays, options.JournalMaxMB, options.RequireUndo);
    journal = std::move(opened.journal);
    if (!journal) {
      Err() << "the change journal cannot be opened: " << Shown(LastErrorText()) << '\n';
      if (command->role == Role::Journal || opened.refuseChanges) return kExitFailed;
      Err() << "changes will not be undoable\n";
    } else {
      journal->SetWarning([](const WString& text) { Err() << Shown(text) << '\n'; });
      InstallChangeJournal(journal.get());
      ctx.journal = journal.get();
      const bool asked = std::string_view(command->name) == "recover";
      TWriteOptionsScope keep({.keepTime = ctx.tag.keepTime});
      PrintRecovered(journal->Recover(), asked, ctx);
      if (JournalUnreadable(ctx) && (command->role == Role::Journal || options.RequireUndo)) return kExitFailed;
    }
  }
  if (command->role == Role::Journal) {
    const int status = command->run(ctx);
    PrintSaveNotes();
    return status;
  }

  TJournalBatch batch(BatchLabel(argc, argv));
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    ctx.tag.kind = kinds[k];
    // A command that changes files changes each once, whatever names reach it.
    ctx.list = NewTagList();
    GatherPaths(*ctx.list, ctx.args.paths, ctx.recursive, k == 0 ? &ctx.log : nullptr,
                command->role == Role::Changes);
    ctx.FlushLog();
    if (k == 0 && ctx.list->Count() == 0) {
      // Names that are not there were reported already.
      if (ctx.status == kExitOk) {
        TErr e;
        e << "no MP3 or APE files in";
        for (const std::string& p : ctx.args.paths) e << ' ' << OutPath(p);
      }
      return kExitFailed;
    }
    // The kinds after the first change only the files that have one.
    if (k > 0) ctx.list = FilesWithTag(*ctx.list, kinds[k]);
    TDryRunFolders dryRun;
    if (standIns) {
      const std::string_view name = command->name;
      const bool renames = name == "rename" || name == "fullhalf" || (name == "convert" && ctx.args.target == "filename");
      ctx.list = dryRun.StandIns(*ctx.list, renames, !renames, ctx.log);
      gStandIns = dryRun.Folders();
      ctx.FlushLog();
    }
    const int status = command->run(ctx);
    PrintSaveNotes();
    gStandIns.clear();
    if (status != kExitOk) ctx.status = status;
    if (status == kExitUsage) break;
  }
  return ctx.status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  int status = Run(argc, argv);
  // Results that could not be written are a failure, not a silent success.
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    Err() << "cannot write the results: " << WideToUtf8(SysErrorMessage(error)) << '\n';
    status = kExitFailed;
  }
  return status;
}
