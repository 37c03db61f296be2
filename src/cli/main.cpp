// quenlar-cli: the command-line front end. It gathers files into the same
// record list as the window and runs the same workflows, for scripts. Each
// subcommand is a row of kCommands: its name, its options and a small run
// function over records/.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <clocale>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "journal/Journal.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "platform/Stream.h"
#include "platform/TextLines.h"
#include "records/Converting.h"
#include "records/CopyTag.h"
#include "records/AudioCheck.h"
#include "records/Detecting.h"
#include "records/DryRun.h"
#include "records/Editing.h"
#include "records/ImportExport.h"
#include "records/Loading.h"
#include "records/Renaming.h"
#include "settings/Options.h"
#include "text/CharUtils.h"
#include "Version.h"

using namespace quenlar;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

bool gJson = false;  // --json: errors are JSON objects too

std::string RealPath(const std::string& native);
std::string OutPath(const std::string& native);

// An error or a warning, said as it goes out of scope: on stderr, a line
// naming the program, or with --json an object {"error": ..., "file": ...}.
class TErr {
 public:
  explicit TErr(std::string file = {}) : file_(std::move(file)) {}
  TErr(const TErr&) = delete;
  TErr& operator=(const TErr&) = delete;
  ~TErr();
  template <typename T>
  TErr& operator<<(const T& value) {
    text_ << value;
    return *this;
  }

 private:
  std::string file_;
  std::ostringstream text_;
};

TErr Err() { return TErr(); }
// An error about one file; the text follows its name.
TErr Err(const std::string& native) { return TErr(native); }

// A dry run works on copies of the files in folders of its own (see
// TDryRunFolders); what it prints names the files it stands for.
std::vector<std::pair<std::string, std::string>> gStandIns;  // copy folder, real folder
std::string RealPath(const std::string& native) {
  for (const auto& [copy, real] : gStandIns)
    if (native.starts_with(copy)) return real + native.substr(copy.size());
  return native;
}

TErr::~TErr() {
  std::string text = text_.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (gJson) {
    nlohmann::ordered_json j;
    j["error"] = text;
    if (!file_.empty()) j["file"] = WideToUtf8(PathFromNative(RealPath(file_)));
    std::cerr << j.dump() << '\n';
    return;
  }
  std::cerr << "quenlar-cli: ";
  if (!file_.empty()) std::cerr << OutPath(file_) << ": ";
  std::cerr << text << '\n';
}

