// history, undo and recover: the change journal.
#include "CommandLine.h"

namespace quenlar::cli {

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
      std::cout << j.dump() << End();
      continue;
    }
    std::cout << e.id << " batch " << e.batch << ' ' << IsoTime(e.timeMs) << ' ' << action;
    if (!e.kind.empty()) std::cout << ' ' << e.kind;
    std::cout << ' ' << state << ' ' << OutPath(e.file);
    if (e.action == TChangeAction::Rename) std::cout << " -> " << OutPath(e.newName);
    std::cout << End();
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
  // Files are put back --jobs at a time; each file's own changes in turn.
  const std::vector<TJournalOutcome> outcomes =
      ctx.journal->Undo(batches, ctx.dryRun, [](const std::vector<std::string>& files, const auto& putBack) {
        RunJobs(static_cast<int>(files.size()), BatchProgress(), putBack);
      });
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

}  // namespace quenlar::cli
