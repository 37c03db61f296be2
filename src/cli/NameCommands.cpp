// guess, rename and fullhalf.
#include "CommandLine.h"

namespace quenlar::cli {

void GuessOptions(CLI::App& cmd, Context& ctx) {
  AddPattern(cmd, ctx, "Name pattern, such as \"/n - /t\"");
  AddDryRun(cmd, ctx);
}

// Every row is read, edited and saved; the tag of each is guessed from its file name by the
// pattern, which falls back to "/n - /t".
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
  // Track numbers are padded to two digits unless --digits is given. ProposeNames only sets each
  // row's new name; RenameRows then does the renaming.
  ProposeNames(*ctx.list, rows, macro, ctx.args.digits.value_or(2), ctx.tag.kind);
  RenameRows(ctx, rows);
  return ctx.status;
}

int RunFullHalf(Context& ctx) {
  const std::vector<int> rows = ctx.AllRows();
  // The conversion changes each row's FileName. Comparing it with DiskName afterwards finds the
  // rows whose name really changes, so unchanged files are neither renamed nor printed.
  FullToHalfRows(*ctx.list, rows);
  // Only the names that change are renamed and printed.
  std::vector<int> changed;
  for (int r : rows)
    if (ctx.list->Items(r).FileName != ctx.list->Items(r).DiskName) changed.push_back(r);
  RenameRows(ctx, changed);
  return ctx.status;
}

}  // namespace quenlar::cli