// Text as data: JSON (which escapes what it must) and exported lines.
std::string Out(const WString& s) { return WideToUtf8(s); }
WString In(const std::string& s) { return Utf8ToWide(s); }
// A path as the terminal shows it: bytes that are not UTF-8 as "\xNN", so
// that two names that decode alike never look alike, and control
// characters escaped, so that a name can neither send the terminal an
// escape sequence nor forge a line such as "PATH: OK".
std::string OutPath(const std::string& native) { return PrintableNative(RealPath(native)); }
// Tag values and messages in plain output, escaped the same way.
std::string Shown(const WString& s) { return PrintableNative(WideToUtf8(s)); }
// A value between double quotes: its own quotes escaped too, so that it
// cannot close the quotes and forge another field.
std::string ShownQuoted(const WString& s) {
  std::string out;
  for (char c : Shown(s)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Saves that are made but whose folder could not be flushed: not failures
// (a script must not make them again), but the user is told.
void PrintSaveNotes() {
  for (const TSaveNote& note : TakeSaveNotes()) Err(note.path) << Shown(note.text);
}

// What the subcommands' options fill in.
struct Arguments {
  std::vector<std::string> paths;
  std::array<std::optional<std::string>, kTagFieldCount> values;
  std::string pattern;
  std::optional<int> digits;  // rename pads to 2 unless told; export keeps values as they are
  std::string from, to, target = "tag";
  std::string fromKind, toKind;  // copy, and convert --to-kind
  int codePageFrom = 0, codePageTo = 0;
  bool displayValue = false;
  bool perFile = false;
  std::string output, input;
  int limit = 50;
  std::vector<std::int64_t> batches;
};

struct Context {
  const TOptions& options;
  Arguments args;
  TTagSettings tag;
  bool json = false;
  bool dryRun = false;
  bool recursive = false;
  bool allKinds = false;  // show every kind of tag a file has
  bool quiet = false;    // no result lines, only errors
  bool verbose = false;  // each saved file's tag as stored, with what was cut
  std::unique_ptr<TTagList> list = NewTagList();
  TLog log;
  int status = kExitOk;
  TJournal* journal = nullptr;

  explicit Context(const TOptions& o) : options(o) {}
  std::vector<int> AllRows() const { return TargetRows(list->Count(), {}); }
  void Fail() { status = kExitFailed; }
  // The outcome of one file: a success on stdout as "PATH: message" (`head`
  // in place of "PATH" when given), a failure on stderr as an error, which
  // fails the run. With --json, one object on stdout either way, holding
  // the file, the outcome, the message and `extra`.
  void Report(const std::string& native, bool ok, const char* outcome, const std::string& message,
              const std::string& head = {}, nlohmann::ordered_json extra = {}) {
    if (!ok) Fail();
    if (ok && quiet) return;
    if (json) {
      nlohmann::ordered_json j;
      const std::string real = RealPath(native);
      j["file"] = Out(PathFromNative(real));
      if (!IsValidUtf8(real)) j["file_bytes"] = HexBytes(real);
      j["outcome"] = outcome;
      j["message"] = message;
      if (extra.is_object()) j.update(extra);
      std::cout << j.dump() << '\n';
      return;
    }
    const std::string shown = head.empty() ? OutPath(native) : head;
    if (!ok) std::cerr << "quenlar-cli: " << shown << ": " << message << '\n';
    else std::cout << shown << ": " << message << '\n';
  }
  // Log lines of failed reads, saves and renames go to stderr, as the
  // window's log, and make the run fail.
  void FlushLog() {
    PrintSaveNotes();
    for (std::size_t i = 0; i < log.Lines.size(); ++i) Report(log.Files[i], false, "failed", Shown(log.Messages[i]));
    if (!log.Lines.empty()) Fail();
    log.Clear();
  }
  // Reads every row as the list view would (with `readTags` off, only checks
  // that each file is there); a row that cannot be read is reported and left
  // out of the rows returned.
  std::vector<int> ReadAll(bool readTags = true) {
    std::vector<int> rows = RowsWith(ReadRows(*list, AllRows(), tag.kind, readTags, log), TOutcome::Done);
    FlushLog();
    return rows;
  }
  // The pattern given, else the first of the window's patterns, else `fallback`.
  WString Macro(const std::vector<WString>& lines, const char16_t* fallback) const {
    if (!args.pattern.empty()) return In(args.pattern);
    for (const WString& l : lines) {
      WString m = MacroText(l);
      if (!m.empty()) return m;
    }
    return fallback;
  }
};

nlohmann::ordered_json RecordJson(const TTagRec& rec) {
  nlohmann::ordered_json j;
  const std::string native = RealPath(rec.DiskPath());
  j["file"] = Out(PathFromNative(native));
  // The text of a name that is not UTF-8 is not the name: give its bytes.
  if (!IsValidUtf8(native)) j["file_bytes"] = HexBytes(native);
  j["exists"] = true;  // the file: a file that cannot be read is an error instead
  j["has_tag"] = rec.HasTag;
  j["version"] = Out(rec.HasTag ? rec.VersionText : WString());
  for (const TRecordField& f : kRecordFields) j[f.key] = Out(rec.HasTag ? rec.TagValue(f.index) : WString());
  return j;
}

const char* KindKey(std::uint8_t kind) { return kind == tkID3v2 ? "id3v2" : kind == tkAPE ? "ape" : "id3v1"; }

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
  std::cout << ' ' << Shown(rec.VersionText);
  for (const TRecordField& f : kRecordFields)
    std::cout << ' ' << f.key << "=\"" << ShownQuoted(rec.TagValue(f.index)) << '"';
  std::cout << '\n';
}

const char* KindText(std::uint8_t kind) { return kind == tkID3v2 ? "ID3v2" : kind == tkAPE ? "APE" : "ID3v1"; }

// What a dry run prints of a file it saved: the tag as read back from the
// stand-in, then each value the tag did not keep as given, and why.
void PrintStored(Context& ctx, const TTagRec& given) {
  auto back = NewTagList();
  back->Add(NewTagRecFromPath(given.DiskPath()));
  if (RowsWith(ReadRows(*back, {0}, ctx.tag.kind, true, ctx.log), TOutcome::Done).empty()) return;
  const TTagRec& stored = back->Items(0);
  std::vector<std::pair<std::string, std::string>> notes;  // field, what became of its value
  for (const TRecordField& f : kRecordFields) {
    const WString want = given.TagValue(f.index), got = stored.TagValue(f.index);
    if (want == got) continue;
    std::string why;
    if (got.empty()) why = "dropped: the " + std::string(KindText(ctx.tag.kind)) + " tag cannot hold it";
    else if (want.starts_with(got))
      why = "cut to " + std::to_string(got.size()) + " characters, all the " + KindText(ctx.tag.kind) + " tag holds";
    else why = "stored as \"" + ShownQuoted(got) + "\"";
    notes.emplace_back(f.key, std::string(f.key) + " \"" + ShownQuoted(want) + "\" " + why);
  }
  if (ctx.json) {
    nlohmann::ordered_json j = RecordJson(stored);
    j["outcome"] = ctx.dryRun ? "would_save" : "saved";
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const auto& [field, text] : notes) all.push_back({{"field", field}, {"note", text}});
    j["notes"] = std::move(all);
    std::cout << j.dump() << '\n';
    return;
  }
  if (ctx.quiet) return;
  PrintRecord(ctx, stored);
  for (const auto& [field, text] : notes) std::cout << OutPath(given.DiskPath()) << ": " << text << '\n';
}

// The outcome line every save prints ("OK" or "x"; a dry run prints what
// would be stored instead of "OK"); failures are in the log.
void PrintSaved(Context& ctx, const TBatchResult& outcomes) {
  for (const TRowOutcome& o : outcomes) {
    const TTagRec& rec = ctx.list->Items(o.row);
    if (rec.SaveState.empty()) continue;  // not read: the log says why
    if (!o.ok()) continue;  // the log line on stderr says why
    if (ctx.dryRun || ctx.verbose) PrintStored(ctx, rec);
    else ctx.Report(rec.DiskPath(), true, "saved", Shown(rec.SaveState));
  }
  ctx.FlushLog();
}

