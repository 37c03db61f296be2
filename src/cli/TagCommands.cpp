// show, set, remove and copy.
#include "CommandLine.h"
#include "PictureCommands.h"

namespace quenlar::cli {

namespace {

// A key as it goes out: a key read from a file that is not UTF-8 is shown
// with its bytes escaped.
std::string ItemKey(const std::string& key) { return IsValidUtf8(key) ? key : PrintableNative(key); }

// show --all: every frame or item of the tag, text ones with their values,
// binary ones with their size (listed, kept, not changed by set).
nlohmann::ordered_json ItemsJson(TTagRec& rec) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const TListedItem& l : ListTagItems(rec)) {
    nlohmann::ordered_json one{{"key", ItemKey(l.item.key)}};
    if (l.item.binary) {
      one["binary"] = true;
      one["size"] = l.size;
    } else {
      one["values"] = nlohmann::ordered_json::array();
      for (const WString& v : l.item.values) one["values"].push_back(Out(v));
    }
    all.push_back(std::move(one));
  }
  return all;
}

void PrintItems(TTagRec& rec) {
  for (const TListedItem& l : ListTagItems(rec)) {
    std::cout << OutPath(rec.DiskPath()) << ":   " << PrintableNative(l.item.key);
    if (l.item.binary) std::cout << ": binary, " << l.size << " bytes, read only";
    else std::cout << "=\"" << ShownQuoted(JoinShownValues(l.item.values)) << '"';
    std::cout << End();
  }
}

// A tag as show prints it: its fields, and with --all its frames or items.
void PrintTag(const Context& ctx, TTagRec& rec) {
  if (!ctx.args.allItems) return PrintRecord(ctx, rec);
  if (!ctx.json) {
    PrintRecord(ctx, rec);
    if (rec.HasTag) PrintItems(rec);
    return;
  }
  nlohmann::ordered_json j = RecordJson(rec);
  j["items"] = rec.HasTag ? ItemsJson(rec) : nlohmann::ordered_json::array();
  std::cout << j.dump() << End();
}

}  // namespace

void ShowOptions(CLI::App& cmd, Context& ctx) {
  cmd.add_flag("--all", ctx.args.allItems,
               "Also every frame or item of the tag as key and values; binary ones with their size");
}

int RunShow(Context& ctx) {
  const std::vector<int> rows = ctx.ReadAll();
  if (!ctx.allKinds) {
    for (int r : rows) PrintTag(ctx, ctx.list->Items(r));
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
    std::vector<std::pair<std::uint8_t, TTagRec*>> tags;
    TTagRec& first = ctx.list->Items(rows[i]);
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
        if (ctx.args.allItems) all.back()["items"] = ItemsJson(*rec);
      }
      j["tags"] = std::move(all);
      j["pictures"] = PicturesJson({&ctx.list->Items(rows[i]), &others.front()->Items(static_cast<int>(i))});
      std::cout << j.dump() << End();
      continue;
    }
    if (tags.empty()) PrintRecord(ctx, first);
    for (const auto& [kind, rec] : tags) PrintTag(ctx, *rec);
  }
  return ctx.status;
}

