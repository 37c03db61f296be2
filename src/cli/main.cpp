// quenlar-cli: the command-line front end. It gathers files into the same
// record list as the window and runs the same workflows, for scripts.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <clocale>
#include <iostream>
#include <map>
#include <optional>

#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "records/Converting.h"
#include "records/Editing.h"
#include "records/ImportExport.h"
#include "records/Loading.h"
#include "records/Renaming.h"
#include "settings/Options.h"
#include "tags/ATLCommon.h"
#include "Version.h"

using namespace quenlar;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct FieldOption {
  const char* name;
  std::uint8_t index;
};
constexpr FieldOption kFieldOptions[] = {
    {"artist", tfArtist}, {"title", tfTitle}, {"track", tfTrack}, {"album", tfAlbum},
    {"genre", tfGenre},   {"year", tfYear},   {"comment", tfComment}};

std::string Out(const WString& s) { return WideToUtf8(s); }
WString In(const std::string& s) { return Utf8ToWide(s); }
// A path as the terminal shows it: bytes that are not UTF-8 as "\xNN", so
// that two names that decode alike never look alike.
std::string OutPath(const std::string& native) { return PrintableNative(native); }

void ReportFailure(const std::string& path) { std::cerr << OutPath(path) << ": " << Out(LastErrorText()) << '\n'; }

struct Context {
  TTagSettings tag;
  bool json = false;
  bool dryRun = false;
  bool recursive = false;
  std::unique_ptr<TTagList> list = NewTagList();
  TLog log;
  int status = kExitOk;

  std::vector<int> AllRows() const { return TargetRows(list->Count(), {}); }
  std::unique_ptr<TTagObject> MakeTag() const {
    auto t = NewTagObject(tag.kind);
    if (t) {
      t->SetVersion(tag.id3v2Version);
      t->Encoding = tag.id3v2Encoding;
    }
    return t;
  }
  void Fail() { status = kExitFailed; }
  // Log lines of failed saves and renames go to stderr, as the window's log.
  void FlushLog() {
    for (std::size_t i = 0; i < log.Lines.size(); ++i)
      std::cerr << OutPath(log.Files[i]) << ": " << Out(log.Messages[i]) << '\n';
    if (!log.Lines.empty()) Fail();
    log.Clear();
  }
};

// A file argument is taken as it is; a folder gives its audio files (with
// --recursive, those of its subfolders too, depth first).
void GatherFiles(Context& ctx, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (!FolderExists(arg)) {
      AddPaths(*ctx.list, {arg});
      continue;
    }
    bool listed = false;
    ScanFolder(*ctx.list, arg, ctx.recursive, &listed);
    if (!listed) {
      ReportFailure(arg);
      ctx.Fail();
    }
  }
}

// Reads every row as the list view would (with `readTags` off, only checks
// that each file is there); a row that cannot be read is reported and left
// out of the rows returned.
std::vector<int> ReadRows(Context& ctx, bool readTags = true) {
  std::vector<int> rows;
  for (int r = 0; r < ctx.list->Count(); ++r) {
    TTagRec& rec = ctx.list->Items(r);
    if (!FileExists(rec.DiskPath())) {
      SetLastError(PathExists(rec.DiskPath()) ? EISDIR : ENOENT);
      ReportFailure(rec.DiskPath());
      ctx.Fail();
      continue;
    }
    if (readTags && !EnsureLoaded(rec, ctx.tag.kind)) {
      ReportFailure(rec.DiskPath());
      ctx.Fail();
      continue;
    }
    rows.push_back(r);
  }
  return rows;
}

nlohmann::ordered_json RecordJson(const TTagRec& rec) {
  nlohmann::ordered_json j;
  j["file"] = Out(rec.Path());
  // The text of a name that is not UTF-8 is not the name: give its bytes.
  const std::string native = rec.DiskPath();
  if (!IsValidUtf8(native)) j["file_bytes"] = HexBytes(native);
  j["exists"] = rec.HasTag;
  j["version"] = Out(rec.HasTag ? rec.VersionText : WString());
  for (const FieldOption& f : kFieldOptions) j[f.name] = Out(rec.HasTag ? rec.TagValue(f.index) : WString());
  return j;
}

void PrintRecord(const Context& ctx, const TTagRec& rec) {
  if (ctx.json) {
    std::cout << RecordJson(rec).dump() << '\n';
    return;
  }
  std::cout << OutPath(rec.DiskPath()) << ":";
  if (!rec.HasTag) {
    std::cout << " no tag\n";
    return;
  }
  std::cout << ' ' << Out(rec.VersionText);
  for (const FieldOption& f : kFieldOptions) std::cout << ' ' << f.name << "=\"" << Out(rec.TagValue(f.index)) << '"';
  std::cout << '\n';
}