// Reads, changes (with `edit`) and saves each of the rows in turn, each
// through one open of its file, and prints "OK" or "x" per file saved; a
// file that cannot be read is reported and left alone. With `allValues`,
// the save writes every value of the record, as Save Tag does; otherwise
// `edit` gives the tag object what it changes. A dry run does the same to
// its stand-ins.
// True when a save failed because the tag's code page cannot hold a value.
bool ReadEditSaveRows(Context& ctx, const std::vector<int>& rows, const std::function<void(int)>& edit,
                      bool allValues = true) {
  const TBatchResult outcomes = ReadEditSave(*ctx.list, rows, ctx.tag, ctx.log, [&](int r) {
    // A file without a tag of the kind is given one only when it holds
    // audio (or another tag); without its tag object the save fails, with
    // the reason as its message, and writes nothing.
    TTagRec& rec = ctx.list->Items(r);
    if (!rec.HasTag && RefuseNewTag(rec.DiskPath())) {
      rec.TagObj.reset();
      return;
    }
    edit(r);
    if (allValues) CopyValuesToTag(ctx.list->Items(r));
  });
  const bool codePage = std::any_of(ctx.log.Messages.begin(), ctx.log.Messages.end(), [](const WString& m) {
    return m.find(u"cannot be stored in code page") != WString::npos;
  });
  PrintSaved(ctx, outcomes);
  return codePage;
}

// Applies the proposed names and prints the outcome per file.
void RenameRows(Context& ctx, const std::vector<int>& rows) {
  // A failed rename withdraws the proposal; the line names the target tried.
  std::vector<std::string> before, paths;
  std::vector<WString> tried;
  for (int r : rows) {
    paths.push_back(ctx.list->Items(r).DiskPath());
    before.push_back(OutPath(ctx.list->Items(r).DiskPath()));
    tried.push_back(ctx.list->Items(r).FileName);
  }
  RenameFiles(*ctx.list, rows, ctx.log);
  // Each failure is said once, by its line below, which names the target.
  PrintSaveNotes();
  if (!ctx.log.Lines.empty()) ctx.Fail();
  ctx.log.Clear();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TTagRec& rec = ctx.list->Items(rows[i]);
    // A failure's line names the target tried; the log says the same of
    // the file alone.
    const bool ok = rec.RenameState == u"OK";
    const nlohmann::ordered_json extra = {{"new_name", Out(tried[i])}};
    const std::string head = before[i] + " -> " + Shown(tried[i]);
    if (!ok) ctx.Report(paths[i], false, "failed", Shown(rec.RenameState), head, extra);
    else ctx.Report(paths[i], true, ctx.dryRun ? "would_rename" : "renamed", ctx.dryRun ? "would rename" : "OK", head, extra);
  }
  ctx.FlushLog();
}

// A confidence as the command line prints it.
std::string Confidence(double c) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", c);
  return text;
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

template <std::size_t N>
std::uint8_t CodeOf(const std::string& name, const CodeName (&table)[N]) {
  for (const CodeName& c : table)
    if (name == c.name) return c.code;
  return 0;
}

template <std::size_t N>
std::vector<std::string> NamesOf(const CodeName (&table)[N]) {
  std::vector<std::string> names;
  for (const CodeName& c : table) names.emplace_back(c.name);
  return names;
}

// Why the line export made of `rec` would not give back its values when
// imported with the same pattern (a value holding a separator of the
// pattern); empty when it would.
std::string LineWouldNotReadBack(const TTagRec& rec, const WString& line, WStringView macro, int digits) {
  std::array<std::optional<WString>, kTagFieldCount> parsed;
  for (const TExprItem& item : ParseMacro(line, macro))
    if (item.Kind < kTagFieldCount) parsed[item.Kind] = item.Text;
  const auto value = [&](const TRecordField& f) {
    return f.index == tfTrack ? AnsiToWide(ZeroPad(rec.Track, digits)) : rec.TagValue(f.index);
  };
  const TRecordField* wrong = nullptr;
  for (const TRecordField& f : kRecordFields)
    if (parsed[f.index] && *parsed[f.index] != value(f) && !wrong) wrong = &f;
  if (!wrong) return {};
  // Name the value that holds literal text of the pattern, when one does.
  for (const TRecordField& f : kRecordFields) {
    if (!parsed[f.index]) continue;
    for (std::size_t i = 0; i < macro.size();) {
      std::size_t end = i;
      while (end < macro.size() && !(macro[end] == u'/' && end + 1 < macro.size())) ++end;
      const WString literal(macro.substr(i, end - i));
      if (!literal.empty() && value(f).find(literal) != WString::npos)
        return std::string(f.key) + " \"" + ShownQuoted(value(f)) + "\" holds \"" + ShownQuoted(literal) +
               "\", which the pattern puts between fields; the line would not import back";
      i = end + 2;
    }
  }
  return std::string(wrong->key) + " \"" + ShownQuoted(value(*wrong)) + "\" would import back as \"" +
         ShownQuoted(*parsed[wrong->index]) + "\"; the pattern has nothing between its fields";
}

// ---- the subcommands ----------------------------------------------------------

