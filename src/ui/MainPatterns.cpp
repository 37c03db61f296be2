/*
 * Manages the pattern boxes of three pages. It adds patterns taken from an editor callback or a
 * multi-line input box, deletes the current item, fills the boxes from the options and writes them
 * back. Load shows each stored line's macro text, and Store writes each non-blank item as
 * "index=text".
 */
#include "MainPatterns.h"

#include <QComboBox>
#include <QInputDialog>

#include "records/ImportExport.h"
#include "settings/Options.h"
#include "ui/base/QtText.h"

namespace quenlar {

TPatternBoxes::TPatternBoxes(QComboBox& tagBox, QComboBox& renameBox, QComboBox& importBox, QWidget& window,
                             TEditor editor)
    : tagBox_(tagBox), renameBox_(renameBox), importBox_(importBox), window_(window), editor_(std::move(editor)) {}

void TPatternBoxes::Add(QComboBox& box) {
  std::optional<std::vector<WString>> lines;
  if (editor_) {
    // The editor returning no value counts as a cancel.
    lines = editor_();
  } else {
    bool ok = false;
    const QString text = QInputDialog::getMultiLineText(&window_, ToQ(u"Macro"), QString(), QString(), &ok);
    // Cancel leaves lines empty, so nothing is added.
    if (ok) lines = SplitLines(FromQ(text));
  }
  if (!lines) return;
  int last = -1;
  for (const WString& line : *lines) {
    // A blank pattern would only be dropped again when the window closes.
    if (ToQ(line).trimmed().isEmpty()) continue;
    box.addItem(ToQ(line));
    // Example: a box holds 3 items and 2 non-blank lines are added, so last ends at 4 and that
    // item becomes current.
    last = box.count() - 1;
  }
  // If every line was blank, the current item stays as it was.
  if (last >= 0) box.setCurrentIndex(last);
}

void TPatternBoxes::Delete(QComboBox& box) {
  // With no current item (including an empty box) nothing is removed.
  if (box.currentIndex() < 0) return;
  box.removeItem(box.currentIndex());
}

void TPatternBoxes::Load(const TOptions& options) {
  for (const WString& line : options.TagFileMacros) renameBox_.addItem(ToQ(MacroText(line)));
  for (const WString& line : options.FileTagMacros) tagBox_.addItem(ToQ(MacroText(line)));
  for (const WString& line : options.ImportMacros) importBox_.addItem(ToQ(MacroText(line)));
  // The Tag and Rename boxes start with no pattern chosen; the Import box starts on its first
  // pattern if it has any.
  renameBox_.setCurrentIndex(-1);
  tagBox_.setCurrentIndex(-1);
  importBox_.setCurrentIndex(importBox_.count() > 0 ? 0 : -1);
}

void TPatternBoxes::Store(TOptions& options) const {
  // Each item is stored under its position in the box, so skipped empty
  // items leave gaps; the options renumber the keys when they write.
  auto store = [](const QComboBox& box, std::vector<WString>& lines) {
    lines.clear();
    for (int i = 0; i < box.count(); ++i) {
      const QString item = box.itemText(i).trimmed();
      if (item.isEmpty()) continue;
      // Example: "  a " at position 2 is written as "2=a".
      lines.push_back(FromQ(QString::number(i) + QLatin1Char('=') + item));
    }
  };
  store(renameBox_, options.TagFileMacros);
  store(tagBox_, options.FileTagMacros);
  store(importBox_, options.ImportMacros);
}

}  // namespace quenlar
