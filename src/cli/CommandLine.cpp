// Printing and running that every command shares.
#include "CommandLine.h"

namespace quenlar::cli {

bool gJson = false;
bool gNul = false;
std::vector<std::pair<std::string, std::string>> gStandIns;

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

std::vector<std::uint8_t> ShownFieldRows() {
  std::vector<std::uint8_t> rows;
  for (const TRecordField& f : kRecordFields) rows.push_back(f.index);
  for (int row = kTagFieldCount; row < FieldCount(); ++row) rows.push_back(static_cast<std::uint8_t>(row));
  return rows;
}

nlohmann::ordered_json RecordJson(const TTagRec& rec) {
  nlohmann::ordered_json j;
  const std::string native = RealPath(rec.DiskPath());
  j["file"] = Out(PathFromNative(native));
  // The text of a name that is not UTF-8 is not the name: give its bytes.
  if (!IsValidUtf8(native)) j["file_bytes"] = HexBytes(native);
  j["exists"] = true;  // the file: a file that cannot be read is an error instead
  j["has_tag"] = rec.HasTag;
  j["version"] = Out(rec.HasTag ? rec.VersionText : WString());
  // The seven always; another field when the file has it.
  for (std::uint8_t row : ShownFieldRows()) {
    const WString value = rec.HasTag ? rec.TagValue(row) : WString();
    if (row < kTagFieldCount || !value.empty()) j[FieldTable()[row].key] = Out(value);
  }
  return j;
}

const char* KindKey(std::uint8_t kind) { return kind == tkID3v2 ? "id3v2" : kind == tkAPE ? "ape" : "id3v1"; }

void PrintRecord(const Context& ctx, const TTagRec& rec) {
  if (ctx.json) {
    std::cout << RecordJson(rec).dump() << End();
    return;
  }
  std::cout << OutPath(rec.DiskPath()) << ":";
  if (!rec.HasTag) {
    std::cout << " no tag" << End();
    return;
  }
  std::cout << ' ' << Shown(rec.VersionText);
  for (std::uint8_t row : ShownFieldRows())
    if (row < kTagFieldCount || !rec.TagValue(row).empty())
      std::cout << ' ' << FieldTable()[row].key << "=\"" << ShownQuoted(rec.TagValue(row)) << '"';
  std::cout << End();
}

const char* KindText(std::uint8_t kind) { return kind == tkID3v2 ? "ID3v2" : kind == tkAPE ? "APE" : "ID3v1"; }

// What a dry run prints of a file it saved: the tag as read back from the
// stand-in, then each value the tag did not keep as given, and why.
void PrintStored(Context& ctx, const TTagRec& given, const TAskedValues* asked) {
  auto back = NewTagList();
  back->Add(NewTagRecFromPath(given.DiskPath()));
  if (RowsWith(ReadRows(*back, {0}, ctx.tag.kind, true, ctx.log), TOutcome::Done).empty()) return;
  const TTagRec& stored = back->Items(0);
  std::vector<std::pair<std::string, std::string>> notes;  // field, what became of its value
  for (std::uint8_t row : ShownFieldRows()) {
    const auto was = asked ? asked->find(row) : TAskedValues::const_iterator();
    if (asked && was == asked->end()) continue;
    const WString want = asked ? was->second : given.TagValue(row), got = stored.TagValue(row);
    if (want == got) continue;
    const std::string key = FieldTable()[row].key;
    std::string why;
    if (got.empty()) why = "dropped: the " + std::string(KindText(ctx.tag.kind)) + " tag cannot hold it";
    else if (want.starts_with(got))
      why = "cut to " + std::to_string(got.size()) + " characters, all the " + KindText(ctx.tag.kind) + " tag holds";
    else why = "stored as \"" + ShownQuoted(got) + "\"";
    notes.emplace_back(key, key + " \"" + ShownQuoted(want) + "\" " + why);
  }
  if (ctx.json) {
    nlohmann::ordered_json j = RecordJson(stored);
    j["outcome"] = ctx.dryRun ? "would_save" : "saved";
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const auto& [field, text] : notes) all.push_back({{"field", field}, {"note", text}});
    j["notes"] = std::move(all);
    std::cout << j.dump() << End();
    return;
  }
  if (ctx.quiet) return;
  PrintRecord(ctx, stored);
  for (const auto& [field, text] : notes) std::cout << OutPath(given.DiskPath()) << ": " << text << End();
}

// The outcome line every save prints ("OK" or "x"; a dry run prints what
// would be stored instead of "OK"); failures are in the log.
void PrintSaved(Context& ctx, const TBatchResult& outcomes) {
  for (const TRowOutcome& o : outcomes) {
    const TTagRec& rec = ctx.list->Items(o.row);
    if (rec.SaveState.empty()) continue;  // not read: the log says why
    if (!o.ok()) continue;  // the log line on stderr says why
    if (ctx.dryRun || ctx.verbose) {
      const auto asked = ctx.asked.find(o.row);
      PrintStored(ctx, rec, asked == ctx.asked.end() ? nullptr : &asked->second);
    }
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
                      bool allValues) {
  const TBatchResult outcomes = ReadEditSave(
      *ctx.list, rows, ctx.tag, ctx.log,
      [&](int r) {
        // A file without a tag of the kind is given one only when it holds
        // audio (or another tag); without its tag object the save fails, with
        // the reason as its message, and writes nothing.
        TTagRec& rec = ctx.list->Items(r);
        if (!rec.HasTag && RefuseNewTag(rec.DiskPath())) {
          rec.TagObj.reset();
          return;
        }
        // The other fields as read: those the edit changes are noted too.
        std::vector<WString> before;
        for (int row = kTagFieldCount; row < FieldCount(); ++row) before.push_back(rec.TagValue(static_cast<std::uint8_t>(row)));
        edit(r);
        if (allValues) CopyValuesToTag(ctx.list->Items(r));
        if (!ctx.dryRun && !ctx.verbose) return;
        for (std::uint8_t row : ShownFieldRows())
          if (row < kTagFieldCount || rec.TagValue(row) != before[row - kTagFieldCount])
            ctx.asked[r][row] = rec.TagValue(row);
      },
      BatchProgress());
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
  RenameFiles(*ctx.list, rows, ctx.log, BatchProgress());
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

// ---- what the commands' options share ----------------------------------------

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

std::uint8_t KindOfName(const std::string& name) {
  return name == "id3v2" ? tkID3v2 : name == "ape" ? tkAPE : name == "id3v1" ? tkID3v1 : 0;
}

}  // namespace quenlar::cli