void AddDryRun(CLI::App& cmd, Context& ctx) {
  cmd.add_flag("-n,--dry-run", ctx.dryRun, "Do everything but write: print what would be stored, and every failure");
}
void AddPattern(CLI::App& cmd, Context& ctx, const char* example) {
  cmd.add_option("--pattern", ctx.args.pattern, example);
}
void AddDigits(CLI::App& cmd, Context& ctx) {
  cmd.add_option("--digits", ctx.args.digits, "Track digits")->check(CLI::Range(0, 100));
}

void NoOptions(CLI::App&, Context&) {}
void DryRunOnly(CLI::App& cmd, Context& ctx) { AddDryRun(cmd, ctx); }

void NotSupported(const std::string& from, const std::string& to, std::uint8_t source) {
  TErr e;
  e << "convert: conversion from " << from << " to " << to << " is not supported; from " << from << ":";
  const TDestinations dests = EnableDestinations(source);
  for (const CodeName& d : kDests)
    if (std::find(dests.enabled.begin(), dests.enabled.end(), d.code) != dests.enabled.end()) e << ' ' << d.name;
}

int RunShow(Context& ctx) {
  const std::vector<int> rows = ctx.ReadAll();
  if (!ctx.allKinds) {
    for (int r : rows) PrintRecord(ctx, ctx.list->Items(r));
    return ctx.status;
  }
  // Every kind the file has, in the order its blocks lie in the file.
  constexpr std::uint8_t kOthers[] = {tkAPE, tkID3v1};
  std::vector<std::unique_ptr<TTagList>> others;
  for (std::uint8_t kind : kOthers) {
    auto list = NewTagList();
    for (int r : rows) list->Add(NewTagRecFromPath(ctx.list->Items(r).DiskPath()));
    TLog ignored;  // the ID3v2 read said what cannot be read
    ReadRows(*list, TargetRows(list->Count(), {}), kind, true, ignored);
    others.push_back(std::move(list));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::pair<std::uint8_t, const TTagRec*>> tags;
    const TTagRec& first = ctx.list->Items(rows[i]);
    if (first.HasTag) tags.emplace_back(tkID3v2, &first);
    for (std::size_t k = 0; k < others.size(); ++k)
      if (others[k]->Items(static_cast<int>(i)).HasTag) tags.emplace_back(kOthers[k], &others[k]->Items(static_cast<int>(i)));
    if (ctx.json) {
      nlohmann::ordered_json j = RecordJson(tags.empty() ? first : *tags.front().second);
      nlohmann::ordered_json all = nlohmann::ordered_json::array();
      for (const auto& [kind, rec] : tags) {
        nlohmann::ordered_json one = RecordJson(*rec);
        one.erase("file");
        one.erase("file_bytes");
        one.erase("exists");
        one.erase("has_tag");
        all.push_back({{"kind", KindKey(kind)}});
        all.back().update(one);
      }
      j["tags"] = std::move(all);
      std::cout << j.dump() << '\n';
      continue;
    }
    if (tags.empty()) PrintRecord(ctx, first);
    for (const auto& [kind, rec] : tags) PrintRecord(ctx, *rec);
  }
  return ctx.status;
}

void SetOptions(CLI::App& cmd, Context& ctx) {
  for (const TRecordField& f : kRecordFields)
    cmd.add_option(std::string("--") + f.key, ctx.args.values[f.index], std::string("New ") + f.key);
  AddDryRun(cmd, ctx);
}

int RunSet(Context& ctx) {
  if (std::none_of(ctx.args.values.begin(), ctx.args.values.end(), [](const auto& v) { return v.has_value(); })) {
    Err() << "set: no field given; name at least one, such as --title TEXT (see quenlar-cli help set)\n";
    return kExitUsage;
  }
  TFieldValues values;
  for (const TRecordField& f : kRecordFields)
    if (ctx.args.values[f.index]) values[f.index] = In(*ctx.args.values[f.index]);
  // Only the given fields change: the others keep what the tag holds,
  // beyond what a record shows.
  ReadEditSaveRows(ctx, ctx.AllRows(), [&](int r) { SetFields(*ctx.list, {r}, values, ctx.tag); }, false);
  return ctx.status;
}

int RunRemove(Context& ctx) {
  // Read first, so that a file without a tag of the kind says so.
  for (int r : ctx.ReadAll()) {
    const TTagRec& rec = ctx.list->Items(r);
    if (!rec.HasTag) {
      ctx.Report(rec.DiskPath(), true, "no_tag", std::string("no ") + KindText(ctx.tag.kind) + " tag");
      continue;
    }
    for (const TRowOutcome& o : RemoveTags(*ctx.list, {r}, ctx.tag)) {
      if (o.ok()) ctx.Report(rec.DiskPath(), true, ctx.dryRun ? "would_remove" : "removed", ctx.dryRun ? "would remove" : "removed");
      else ctx.Report(rec.DiskPath(), false, "failed", Shown(o.message));
    }
  }
  return ctx.status;
}

void GuessOptions(CLI::App& cmd, Context& ctx) {
  AddPattern(cmd, ctx, "Name pattern, such as \"/n - /t\"");
  AddDryRun(cmd, ctx);
}

int RunGuess(Context& ctx) {
  const WString macro = ctx.Macro(ctx.options.FileTagMacros, u"/n - /t");
  ReadEditSaveRows(ctx, ctx.AllRows(), [&](int r) { GuessTagFromFilename(*ctx.list, {r}, macro, ctx.tag.kind); });
  return ctx.status;
}