void Show(Context& ctx) {
  for (int r : ReadRows(ctx)) PrintRecord(ctx, ctx.list->Items(r));
}

// Changes only the given fields of each tag object, then saves it.
void Set(Context& ctx, const std::map<std::uint8_t, std::optional<std::string>>& values) {
  for (int r : ReadRows(ctx)) {
    TTagRec& rec = ctx.list->Items(r);
    TTagObject* tag = rec.TagObj.get();
    tag->SetVersion(ctx.tag.id3v2Version);
    tag->Encoding = ctx.tag.id3v2Encoding;
    for (const auto& [index, value] : values) {
      if (!value) continue;
      rec.SetTagValue(index, In(*value));
      rec.HasTag = true;
      tag->SetField(index, In(*value));
    }
    if (ctx.dryRun) {
      PrintRecord(ctx, rec);
      continue;
    }
    // The outcome line every save prints; a failure also goes to the log.
    const bool saved = tag->SaveToFile(rec.DiskPath());
    std::cout << OutPath(rec.DiskPath()) << ": " << (saved ? "OK" : "x") << '\n';
    if (!saved) ctx.log.AddFailure(rec);
  }
  ctx.FlushLog();
}

void Remove(Context& ctx) {
  for (int r : ReadRows(ctx, false)) {
    TTagRec& rec = ctx.list->Items(r);
    if (ctx.dryRun) {
      std::cout << OutPath(rec.DiskPath()) << ": would remove the tag\n";
      continue;
    }
    auto tag = ctx.MakeTag();
    if (!tag->RemoveFromFile(rec.DiskPath())) {
      ReportFailure(rec.DiskPath());
      ctx.Fail();
    }
  }
}

// Saves the rows' values as Save Tag does and prints "OK" or "x" per file.
void SaveRows(Context& ctx, const std::vector<int>& rows) {
  if (ctx.dryRun) {
    for (int r : rows) PrintRecord(ctx, ctx.list->Items(r));
    return;
  }
  for (const TRowOutcome& o : SaveTags(*ctx.list, rows, ctx.tag, ctx.log)) {
    const TTagRec& rec = ctx.list->Items(o.row);
    std::cout << OutPath(rec.DiskPath()) << ": " << Out(rec.SaveState) << '\n';
  }
  ctx.FlushLog();
}

// Applies the proposed names and prints the outcome per file.
void RenameRows(Context& ctx, const std::vector<int>& rows) {
  for (int r : rows) {
    const TTagRec& rec = ctx.list->Items(r);
    if (ctx.dryRun) std::cout << OutPath(rec.DiskPath()) << " -> " << Out(rec.FileName) << '\n';
  }
  if (ctx.dryRun) return;
  // A failed rename withdraws the proposal; the line names the target tried.
  std::vector<std::string> before;
  std::vector<WString> tried;
  for (int r : rows) {
    before.push_back(OutPath(ctx.list->Items(r).DiskPath()));
    tried.push_back(ctx.list->Items(r).FileName);
  }
  RenameFiles(*ctx.list, rows, ctx.log);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TTagRec& rec = ctx.list->Items(rows[i]);
    std::cout << before[i] << " -> " << Out(tried[i]) << ": " << Out(rec.RenameState) << '\n';
  }
  ctx.FlushLog();
}

struct CodeName {
  const char* name;
  std::uint8_t code;
};
constexpr CodeName kSources[] = {{"big5", kSourceBig5},       {"gbk", kSourceGbk},     {"sjis", kSourceShiftJis},
                                 {"unicode", kSourceUnicode}, {"euckr", kSourceEucKr}, {"windows", kWindows},
                                 {"koi8r", kSourceKoi8r},     {"windows-cyrillic", kSourceCyrillic}};
constexpr CodeName kDests[] = {{"big5", kDestBig5},           {"gbk", kDestGbk},
                               {"sjis", kDestShiftJis},       {"unicode", kDestUnicode},
                               {"unicode-t", kDestTraditional}, {"unicode-s", kDestSimplified},
                               {"euckr", kDestEucKr},         {"windows", kWindows}};

std::uint8_t CodeOf(const std::string& name, const CodeName* table, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (name == table[i].name) return table[i].code;
  return 0;
}

std::vector<std::string> NamesOf(const CodeName* table, std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.emplace_back(table[i].name);
  return names;
}

