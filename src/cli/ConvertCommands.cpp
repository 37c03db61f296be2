// convert and detect.
#include "CommandLine.h"

#include <span>

namespace quenlar::cli {

namespace {

// A confidence as the command line prints it.
std::string Confidence(double c) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", c);
  return text;
}

// The names of the sources and destinations, from the code page table.
template <typename Entry>
std::vector<std::string> NamesOf(std::span<const Entry> table) {
  std::vector<std::string> names;
  for (const Entry& e : table) names.emplace_back(e.name);
  return names;
}

// A pair that is not a conversion: the message lists the destinations the
// source has.
void NotSupported(const std::string& from, const std::string& to, std::uint8_t source) {
  std::string destinations = "; from " + from + ":";
  for (const TDestEntry& d : DestTable())
    if (const TPairEntry* pair = PairOf(source, d.code); pair && pair->offered) destinations += std::string(" ") + d.name;
  SayNotSupported("convert: conversion from " + from + " to " + to, destinations);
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

}  // namespace

void ConvertOptions(CLI::App& cmd, Context& ctx) {
  Arguments& a = ctx.args;
  std::vector<std::string> sources = NamesOf(SourceTable());
  sources.emplace_back("auto");
  cmd.add_option("--from", a.from, "Source; \"auto\": the detected one, when sure")
      ->required()
      ->check(CLI::IsMember(sources));
  cmd.add_option("--to", a.to, "Destination (optional with --from auto)")
      ->check(CLI::IsMember(NamesOf(DestTable())));
  cmd.add_option("--target", a.target, "What to convert")->check(CLI::IsMember({"tag", "filename"}));
  cmd.add_option("--codepage-from", a.codePageFrom, "Code page of a \"windows\" source");
  cmd.add_option("--codepage-to", a.codePageTo, "Code page of a \"windows\" destination");
  cmd.add_flag("--display-value", a.displayValue, "Convert the values as shown rather than as stored");
  cmd.add_option("--to-kind", a.toKind, "Store the converted text in this kind of tag (such as id3v2 for ID3v1 text)")
      ->check(CLI::IsMember({"id3v1", "id3v2", "ape"}));
  AddDryRun(cmd, ctx);
}

// "windows 1251", "utf8 through 1252, 2 passes": a source as the messages
// name it.
std::string SourceLabel(const TDetectSource& source) {
  std::string name = source.Name();
  if (source.kind == TSourceKind::Windows) name += ' ' + std::to_string(source.codePage);
  if (source.through) name += " through " + std::to_string(source.through);
  if (source.passes > 1) name += ", " + std::to_string(source.passes) + " passes";
  return name;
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
    if (!a.to.empty()) req.dest = DestNamed(a.to)->code;
    else a.to = "unicode";
    {
      TErr e;
      e << "convert --from auto: " << SourceLabel(detected.top->source);
      e << " (confidence " << Confidence(detected.top->confidence) << ")";
    }
    // Only the rows the source explains are converted; the others read
    // right as they are (or it cannot explain them) and keep every byte.
    if (!detected.left.empty() && !detected.note.empty()) Err() << "convert --from auto: " << Shown(detected.note) << '\n';
    rows = detected.rows;
    if (rows.empty()) return ctx.status;
    if (req.dest == kWindows) req.destWinCodePage = In(std::to_string(a.codePageTo));
  } else {
    req.source = SourceNamed(a.from)->code;
    req.dest = DestNamed(a.to)->code;
    req.sourceWinCodePage = In(std::to_string(a.codePageFrom));
    req.destWinCodePage = In(std::to_string(a.codePageTo));
  }
  req.target = target;
  req.displayValue = a.displayValue;
  const TPairEntry* pair = PairOf(req.source, req.dest);
  if (!pair || !pair->offered || !MakeConverter(req)) {
    NotSupported(a.from, a.to, req.source);
    return kExitUsage;
  }
  if (req.target == TConvertTarget::Tag) {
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
    // Shown through another code page than the reader's, or garbled twice.
    if (c.source.through) one["codepage_through"] = c.source.through;
    if (c.source.passes > 1) one["passes"] = c.source.passes;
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
    std::string name = SourceLabel(c.source);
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

}  // namespace quenlar::cli