void RenameOptions(CLI::App& cmd, Context& ctx) {
  AddPattern(cmd, ctx, "Name pattern, such as \"/n - /t\"");
  AddDigits(cmd, ctx);
  AddDryRun(cmd, ctx);
}

int RunRename(Context& ctx) {
  const WString macro = ctx.Macro(ctx.options.TagFileMacros, u"/n - /t");
  const std::vector<int> rows = ctx.ReadAll();
  ProposeNames(*ctx.list, rows, macro, ctx.args.digits.value_or(2), ctx.tag.kind);
  RenameRows(ctx, rows);
  return ctx.status;
}

void ConvertOptions(CLI::App& cmd, Context& ctx) {
  Arguments& a = ctx.args;
  std::vector<std::string> sources = NamesOf(kSources);
  sources.emplace_back("auto");
  cmd.add_option("--from", a.from, "Source; \"auto\": the detected one, when sure")
      ->required()
      ->check(CLI::IsMember(sources));
  cmd.add_option("--to", a.to, "Destination (optional with --from auto)")
      ->check(CLI::IsMember(NamesOf(kDests)));
  cmd.add_option("--target", a.target, "What to convert")->check(CLI::IsMember({"tag", "filename"}));
  cmd.add_option("--codepage-from", a.codePageFrom, "Code page of a \"windows\" source");
  cmd.add_option("--codepage-to", a.codePageTo, "Code page of a \"windows\" destination");
  cmd.add_flag("--display-value", a.displayValue, "Convert the values as shown rather than as stored");
  cmd.add_option("--to-kind", a.toKind, "Store the converted text in this kind of tag (such as id3v2 for ID3v1 text)")
      ->check(CLI::IsMember({"id3v1", "id3v2", "ape"}));
  AddDryRun(cmd, ctx);
}

std::uint8_t KindOfName(const std::string& name) {
  return name == "id3v2" ? tkID3v2 : name == "ape" ? tkAPE : name == "id3v1" ? tkID3v1 : 0;
}

// The values of the rows of ctx.list, as they are now, saved into the
// tag of `kind` of the same files; ctx.list becomes that kind's list.
void SaveAsKind(Context& ctx, const std::vector<int>& rows, std::uint8_t kind) {
  std::unique_ptr<TTagList> source = std::move(ctx.list);
  ctx.list = NewTagList();
  for (int r = 0; r < source->Count(); ++r) ctx.list->Add(NewTagRecFromPath(source->Items(r).DiskPath()));
  ctx.tag.kind = kind;
  PrintSaved(ctx, SaveValuesAs(*ctx.list, rows, [&](int r) { return &source->Items(r); }, ctx.tag, ctx.log));
}

void CopyOptions(CLI::App& cmd, Context& ctx) {
  cmd.add_option("--from-kind", ctx.args.fromKind, "The kind of tag to copy")
      ->required()
      ->check(CLI::IsMember({"id3v1", "id3v2", "ape"}));
  cmd.add_option("--to-kind", ctx.args.toKind, "The kind of tag to copy into (default: --kind, else id3v2)")
      ->check(CLI::IsMember({"id3v1", "id3v2", "ape"}));
  AddDryRun(cmd, ctx);
}

int RunCopy(Context& ctx) {
  if (!ctx.args.toKind.empty()) ctx.tag.kind = KindOfName(ctx.args.toKind);
  const std::uint8_t from = KindOfName(ctx.args.fromKind);
  if (from == ctx.tag.kind) {
    Err() << "copy: --from-kind and --to-kind name the same kind";
    return kExitUsage;
  }
  const TBatchResult outcomes = CopyTagKind(*ctx.list, ctx.AllRows(), from, ctx.tag, ctx.log);
  for (const TRowOutcome& o : outcomes)
    if (!o.ok() && ctx.list->Items(o.row).SaveState.empty())
      ctx.Report(ctx.list->Items(o.row).DiskPath(), false, "failed",
                 std::string("no ") + KindText(from) + " tag to copy");
  PrintSaved(ctx, outcomes);
  return ctx.status;
}