WString FirstMacro(const std::vector<WString>& lines, const char16_t* fallback) {
  for (const WString& l : lines) {
    WString m = MacroText(l);
    if (!m.empty()) return m;
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // The options file gives the defaults; the command line overrides them.
  // quenlar-cli only reads it: settings are the window's to write.
  TOptions options(OptionsFilePath());
  options.LoadOptions();

  CLI::App app{"quenlar-cli: show and edit the ID3v1, ID3v2 and APE tags of MP3 and APE files"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "quenlar-cli " QUENLAR_VERSION);

  std::string kindName = options.DefaultTagVendor == tkID3v2 ? "id3v2" : options.DefaultTagVendor == tkAPE ? "ape" : "id3v1";
  int codePage = options.AnsiCodePage;
  Context ctx;
  int id3v2Version = options.ID3v2Version == 3 ? 3 : 4;
  std::string encodingName = options.ID3v2Encoding == 0 ? "ansi" : options.ID3v2Encoding == 1 ? "utf16" : "utf8";
  app.add_option("--kind", kindName, "Tag kind")->check(CLI::IsMember({"id3v1", "id3v2", "ape"}));
  app.add_option("--codepage", codePage, "Legacy code page for 8-bit text (0: from the locale)");
  app.add_flag("--json", ctx.json, "One JSON object per file and line");
  app.add_option("--id3v2-version", id3v2Version, "ID3v2 version to write")->check(CLI::IsMember({3, 4}));
  app.add_option("--encoding", encodingName, "ID3v2 text encoding to write")
      ->check(CLI::IsMember({"ansi", "utf16", "utf8"}));
  app.add_flag("--recursive", ctx.recursive, "Take the audio files of subfolders too");
  app.add_flag("--keep-time", ctx.tag.keepTime, "Changed files keep their modification time");

  std::vector<std::string> paths;
  auto addPaths = [&](CLI::App* cmd) { cmd->add_option("PATH", paths, "Files or folders")->required(); };
  auto addDryRun = [&](CLI::App* cmd) { cmd->add_flag("--dry-run", ctx.dryRun, "Print what would be done"); };

  CLI::App* show = app.add_subcommand("show", "Show the tag fields of each file");
  addPaths(show);

  CLI::App* set = app.add_subcommand("set", "Change only the given fields, then save");
  std::map<std::uint8_t, std::optional<std::string>> values;
  for (const FieldOption& f : kFieldOptions)
    set->add_option(std::string("--") + f.name, values[f.index], std::string("New ") + f.name);
  addDryRun(set);
  addPaths(set);

  CLI::App* remove = app.add_subcommand("remove", "Remove the tag of the kind");
  addDryRun(remove);
  addPaths(remove);

  std::string pattern;
  int digits = 2;
  CLI::App* guess = app.add_subcommand("guess", "Fill tags from file names, then save");
  guess->add_option("--pattern", pattern, "Name pattern, such as \"/n - /t\"");
  addDryRun(guess);
  addPaths(guess);

  CLI::App* rename = app.add_subcommand("rename", "Propose names from tags, then rename the files");
  rename->add_option("--pattern", pattern, "Name pattern, such as \"/n - /t\"");
  rename->add_option("--digits", digits, "Track digits")->check(CLI::Range(0, 100));
  addDryRun(rename);
  addPaths(rename);

  std::string from, to, target = "tag";
  int codePageFrom = 0, codePageTo = 0;
  bool displayValue = false;
  CLI::App* convert = app.add_subcommand("convert", "Repair text between code pages, then save or rename");
  convert->add_option("--from", from, "Source")->required()->check(CLI::IsMember(NamesOf(kSources, std::size(kSources))));
  convert->add_option("--to", to, "Destination")->required()->check(CLI::IsMember(NamesOf(kDests, std::size(kDests))));
  convert->add_option("--target", target, "What to convert")->check(CLI::IsMember({"tag", "filename"}));
  convert->add_option("--codepage-from", codePageFrom, "Code page of a \"windows\" source");
  convert->add_option("--codepage-to", codePageTo, "Code page of a \"windows\" destination");
  convert->add_flag("--display-value", displayValue, "Convert the values as shown rather than as stored");
  addDryRun(convert);
  addPaths(convert);

  CLI::App* fullhalf = app.add_subcommand("fullhalf", "Full-width characters in file names to ASCII, then rename");
  addDryRun(fullhalf);
  addPaths(fullhalf);

  std::string output, input;
  CLI::App* exportCmd = app.add_subcommand("export", "Write one line per file from its tag");
  exportCmd->add_option("--pattern", pattern, "Line pattern, such as \"/n|/t|/a\"");
  exportCmd->add_option("--digits", digits, "Track digits")->check(CLI::Range(0, 100));
  exportCmd->add_option("--output", output, "UTF-16 text file (default: UTF-8 to standard output)");
  addPaths(exportCmd);

  CLI::App* importCmd = app.add_subcommand("import", "Apply the lines of a text file from the first file on, then save");
  importCmd->add_option("--pattern", pattern, "Line pattern, such as \"/n|/t|/a\"");
  importCmd->add_option("--input", input, "Text file (UTF-16 or UTF-8 with byte-order mark)")->required();
  addDryRun(importCmd);
  addPaths(importCmd);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  if (codePage != 0 && !CodePageKnown(codePage)) {
    std::cerr << "unknown code page: " << codePage << '\n';
    return kExitUsage;
  }
  SetLegacyCodePage(codePage);
  ctx.tag.kind = kindName == "id3v2" ? tkID3v2 : kindName == "ape" ? tkAPE : tkID3v1;
  ctx.tag.id3v2Version = id3v2Version;
  ctx.tag.id3v2Encoding = encodingName == "ansi" ? 0 : encodingName == "utf16" ? 1 : 3;
  if (!NewTagObject(ctx.tag.kind)) {
    std::cerr << "tag kind not available: " << kindName << '\n';
    return kExitUsage;
  }

  GatherFiles(ctx, paths);
  const TWriteOptionsScope writeOptions({.keepTime = ctx.tag.keepTime});
  const WString patternText = In(pattern);

  if (*show) {
    Show(ctx);
  } else if (*set) {
    Set(ctx, values);
  } else if (*remove) {
    Remove(ctx);
  } else if (*guess) {
    const WString macro = pattern.empty() ? FirstMacro(options.FileTagMacros, u"/n - /t") : patternText;
    std::vector<int> rows = ReadRows(ctx);
    GuessTagFromFilename(*ctx.list, rows, macro, ctx.tag.kind);
    SaveRows(ctx, rows);
  } else if (*rename) {
    const WString macro = pattern.empty() ? FirstMacro(options.TagFileMacros, u"/n - /t") : patternText;
    std::vector<int> rows = ReadRows(ctx);
    ProposeNames(*ctx.list, rows, macro, digits, ctx.tag.kind);
    RenameRows(ctx, rows);
  } else if (*convert) {
    TConvertRequest req;
    req.source = CodeOf(from, kSources, std::size(kSources));
    req.dest = CodeOf(to, kDests, std::size(kDests));
    req.sourceWinCodePage = In(std::to_string(codePageFrom));
    req.destWinCodePage = In(std::to_string(codePageTo));
    req.target = target == "filename" ? TConvertTarget::Filename : TConvertTarget::Tag;
    req.displayValue = displayValue;
    const TDestinations dests = EnableDestinations(req.source);
    if (std::find(dests.enabled.begin(), dests.enabled.end(), req.dest) == dests.enabled.end()) {
      std::cerr << "conversion from " << from << " to " << to << " is not supported\n";
      return kExitUsage;
    }
    std::vector<int> rows = req.target == TConvertTarget::Tag ? ReadRows(ctx) : ctx.AllRows();
    const TConvertOutcome converted = ConvertRows(*ctx.list, rows, req, ctx.tag.kind, ctx.log);
    if (!converted) {
      std::cerr << "conversion from " << from << " to " << to << " is not supported\n";
      return kExitUsage;
    }
    // Values the conversion left unchanged are logged and make the run fail.
    // A tag keeps them and is saved with the fields that did convert; a name
    // that did not convert is not renamed.
    ctx.FlushLog();
    if (req.target == TConvertTarget::Tag) {
      SaveRows(ctx, rows);
    } else {
      std::vector<int> renamed;
      std::set_difference(rows.begin(), rows.end(), converted.kept.begin(), converted.kept.end(),
                          std::back_inserter(renamed));
      RenameRows(ctx, renamed);
    }
  } else if (*fullhalf) {
    std::vector<int> rows = ctx.AllRows();
    FullToHalfRows(*ctx.list, rows);
    RenameRows(ctx, rows);
  } else if (*exportCmd) {
    const WString macro = pattern.empty() ? FirstMacro(options.ImportMacros, u"/n|/t|/a|/b|/y|/g|/c") : patternText;
    std::vector<int> rows = ReadRows(ctx);
    std::vector<WString> lines = ExportLines(*ctx.list, rows, macro, digits, false, ctx.tag.kind);
    if (output.empty()) {
      for (const WString& l : lines) std::cout << Out(l) << '\n';
    } else if (!WriteExportFile(output, lines)) {
      ReportFailure(output);
      ctx.Fail();
    }
  } else if (*importCmd) {
    const WString macro = pattern.empty() ? FirstMacro(options.ImportMacros, u"/n|/t|/a|/b|/y|/g|/c") : patternText;
    std::vector<WString> lines;
    if (!ReadImportFile(input, lines)) {
      ReportFailure(input);
      return kExitFailed;
    }
    std::vector<int> rows = ReadRows(ctx);
    std::vector<int> changed = ApplyLines(*ctx.list, {}, lines, macro, ctx.tag.kind);
    std::vector<int> readable;
    std::set_intersection(changed.begin(), changed.end(), rows.begin(), rows.end(), std::back_inserter(readable));
    SaveRows(ctx, readable);
  }
  return ctx.status;
}
