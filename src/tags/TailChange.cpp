#include "TailChange.h"

#include "platform/SafeWrite.h"

namespace quenlar {

namespace {
// The plan over the loaded last page, then the one replacement of the tail.
bool ChangeTail(TFileChange& change, TTailWindow& file, const TTailPlan& plan) {
  TTailEdit edit;
  if (!plan(file, edit)) return false;
  if (edit.cutAt < 0) return true;
  return change.ReplaceTail(file, edit.cutAt, edit.tail) && change.Finish();
}
}  // namespace

bool ChangeFileTail(const std::string& fileName, const TChangeContext& context, const TTailPlan& plan,
                    TTailProbe probe) {
  if (probe == TTailProbe::ReadFirst) {
    TTailEdit edit;
    const bool planned = ReadFileTail(fileName, [&](TStream& file) {
      edit = TTailEdit{};
      return plan(file, edit);
    });
    if (!planned) return false;
    if (edit.cutAt < 0) return true;
  }
  auto change = TFileChange::Open(fileName, context);
  if (!change) return false;
  // The plan runs again on the locked file: what the probe saw may have
  // changed before the lock was taken.
  TTailWindow file(change->Stream());
  return file.Load() && ChangeTail(*change, file, plan);
}

bool ChangeFileTail(TTagFile& file, const TTailPlan& plan) {
  if (!file.Change().StillAsOpened()) return false;
  TTailWindow* tail = file.Tail();
  return tail && ChangeTail(file.Change(), *tail, plan);
}

}  // namespace quenlar