int RunConvert(Context& ctx) {
  Arguments& a = ctx.args;
  const TConvertTarget target = a.target == "filename" ? TConvertTarget::Filename : TConvertTarget::Tag;
  if (a.to.empty() && a.from != "auto") {
    Err() << "convert: --to is required (but with --from auto)\n";
    return kExitUsage;
  }
  std::vector<int> rows = ctx.AllRows();
  TConvertRequest req;
  if (a.from == "auto") {
    // The rows decide the source together, as one album usually shares one;
    // their tags are read for it, so their save goes by path.
    if (target == TConvertTarget::Tag) rows = ctx.ReadAll();
    const TAutoSource detected = AutoConvertSource(*ctx.list, rows, target, ctx.tag.kind);
    if (!detected.request) {
      Err() << "convert --from auto: " << Shown(detected.refusal) << "; name the source with --from\n";
      return kExitFailed;
    }
    req = *detected.request;
    a.from = detected.top->source.Name();
    if (!a.to.empty()) req.dest = CodeOf(a.to, kDests);
    else a.to = "unicode";
    {
      TErr e;
      e << "convert --from auto: " << a.from;
      if (detected.top->source.kind == TSourceKind::Windows) e << ' ' << detected.top->source.codePage;
      e << " (confidence " << Confidence(detected.top->confidence) << ")";
    }
    if (req.dest == kWindows) req.destWinCodePage = In(std::to_string(a.codePageTo));
  } else {
    req.source = CodeOf(a.from, kSources);
    req.dest = CodeOf(a.to, kDests);
    req.sourceWinCodePage = In(std::to_string(a.codePageFrom));
    req.destWinCodePage = In(std::to_string(a.codePageTo));
  }
  req.target = target;
  req.displayValue = a.displayValue;
  const TDestinations dests = EnableDestinations(req.source);
  if (std::find(dests.enabled.begin(), dests.enabled.end(), req.dest) == dests.enabled.end()) {
    NotSupported(a.from, a.to, req.source);
    return kExitUsage;
  }
  if (req.target == TConvertTarget::Tag) {
    if (!ConvertRows(*ctx.list, {}, req, ctx.tag.kind, ctx.log)) {
      NotSupported(a.from, a.to, req.source);
      return kExitUsage;
    }
    // Values the conversion left unchanged are logged and make the run
    // fail; a tag keeps them and is saved with the fields that did convert.
    if (!a.toKind.empty()) {
      rows = ctx.ReadAll();
      ConvertRows(*ctx.list, rows, req, ctx.tag.kind, ctx.log);
      ctx.FlushLog();
      SaveAsKind(ctx, rows, KindOfName(a.toKind));
      return ctx.status;
    }
    const bool codePageFailed = ReadEditSaveRows(ctx, rows, [&](int r) { ConvertRows(*ctx.list, {r}, req, ctx.tag.kind, ctx.log); });
    if (codePageFailed)
      Err() << "convert: " << KindText(ctx.tag.kind) << " text is stored in the legacy code page, which cannot hold "
            << "the repaired text; store it in ID3v2 instead with --to-kind id3v2, or copy the tags first with "
            << "'quenlar-cli copy --from-kind " << KindKey(ctx.tag.kind) << " --to-kind id3v2'";
    return ctx.status;
  }
  const TConvertOutcome converted = ConvertRows(*ctx.list, rows, req, ctx.tag.kind, ctx.log);
  if (!converted) {
    NotSupported(a.from, a.to, req.source);
    return kExitUsage;
  }
  // A name that did not convert is logged, makes the run fail and is not
  // renamed.
  ctx.FlushLog();
  {
    std::vector<int> renamed;
    const std::vector<int> kept = RowsWith(converted.rows, TOutcome::Kept);
    std::set_difference(rows.begin(), rows.end(), kept.begin(), kept.end(), std::back_inserter(renamed));
    RenameRows(ctx, renamed);
  }
  return ctx.status;
}

void DetectOptions(CLI::App& cmd, Context& ctx) {
  cmd.add_option("--target", ctx.args.target, "What to detect for")->check(CLI::IsMember({"tag", "filename"}));
  cmd.add_flag("--per-file", ctx.args.perFile, "One ranking per file rather than one for all");
}

