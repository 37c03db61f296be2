#include "MainTags.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

#include "FileListModel.h"

#include "FileView.h"
#include "MainContext.h"
#include "MainImport.h"
#include "MainPages.h"
#include "records/Editing.h"
#include "records/ImportExport.h"
#include "records/Loading.h"
#include "settings/Options.h"
#include "ui/base/QtText.h"

namespace quenlar {

TTagCommands::TTagCommands(TMainContext& context, TTagPage& page, const TOptions& options, TImportCommands& lines)
    : context_(context), page_(page), options_(options), lines_(lines) {}

void TTagCommands::ShowSelected() {
  const int row = context_.FirstSelected();
  if (row < 0) return;
  TTagRec& rec = context_.List().Items(row);
  // A row not read yet is asked for; its values come when it is read
  // (RowsRead).
  if (!rec.Loaded) context_.Model().data(context_.Model().index(row, lcFileName), Qt::DisplayRole);
  page_.ShowValues(rec);
  TFileView& view = context_.View();
  if (!view.hasFocus() && context_.Window()->isActiveWindow()) view.setFocus(Qt::OtherFocusReason);
}

void TTagCommands::RowsRead(const std::vector<int>& rows) {
  const int first = context_.FirstSelected();
  if (first >= 0 && std::binary_search(rows.begin(), rows.end(), first)) page_.ShowValues(context_.List().Items(first));
}

void TTagCommands::ApplyField(int column, const WString& text) {
  context_.RunBatch("Apply Field", context_.Targets(), [&](const TBatchProgress& p) {
    return quenlar::ApplyField(context_.List(), context_.Targets(), column, text, context_.TagKind(), p);
  });
}

void TTagCommands::Guess(const WString& pattern) {
  context_.RunBatch("Guess Tag", context_.Targets(), [&](const TBatchProgress& p) {
    return GuessTagFromFilename(context_.List(), context_.Targets(), pattern, context_.TagKind(), p);
  });
}

void TTagCommands::Save() {
  TTagSettings settings;
  settings.kind = context_.TagKind();
  settings.id3v2Version = options_.ID3v2Version;
  settings.id3v2Encoding = options_.ID3v2Encoding;
  settings.keepTime = options_.KeepFileTime;
  context_.RunBatch("Save Tag", context_.Targets(), [&](const TBatchProgress& p) {
    return SaveTags(context_.List(), context_.Targets(), settings, context_.Log(), p);
  });
}

void TTagCommands::Remove() {
  const std::vector<int> rows = context_.Selected();
  if (rows.empty()) return;
  const TTagSettings settings{.kind = context_.TagKind(), .keepTime = options_.KeepFileTime};
  // Rows are read before: a read under way would bring back the tag removed.
  context_.RunBatch("Remove Tag", rows,
                    [&](const TBatchProgress& p) { return RemoveTags(context_.List(), rows, settings, p); });
}

void TTagCommands::ReloadTags() {
  context_.RunBatch("Reload Tag", context_.Targets(), [&](const TBatchProgress& p) {
    return quenlar::ReloadTags(context_.List(), context_.Targets(), context_.TagKind(), p);
  });
}

void TTagCommands::Copy(bool cut) {
  if (cut && context_.Selected().empty()) return;
  QGuiApplication::clipboard()->setText(ToQ(JoinLines(lines_.ExportTargets(cut))));
}

void TTagCommands::Paste() { lines_.PasteLines(); }

}  // namespace quenlar
