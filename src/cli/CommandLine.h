#pragma once
// What the command-line units share: the options a command fills in, the
// context a command runs in, and how results and errors are printed. Each
// command family is a unit of its own (TagCommands, NameCommands,
// ConvertCommands, LineCommands, JournalCommands); main.cpp parses the
// options and holds the table of commands.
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
#include <map>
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
#include "records/TagItemList.h"
#include "Running.h"
#include "settings/Options.h"
#include "text/CharUtils.h"
#include "Version.h"

namespace quenlar::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

extern bool gJson;  // --json: errors are JSON objects too
// A dry run works on copies of the files in folders of its own (see
// TDryRunFolders); what it prints names the files it stands for.
extern std::vector<std::pair<std::string, std::string>> gStandIns;  // copy folder, real folder

// -0: each result (a file's tag or outcome, a history entry) ends with NUL
// instead of a line break, for xargs -0 and the like.
extern bool gNul;
inline char End() { return gNul ? '\0' : '\n'; }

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

inline TErr Err() { return TErr(); }
// An error about one file; the text follows its name.
inline TErr Err(const std::string& native) { return TErr(native); }

// Text as data: JSON (which escapes what it must) and exported lines.
inline std::string Out(const WString& s) { return WideToUtf8(s); }
inline WString In(const std::string& s) { return Utf8ToWide(s); }
// A path as the terminal shows it: bytes that are not UTF-8 as "\xNN", so
// that two names that decode alike never look alike, and control
// characters escaped, so that a name can neither send the terminal an
// escape sequence nor forge a line such as "PATH: OK".
inline std::string OutPath(const std::string& native) { return PrintableNative(RealPath(native)); }
// Tag values and messages in plain output, escaped the same way.
inline std::string Shown(const WString& s) { return PrintableNative(WideToUtf8(s)); }
// A value between double quotes: its own quotes escaped too, so that it
// cannot close the quotes and forge another field.
inline std::string ShownQuoted(const WString& s) {
  std::string out;
  for (char c : Shown(s)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Saves that are made but whose folder could not be flushed: not failures
// (a script must not make them again), but the user is told.
inline void PrintSaveNotes() {
  for (const TSaveNote& note : TakeSaveNotes()) Err(note.path) << Shown(note.text);
}

// What the subcommands' options fill in.

using TAskedValues = std::map<std::uint8_t, WString>;

struct Arguments {
  std::vector<std::string> paths;
  // set: the values of each row of the field table (its option given
  // once per value), --field KEY=VALUE and --remove-field KEY as given.
  std::vector<std::vector<std::string>> values;
  std::vector<std::string> fields, removed;
  bool allItems = false;  // show --all: every frame or item of the tag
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
  // The values each row was asked to store, kept before its save (which
  // leaves in the record what the tag kept), for the dry run's notes: by
  // field row, the seven and each other field the command changed.
  std::map<int, TAskedValues> asked;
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
      std::cout << j.dump() << End();
      return;
    }
    const std::string shown = head.empty() ? OutPath(native) : head;
    if (!ok) std::cerr << "quenlar-cli: " << shown << ": " << message << '\n';
    else std::cout << shown << ": " << message << End();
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
    std::vector<int> rows = RowsWith(ReadRows(*list, AllRows(), tag.kind, readTags, log, BatchProgress()), TOutcome::Done);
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


// Something the command line cannot do, said in one form on stderr:
// "WHAT is not supported" and then `rest` (what can be done instead).
inline void SayNotSupported(const std::string& what, const std::string& rest = {}) {
  Err() << what << " is not supported" << rest;
}

// Shared printing and running (CommandLine.cpp).
// The field rows in the order show prints them: the seven as the list's
// columns have them, then the other rows of the field table in its order.
std::vector<std::uint8_t> ShownFieldRows();
nlohmann::ordered_json RecordJson(const TTagRec& rec);
const char* KindKey(std::uint8_t kind);
const char* KindText(std::uint8_t kind);
std::uint8_t KindOfName(const std::string& name);
void PrintRecord(const Context& ctx, const TTagRec& rec);
// `asked`: the values the row was asked to store, when they were kept.
void PrintStored(Context& ctx, const TTagRec& given, const TAskedValues* asked = nullptr);
void PrintSaved(Context& ctx, const TBatchResult& outcomes);
bool ReadEditSaveRows(Context& ctx, const std::vector<int>& rows, const std::function<void(int)>& edit,
                      bool allValues = true);
void RenameRows(Context& ctx, const std::vector<int>& rows);
void AddDryRun(CLI::App& cmd, Context& ctx);
void AddPattern(CLI::App& cmd, Context& ctx, const char* example);
void AddDigits(CLI::App& cmd, Context& ctx);
void NoOptions(CLI::App&, Context&);
void DryRunOnly(CLI::App& cmd, Context& ctx);

// The commands: each fills its options and runs.
void ShowOptions(CLI::App& cmd, Context& ctx);
int RunShow(Context& ctx);
void SetOptions(CLI::App& cmd, Context& ctx);
int RunSet(Context& ctx);
int RunRemove(Context& ctx);
void CopyOptions(CLI::App& cmd, Context& ctx);
int RunCopy(Context& ctx);
void GuessOptions(CLI::App& cmd, Context& ctx);
int RunGuess(Context& ctx);
void RenameOptions(CLI::App& cmd, Context& ctx);
int RunRename(Context& ctx);
int RunFullHalf(Context& ctx);
void ConvertOptions(CLI::App& cmd, Context& ctx);
int RunConvert(Context& ctx);
void DetectOptions(CLI::App& cmd, Context& ctx);
int RunDetect(Context& ctx);
void ExportOptions(CLI::App& cmd, Context& ctx);
int RunExport(Context& ctx);
void ImportOptions(CLI::App& cmd, Context& ctx);
int RunImport(Context& ctx);
void HistoryOptions(CLI::App& cmd, Context& ctx);
int RunHistory(Context& ctx);
void UndoOptions(CLI::App& cmd, Context& ctx);
int RunUndo(Context& ctx);
int RunRecover(Context& ctx);
// What recovery mended goes to stdout when asked for, else to stderr.
void PrintRecovered(const std::vector<TJournalOutcome>& outcomes, bool asked, Context& ctx);
bool JournalUnreadable(Context& ctx);

}  // namespace quenlar::cli
