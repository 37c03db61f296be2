/*
 * Moves lines between the Import List page, the clipboard, text files and the record list.
 * Exporting runs ExportLines in a batch over the context's targets, using the page's pattern and
 * the rename page's digits. Importing splits or reads text into lines and applies them with
 * ApplyLines in a batch. The file dialogs start in the folder the file commands give.
 */
#include "MainImport.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <algorithm>

#include "MainContext.h"
#include "MainFiles.h"
#include "MainPages.h"
#include "platform/LastError.h"
#include "records/Editing.h"
#include "records/ImportExport.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {

constexpr const char16_t* kTextFileFilter = u"*.Text File (*.txt)";

}  // namespace

TImportCommands::TImportCommands(TMainContext& context, TImportPage& page, const TRenamePage& renamePage,
                                 const TFileCommands& files)
    : context_(context), page_(page), renamePage_(renamePage), files_(files) {}

std::vector<WString> TImportCommands::ExportTargets(bool cut) {
  std::vector<WString> lines;
  const WString macro = FromQ(page_.Patterns()->currentText());
  // Only this batch fills `lines`; the result is its output.
  context_.RunBatch("Export", context_.Targets(), [&](const TBatchProgress& p) {
    lines = ExportLines(context_.List(), context_.Targets(), macro, renamePage_.Digits(), cut, context_.TagKind(), p);
    return TBatchResult{};
  });
  return lines;
}

void TImportCommands::ApplyLinesToList(const std::vector<WString>& lines) {
  const WString macro = FromQ(page_.Patterns()->currentText());
  // The lines go to the rows from the first selected one down, as shown.
  std::vector<int> rows;
  // One row per line, from the first selected row down, stopping at the list's end: with 3 lines,
  // a first selected row of 5 and 7 rows, the batch runs over rows 5 and 6. A negative first
  // selection starts at row 0.
  const int count = context_.List().Count();
  for (int r = std::max(0, context_.FirstSelected()); r < count && rows.size() < lines.size(); ++r) rows.push_back(r);
  context_.RunBatch("Import", rows, [&](const TBatchProgress& p) {
    return ApplyLines(context_.List(), context_.Selected(), lines, macro, context_.TagKind(), p);
  });
}

void TImportCommands::ApplyPageText() { ApplyLinesToList(SplitLines(FromQ(page_.Lines()))); }

void TImportCommands::CopyLines() { QGuiApplication::clipboard()->setText(ToQ(JoinLines(ExportTargets(false)))); }

void TImportCommands::PasteLines() {
  page_.SetLines(QGuiApplication::clipboard()->text());
  ApplyPageText();
}

void TImportCommands::Import() {
  const QString path =
      QFileDialog::getOpenFileName(context_.Window(), QString(), files_.PathText(), ToQ(kTextFileFilter));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  std::vector<WString> lines;
  if (!ReadImportFile(NativeFromQ(path), lines)) {
    // The read failure is reported through LastErrorText, next to the path.
    context_.ShowStatus(path + QStringLiteral(": ") + ToQ(LastErrorText()));
    return;
  }
  // The page shows the file's lines before they are applied.
  page_.SetLines(ToQ(JoinLines(lines)));
  ApplyLinesToList(lines);
}

void TImportCommands::Export() {
  QFileDialog dialog(context_.Window(), QString(), files_.PathText(), ToQ(kTextFileFilter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  // Nothing is exported until a file is chosen; a cancelled dialog writes nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  const std::vector<WString> lines = ExportTargets(false);
  // A file that could not be written must not look written.
  if (!WriteExportFile(NativeFromQ(path), lines)) context_.ShowStatus(path + QStringLiteral(": ") + ToQ(LastErrorText()));
}

}  // namespace quenlar
