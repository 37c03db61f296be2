// show, set, remove and copy.
#include "CommandLine.h"
#include "PictureCommands.h"

namespace quenlar::cli {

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
      j["pictures"] = PicturesJson({&ctx.list->Items(rows[i]), &others.front()->Items(static_cast<int>(i))});
      std::cout << j.dump() << End();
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

}  // namespace quenlar::cli