// The field names of the preview as the record keys name them.
std::string FieldKey(const WString& field) {
  std::string key = Out(field);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

nlohmann::ordered_json DetectJson(const Context& ctx, const TDetectOutcome& outcome, const std::string& target,
                                  std::size_t files) {
  nlohmann::ordered_json j;
  if (outcome.row >= 0) j["file"] = Out(ctx.list->Items(outcome.row).Path());
  j["target"] = target;
  j["files"] = files;
  nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
  for (const TDetectedSource& c : outcome.candidates) {
    nlohmann::ordered_json one;
    one["from"] = c.source.Name();
    if (c.source.kind == TSourceKind::Windows) one["codepage_from"] = c.source.codePage;
    one["confidence"] = std::round(c.confidence * 1000) / 1000;
    nlohmann::ordered_json preview = nlohmann::ordered_json::array();
    for (const TDetectPreview& p : c.preview)
      preview.push_back({{"file", Out(ctx.list->Items(p.row).Path())},
                         {"field", FieldKey(p.field)},
                         {"before", Out(p.before)},
                         {"after", Out(p.after)}});
    one["preview"] = std::move(preview);
    if (outcome.row < 0 && !c.implausible.empty()) {
      nlohmann::ordered_json rows = nlohmann::ordered_json::array();
      for (int r : c.implausible) rows.push_back(Out(ctx.list->Items(r).Path()));
      one["implausible"] = std::move(rows);
    }
    candidates.push_back(std::move(one));
  }
  j["candidates"] = std::move(candidates);
  return j;
}

// A short table: the best few, each with the first value it changes.
void PrintDetectTable(const Context& ctx, const TDetectOutcome& outcome, std::size_t files) {
  if (outcome.row >= 0) std::cout << OutPath(ctx.list->Items(outcome.row).DiskPath()) << ":\n";
  else std::cout << files << (files == 1 ? " file" : " files") << ":\n";
  constexpr std::size_t kShown = 5;
  for (std::size_t i = 0; i < outcome.candidates.size() && i < kShown; ++i) {
    const TDetectedSource& c = outcome.candidates[i];
    std::string name = c.source.Name();
    if (c.source.kind == TSourceKind::Windows) name += ' ' + std::to_string(c.source.codePage);
    std::cout << "  " << name << std::string(name.size() < 13 ? 13 - name.size() : 1, ' ')
              << Confidence(c.confidence);
    for (const TDetectPreview& p : c.preview) {
      if (p.before == p.after && c.source.kind != TSourceKind::None) continue;
      std::cout << "  " << Shown(p.before) << " -> " << Shown(p.after);
      break;
    }
    std::cout << '\n';
    if (outcome.row < 0 && i == 0 && !c.implausible.empty()) {
      std::cout << "    left unexplained:";
      for (int r : c.implausible) std::cout << ' ' << OutPath(ctx.list->Items(r).DiskPath());
      std::cout << '\n';
    }
  }
}

int RunDetect(Context& ctx) {
  const TConvertTarget target = ctx.args.target == "filename" ? TConvertTarget::Filename : TConvertTarget::Tag;
  const std::vector<int> rows = target == TConvertTarget::Tag ? ctx.ReadAll() : ctx.AllRows();
  const std::vector<TDetectOutcome> outcomes = DetectSource(*ctx.list, rows, target, ctx.tag.kind, ctx.args.perFile);
  for (const TDetectOutcome& o : outcomes) {
    const std::size_t files = o.row >= 0 ? 1 : rows.size();
    if (ctx.json) std::cout << DetectJson(ctx, o, ctx.args.target, files).dump() << '\n';
    else PrintDetectTable(ctx, o, files);
  }
  return ctx.status;
}

int RunFullHalf(Context& ctx) {
  const std::vector<int> rows = ctx.AllRows();
  FullToHalfRows(*ctx.list, rows);
  // Only the names that change are renamed and printed.
  std::vector<int> changed;
  for (int r : rows)
    if (ctx.list->Items(r).FileName != ctx.list->Items(r).DiskName) changed.push_back(r);
  RenameRows(ctx, changed);
  return ctx.status;
}

void ExportOptions(CLI::App& cmd, Context& ctx) {
  AddPattern(cmd, ctx, "Line pattern, such as \"/n|/t|/a\"");
  AddDigits(cmd, ctx);
  cmd.add_option("--output", ctx.args.output, "UTF-16 text file (default: UTF-8 to standard output)");
}

int RunExport(Context& ctx) {
  const WString macro = ctx.Macro(ctx.options.ImportMacros, u"/n|/t|/a|/b|/y|/g|/c");
  const std::vector<int> rows = ctx.ReadAll();
  const int digits = ctx.args.digits.value_or(0);
  const std::vector<WString> lines = ExportLines(*ctx.list, rows, macro, digits, false, ctx.tag.kind);
  // A line import would split otherwise than export joined it is refused
  // whole, so that no line is left out and shifts the rows after it.
  bool refused = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string why = LineWouldNotReadBack(ctx.list->Items(rows[i]), lines[i], macro, digits);
    if (why.empty()) continue;
    ctx.Report(ctx.list->Items(rows[i]).DiskPath(), false, "refused", why);
    refused = true;
  }
  if (refused) return kExitFailed;
  if (ctx.args.output.empty()) {
    for (const WString& l : lines) std::cout << Out(l) << '\n';
  } else if (!WriteExportFile(ctx.args.output, lines)) {
    ctx.log.AddPathFailure(ctx.args.output);
    ctx.FlushLog();
  }
  return ctx.status;
}

void ImportOptions(CLI::App& cmd, Context& ctx) {
  AddPattern(cmd, ctx, "Line pattern, such as \"/n|/t|/a\"");
  cmd.add_option("--input", ctx.args.input, "Text file, \"-\" for standard input (UTF-8 or UTF-16)")->required();
  AddDryRun(cmd, ctx);
}

int RunImport(Context& ctx) {
  const WString macro = ctx.Macro(ctx.options.ImportMacros, u"/n|/t|/a|/b|/y|/g|/c");
  std::vector<WString> lines;
  if (ctx.args.input == "-") {
    std::string bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes.append(buffer, n);
    lines = SplitTextLines(DecodeText(bytes));
  } else if (!ReadImportFile(ctx.args.input, lines)) {
    ctx.log.AddPathFailure(ctx.args.input);
    ctx.FlushLog();
    return kExitFailed;
  }
  // Line k goes to row k; rows past the last line stay as they are.
  std::vector<int> rows;
  for (int r = 0; r < ctx.list->Count() && static_cast<std::size_t>(r) < lines.size(); ++r) rows.push_back(r);
  ReadEditSaveRows(ctx, rows, [&](int r) {
    ApplyLines(*ctx.list, {r}, {lines[static_cast<std::size_t>(r)]}, macro, ctx.tag.kind);
  });
  return ctx.status;
}

// ---- the change journal -------------------------------------------------------

// A time as ISO 8601 in the local zone, with its offset.
std::string IsoTime(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string iso = text;
  // "+0100" -> "+01:00"
  if (iso.size() >= 5 && (iso[iso.size() - 5] == '+' || iso[iso.size() - 5] == '-')) iso.insert(iso.size() - 2, ":");
  return iso;
}

void HistoryOptions(CLI::App& cmd, Context& ctx) {
  cmd.add_option("--limit", ctx.args.limit, "How many entries, newest first")->check(CLI::Range(1, 1000000));
}

// A journal SQLite could not read is said, not shown as an empty one.
bool JournalUnreadable(Context& ctx) {
  if (ctx.journal->Error().empty()) return false;
  Err() << "the change journal cannot be read: " << Out(ctx.journal->Error()) << '\n';
  return true;
}

