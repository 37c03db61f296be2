#include "Renaming.h"

#include "Loading.h"
#include "platform/Files.h"
#include "text/CharUtils.h"

namespace quenlar {

namespace {
WString WithSlash(WString s) {
  if (s.empty() || s.back() != u'/') s += u'/';
  return s;
}
}  // namespace

void ProposeNames(TTagList& list, const std::vector<int>& rows, WStringView macro, int digits, std::uint8_t kind) {
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    PrepareRowForDisplay(rec, kind);
    rec.FileName = ExpandMacro(rec, macro, digits) + rec.ExtWide();
  }
}

void ProposeOneName(TTagList& list, int row, const WString& text) {
  if (row < 0 || row >= list.Count()) return;
  TTagRec& rec = list.Items(row);
  rec.FileName = text + rec.ExtWide();
}

std::vector<bool> RenameFiles(TTagList& list, const std::vector<int>& rows, TLog& log,
                              const TProgressSink& progress) {
  std::vector<bool> outcomes;
  int done = 0;
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    const bool ok = RenameOrKeep(rec.Folder, rec.DiskName, rec.FileName);
    if (ok) {
      rec.RenameState = u"OK";
      rec.DiskName = rec.FileName;
    } else {
      rec.RenameState = log.AddFailure(rec).substr(rec.Path().size() + 2);
      rec.FileName = rec.DiskName;
    }
    outcomes.push_back(ok);
    progress.Report(++done, static_cast<int>(rows.size()));
  }
  return outcomes;
}

bool EditFilename(TTagList& list, int row, const WString& text) {
  if (row < 0 || row >= list.Count()) return false;
  if (!list.RenameItem(row, text)) return false;
  list.Items(row).RenameState = u"OK";
  return true;
}

std::vector<int> RetargetFolder(TTagList& list, const WString& oldFolder, const WString& newFolder) {
  const WString from = WithSlash(oldFolder);
  const WString to = WithSlash(newFolder);
  std::vector<int> changed;
  for (int i = 0; i < list.Count(); ++i) {
    TTagRec& rec = list.Items(i);
    if (rec.Folder == from) {
      rec.Folder = to;
      changed.push_back(i);
    }
  }
  return changed;
}

bool RenameFolder(TTagList& list, const WString& oldFolder, const WString& newName, WString& newFolder) {
  const WString parent = ParentFolder(WithSlash(oldFolder), u'/');
  WStringView old = oldFolder;
  while (old.size() > 1 && old.back() == u'/') old.remove_suffix(1);
  const WString oldName = WString(old.substr(old.rfind(u'/') + 1));
  if (!RenameInFolder(parent, oldName, newName)) return false;
  newFolder = parent + newName + u'/';
  RetargetFolder(list, oldFolder, newFolder);
  return true;
}

}  // namespace quenlar
