// export and import.
#include "CommandLine.h"

namespace quenlar::cli {

namespace {

// Why the line export made of `rec` would not give back its values when
// imported with the same pattern (a value holding a separator of the
// pattern); empty when it would.
std::string LineWouldNotReadBack(const TTagRec& rec, const WString& line, WStringView macro, int digits) {
  std::vector<std::optional<WString>> parsed(static_cast<std::size_t>(FieldCount()));
  for (const TExprItem& item : ParseMacro(line, macro))
    if (item.Kind < FieldCount()) parsed[item.Kind] = item.Text;
  const auto value = [&](std::uint8_t row) {
    return row == tfTrack ? Utf8ToWide(ZeroPad(WideToUtf8(rec.Track), digits)) : rec.TagValue(row);
  };
  const auto key = [](std::uint8_t row) { return std::string(FieldTable()[row].key); };
  const std::vector<std::uint8_t> rows = ShownFieldRows();
  const auto wrong = std::find_if(rows.begin(), rows.end(), [&](std::uint8_t row) {
    return parsed[row] && *parsed[row] != value(row);
  });
  if (wrong == rows.end()) return {};
  // Name the value that holds literal text of the pattern, when one does.
  for (std::uint8_t row : rows) {
    if (!parsed[row]) continue;
    for (const TExprItem& literal : ParseMacro(WString(), macro))
      if (literal.Kind == kLiteral && !literal.Text.empty() && value(row).find(literal.Text) != WString::npos)
        return key(row) + " \"" + ShownQuoted(value(row)) + "\" holds \"" + ShownQuoted(literal.Text) +
               "\", which the pattern puts between fields; the line would not import back";
  }
  return key(*wrong) + " \"" + ShownQuoted(value(*wrong)) + "\" would import back as \"" +
         ShownQuoted(*parsed[*wrong]) + "\"; the pattern has nothing between its fields";
}

}  // namespace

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

}  // namespace quenlar::cli