int RunHistory(Context& ctx) {
  const std::vector<TJournalEntry> entries = ctx.journal->Entries(ctx.args.limit);
  if (JournalUnreadable(ctx)) return kExitFailed;
  for (const TJournalEntry& e : entries) {
    const char* action = ChangeActionName(e.action);
    const char* state = EntryStateName(e.state);
    if (ctx.json) {
      nlohmann::ordered_json j;
      j["id"] = e.id;
      j["batch"] = e.batch;
      j["time"] = IsoTime(e.timeMs);
      j["file"] = Out(PathFromNative(e.file));
      if (!IsValidUtf8(e.file)) j["file_bytes"] = HexBytes(e.file);
      j["action"] = action;
      j["kind"] = e.kind;
      j["old_name"] = Out(NameFromNative(e.oldName));
      j["new_name"] = Out(NameFromNative(e.newName));
      j["state"] = state;
      std::cout << j.dump() << '\n';
      continue;
    }
    std::cout << e.id << " batch " << e.batch << ' ' << IsoTime(e.timeMs) << ' ' << action;
    if (!e.kind.empty()) std::cout << ' ' << e.kind;
    std::cout << ' ' << state << ' ' << OutPath(e.file);
    if (e.action == TChangeAction::Rename) std::cout << " -> " << OutPath(e.newName);
    std::cout << '\n';
  }
  return ctx.status;
}

void UndoOptions(CLI::App& cmd, Context& ctx) {
  AddDryRun(cmd, ctx);
  cmd.add_option("BATCH", ctx.args.batches, "Batches to undo (from history); the newest by default");
}

int RunUndo(Context& ctx) {
  std::vector<std::int64_t> batches = ctx.args.batches;
  if (batches.empty()) {
    if (const std::int64_t last = ctx.journal->LastUndoableBatch()) batches.push_back(last);
    if (JournalUnreadable(ctx)) return kExitFailed;
  }
  if (batches.empty()) {
    Err() << "nothing to undo\n";
    return kExitFailed;
  }
  TWriteOptionsScope options({.keepTime = ctx.tag.keepTime});
  const std::vector<TJournalOutcome> outcomes = ctx.journal->Undo(batches, ctx.dryRun);
  if (JournalUnreadable(ctx)) return kExitFailed;
  if (outcomes.empty()) {
    TErr e;
    e << "nothing to undo in batch";
    for (const std::int64_t b : batches) e << ' ' << b;
    return kExitFailed;
  }
  for (const TJournalOutcome& o : outcomes) ctx.Report(o.path, o.ok, o.ok ? "restored" : "failed", Shown(o.message));
  return ctx.status;
}

// What recovery mended goes to stdout when asked for, else to stderr as a
// note; what it could not mend is an error either way.
void PrintRecovered(const std::vector<TJournalOutcome>& outcomes, bool asked, Context& ctx) {
  for (const TJournalOutcome& o : outcomes) {
    if (o.ok && !asked) Err(o.path) << Shown(o.message);
    else ctx.Report(o.path, o.ok, o.ok ? "recovered" : "failed", Shown(o.message));
  }
}

int RunRecover(Context& ctx) {
  // Recovery already ran as the command started; say what it found.
  return ctx.status;
}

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
    {"show", "Show the tag fields of each file", NoOptions, RunShow, Role::Reads},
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
};

// The global options that take a value: a word after one is its value, not
// the command.
constexpr const char* kValueOptions[] = {"--kind", "--codepage", "--id3v2-version", "--encoding", "--files-from"};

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

}  // namespace

namespace {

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
  app.add_flag("-0,--null", nulNames, "Names in --files-from end with NUL instead of a line break");
  app.add_option("--codepage", codePage, "Legacy code page for 8-bit text (0: from the locale)");
  app.add_flag("--json", ctx.json, "One JSON object per file and line");
  app.add_option("--id3v2-version", id3v2Version, "ID3v2 version to write")->check(CLI::IsMember({3, 4}));
  app.add_option("--encoding", encodingName, "ID3v2 text encoding to write")
      ->check(CLI::IsMember({"ansi", "utf16", "utf8"}));
  app.add_flag("-r,--recursive", ctx.recursive, "Take the audio files of subfolders too");
  app.add_flag("-q,--quiet", ctx.quiet, "Print errors only");
  app.add_flag("-v,--verbose", ctx.verbose, "Print each saved file's tag as stored, and what was cut or dropped");
  app.add_flag("--keep-time", ctx.tag.keepTime, "Changed files keep their modification time");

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
  ctx.tag.kind = kinds.empty() ? tkID3v2 : kinds.front();
  ctx.tag.id3v2Version = id3v2Version;
  ctx.tag.id3v2Encoding = encodingName == "ansi" ? 0 : encodingName == "utf16" ? 1 : 3;
  const Command* command = nullptr;
  for (const auto& [cmd, c] : commands)
    if (*cmd) command = c;
  if (!command) return ctx.status;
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
    journal = TJournal::OpenDefault(options.JournalDays, options.JournalMaxMB, options.RequireUndo);
    if (!journal) {
      Err() << "the change journal cannot be opened: " << Shown(LastErrorText()) << '\n';
      if (command->role == Role::Journal || options.RequireUndo) return kExitFailed;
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