namespace {

// What set is asked to do: new values by field row (a field's values
// joined as the list shows them, "" to remove it), and the frames or items
// named by other keys, in the order given (no values removes one).
struct TSetRequest {
  TFieldRowValues rows;
  std::vector<std::pair<std::string, std::vector<WString>>> items;
  bool Empty() const {
    return items.empty() && std::none_of(rows.begin(), rows.end(), [](const auto& v) { return v.has_value(); });
  }
};

// Comments and lyrics ("COMM:eng:", "USLT:eng:desc") hold one text, whose
// lines are its values; other frames and items hold a list.
bool OneText(const std::string& key) { return std::count(key.begin(), key.end(), ':') >= 2; }

// The values given so far for a frame or item.
std::vector<WString>& ValuesOf(TSetRequest& request, const std::string& key) {
  for (auto& [k, values] : request.items)
    if (k == key) return values;
  return request.items.emplace_back(key, std::vector<WString>()).second;
}

// A value given for a key: a table field's values are joined as shown (the
// tag splits a field of several values there); another key's value is split
// there into its values.
void AddValue(TSetRequest& request, const std::string& key, const WString& value) {
  if (const int row = FieldRowOfKey(key); row >= 0) {
    std::optional<WString>& v = request.rows[static_cast<std::size_t>(row)];
    v = v && !v->empty() ? *v + kShownSeparator + value : value;
    return;
  }
  std::vector<WString>& values = ValuesOf(request, key);
  for (WString& one : OneText(key) ? std::vector<WString>{value} : SplitShownValues(value)) values.push_back(std::move(one));
}

// The request from the options; false after a usage error.
bool ReadRequest(const Context& ctx, TSetRequest& request) {
  request.rows.assign(static_cast<std::size_t>(FieldCount()), std::nullopt);
  for (std::size_t row = 0; row < ctx.args.values.size() && row < request.rows.size(); ++row)
    for (const std::string& v : ctx.args.values[row]) AddValue(request, FieldTable()[row].key, In(v));
  for (const std::string& f : ctx.args.fields) {
    const std::size_t eq = f.find('=');
    if (eq == std::string::npos || eq == 0) {
      Err() << "set: --field takes KEY=VALUE, such as --field albumartist=NAME or --field TXXX:MOOD=calm; got '"
            << PrintableNative(f) << "'";
      return false;
    }
    AddValue(request, f.substr(0, eq), In(f.substr(eq + 1)));
  }
  for (const std::string& key : ctx.args.removed) {
    const int row = FieldRowOfKey(key);
    const bool set = row >= 0 ? request.rows[static_cast<std::size_t>(row)].has_value()
                              : std::any_of(request.items.begin(), request.items.end(),
                                            [&](const auto& i) { return i.first == key; });
    if (key.empty() || set) {
      Err() << "set: '" << PrintableNative(key) << "' is both set and removed";
      return false;
    }
    if (row >= 0) request.rows[static_cast<std::size_t>(row)] = WString();
    else ValuesOf(request, key);
  }
  return true;
}

}  // namespace

void SetOptions(CLI::App& cmd, Context& ctx) {
  // An option per field of the table, each given once per value.
  ctx.args.values.assign(static_cast<std::size_t>(FieldCount()), {});
  for (std::uint8_t row : ShownFieldRows())
    cmd.add_option(std::string("--") + FieldTable()[row].key, ctx.args.values[row],
                   "New " + WideToUtf8(FieldTable()[row].caption))
        ->allow_extra_args(false);
  cmd.add_option("--field", ctx.args.fields,
                 "KEY=VALUE: a field by its key, or a frame or item: TXXX:DESC, COMM:lng:desc, TPE4, an APE key")
      ->allow_extra_args(false);
  cmd.add_option("--remove-field", ctx.args.removed, "Remove a field, frame or item by its key")
      ->allow_extra_args(false);
  AddDryRun(cmd, ctx);
  cmd.footer("Given again, an option adds a value; \"; \" in a value separates values too. A field of several "
             "values stores each, another one text. The values given replace all the field held. The keys are "
             "listed in quenlar-cli(1), FIELDS.");
}

int RunSet(Context& ctx) {
  TSetRequest request;
  if (!ReadRequest(ctx, request)) return kExitUsage;
  if (request.Empty()) {
    Err() << "set: no field given; name at least one, such as --title TEXT or --field KEY=VALUE "
             "(see quenlar-cli help set)\n";
    return kExitUsage;
  }
  // A field the kind has no place for is left out, and the run fails; the
  // others are set.
  for (std::size_t row = 0; row < request.rows.size(); ++row) {
    if (!request.rows[row] || KindHoldsField(ctx.tag, FieldTable()[row])) continue;
    SayNotSupported(std::string("set: ") + FieldTable()[row].key,
                    std::string(" by the ") + KindText(ctx.tag.kind) + " tag; left out");
    request.rows[row].reset();
    ctx.Fail();
  }
  if (request.Empty()) return ctx.status;
  // Only the given fields change: the others keep what the tag holds,
  // beyond what a record shows.
  ReadEditSaveRows(ctx, ctx.AllRows(), [&](int r) {
    SetFields(*ctx.list, {r}, request.rows, ctx.tag);
    TTagRec& rec = ctx.list->Items(r);
    for (const auto& [key, values] : request.items) {
      if (SetTagItem(rec, key, values)) continue;
      // A key the tag cannot take fails the file, which is left as it was.
      const int error = LastError();
      const WString text = LastErrorText();
      rec.TagObj.reset();
      SetLastErrorText(error, text);
      return;
    }
  }, false);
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
