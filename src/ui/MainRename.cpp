/*
 * Backs the Rename page. Propose fills the target rows with names built from a pattern as a batch,
 * ProposeOne sets the first selected row's name directly, and Rename renames the files to the
 * proposed names. pattern_ remembers where the last names came from, so the rename batch's label
 * can name that pattern.
 */
#include "MainRename.h"

#include "FileListModel.h"
#include "MainContext.h"
#include "MainPages.h"
#include "platform/CodePage.h"
#include "records/Renaming.h"
#include "ui/base/QtText.h"

namespace quenlar {

TRenameCommands::TRenameCommands(TMainContext& context, TRenamePage& page) : context_(context), page_(page) {}

void TRenameCommands::ShowSelectedName() {
  const int row = context_.FirstSelected();
  // A negative row means nothing is selected.
  if (row < 0) {
    page_.ShowName(QString());  // nothing selected, no name
    return;
  }
  const TTagRec& rec = context_.List().Items(row);
  WString name = rec.FileName;
  const WString ext = rec.ExtWide();
  // The extension is cut only when the name ends with it exactly: "song.mp3" with extension ".mp3"
  // becomes "song".
  if (!ext.empty() && name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    name.resize(name.size() - ext.size());
  page_.ShowName(ToQ(name));
}

void TRenameCommands::Propose(const WString& pattern, int digits) {
  // The pattern is kept for Rename's History label.
  pattern_ = pattern;
  context_.RunBatch("Propose Names", context_.Targets(), [&](const TBatchProgress& p) {
    return ProposeNames(context_.List(), context_.Targets(), pattern, digits, context_.TagKind(), p);
  });
  ShowSelectedName();
}

void TRenameCommands::ProposeOne(const WString& name) {
  const int row = context_.FirstSelected();
  if (row < 0) return;
  ProposeOneName(context_.List(), row, name);
  // A typed name clears the pattern, so the rename is labelled without one.
  pattern_.clear();
  // No batch runs here, so the changed row is redrawn directly.
  context_.Model().RedrawRow(row);
}

void TRenameCommands::Rename() {
  // The History names the pattern the names came from.
  const std::string label = pattern_.empty() ? "Rename File" : "Rename File: " + WideToUtf8(pattern_);
  context_.RunBatch(label, [&](const TBatchProgress& p) {
    return RenameFiles(context_.List(), context_.Targets(), context_.Log(), p);
  });
  ShowSelectedName();
}

}  // namespace quenlar
