#include "MainTags.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <unordered_map>

#include "FileListModel.h"

#include "FileView.h"
#include "MainContext.h"
#include "MainImport.h"
#include "MainPages.h"
#include "WindowTexts.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "records/Editing.h"
#include "records/FieldEdit.h"
#include "records/ImportExport.h"
#include "records/Loading.h"
#include "settings/Options.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {
// The page compares the values of at most this many selected rows read on
// demand; beyond it, rows not read yet make every field "differs".
constexpr std::size_t kMaxRowsReadForPage = 2000;
}  // namespace

TTagCommands::TTagCommands(TMainContext& context, TTagPage& page, const TOptions& options, TImportCommands& lines,
                           const TWindowTexts& texts)
    : context_(context), page_(page), options_(options), lines_(lines), texts_(texts) {}

TTagSettings TTagCommands::SaveSettings() const {
  TTagSettings settings;
  settings.kind = context_.TagKind();
  settings.id3v2Version = options_.ID3v2Version;
  settings.id3v2Encoding = options_.ID3v2Encoding;
  settings.keepID3v2Version = options_.KeepID3v2Version;
  settings.keepTime = options_.KeepFileTime;
  return settings;
}

std::vector<int> TTagCommands::ShownRows() const {
  TTagList& list = context_.List();
  if (shownGeneration_ != list.Generation()) return {};
  if (shownAll_) return TargetRows(list.Count(), {});
  // The list may have been sorted since: the records say where they are.
  std::unordered_map<const TTagRec*, int> where;
  for (const TTagRec* rec : shown_) where.emplace(rec, -1);
  for (int r = 0; r < list.Count(); ++r)
    if (auto it = where.find(list.Made(r)); it != where.end()) it->second = r;
  std::vector<int> rows;
  for (const auto& [rec, row] : where)
    if (row >= 0) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TTagCommands::ApplyTyped() {
  const std::vector<std::pair<int, QString>> typed = page_.TypedFields();
  if (typed.empty()) return;
  page_.ForgetTyped();
  const std::vector<int> rows = ShownRows();
  if (rows.empty()) return;
  context_.RunBatch("Apply Field", rows, [&](const TBatchProgress& p) {
    TBatchResult all;
    for (const auto& [field, text] : typed) {
      TBatchResult one = ApplyFieldValue(context_.List(), rows, field, FromQ(text), context_.TagKind(), p);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  });
}

void TTagCommands::Fill(bool keepTyped) {
  TTagList& list = context_.List();
  const std::vector<int> selected = context_.Selected();
  // What was typed for the rows of a list since replaced has no rows left.
  if (shownGeneration_ != list.Generation()) keepTyped = false;
  shownGeneration_ = list.Generation();
  shownAll_ = selected.empty() || static_cast<int>(selected.size()) >= list.Count();
  shown_.clear();
  page_.EnableAllFields(selected.size() == 1);
  const int fields = FieldCount();
  // Nothing selected, or no selected row read yet: nothing to show.
  TTagPage::TShownValues values(static_cast<std::size_t>(fields), WString());
  if (selected.empty()) {
    page_.ShowValues(values, keepTyped);
    return;
  }
  if (!shownAll_) {
    shown_.reserve(selected.size());
    for (int r : selected) shown_.push_back(&list.Items(r));
  }
  bool first = true;
  bool unknown = false;
  std::size_t asked = 0;
  for (int r : selected) {
    TTagRec& rec = list.Items(r);
    if (!rec.Loaded) {
      // Asking for a cell starts the read; the page follows when it is back.
      if (asked++ < kMaxRowsReadForPage) context_.Model().data(context_.Model().index(r, lcFileName), Qt::DisplayRole);
      else unknown = true;
      continue;
    }
    for (int field = 0; field < fields; ++field) {
      auto& v = values[static_cast<std::size_t>(field)];
      const WString& value = rec.TagValue(static_cast<std::uint8_t>(field));
      if (first) v = value;
      else if (v && *v != value) v.reset();
    }
    first = false;
  }
  if (unknown)
    for (auto& v : values) v.reset();
  page_.ShowValues(values, keepTyped);
}

void TTagCommands::ShowSelected() {
  ApplyTyped();
  Fill(false);
  TFileView& view = context_.View();
  if (!context_.Selected().empty() && !view.hasFocus() && context_.Window()->isActiveWindow())
    view.setFocus(Qt::OtherFocusReason);
}

void TTagCommands::Refresh() { Fill(true); }

void TTagCommands::RowsRead(const std::vector<int>& rows) {
  const std::vector<int> selected = context_.Selected();
  for (int r : rows)
    if (std::binary_search(selected.begin(), selected.end(), r)) {
      Fill(true);
      return;
    }
}

void TTagCommands::ApplyField(int field, const WString& text) {
  context_.RunBatch("Apply Field", context_.Targets(), [&](const TBatchProgress& p) {
    return ApplyFieldValue(context_.List(), context_.Targets(), field, text, context_.TagKind(), p);
  });
}

void TTagCommands::Guess(const WString& pattern) {
  context_.RunBatch("Guess Tag", context_.Targets(), [&](const TBatchProgress& p) {
    return GuessTagFromFilename(context_.List(), context_.Targets(), pattern, context_.TagKind(), p);
  });
}

void TTagCommands::SaveRows(const std::vector<int>& rows, std::string changed) {
  if (!context_.ReadRows(rows)) return;
  // The journal files the batch with the fields it changes, so that the
  // History can say what was saved.
  std::string label = "Save Tag";
  std::string fields = std::move(changed);
  TTagList& list = context_.List();
  const std::span<const TFieldDef> table = FieldTable();
  for (std::size_t field = 0; field < table.size(); ++field)
    for (int r : rows) {
      TTagRec& rec = list.Items(r);
      const auto f = static_cast<std::uint8_t>(field);
      if (!rec.Loaded || rec.TagValue(f) == StoredValue(rec, f)) continue;
      fields += (fields.empty() ? "" : ", ") + WideToUtf8(table[field].caption);
      break;
    }
  if (!fields.empty()) label += ": " + fields;
  const TTagSettings settings = SaveSettings();
  context_.RunBatch(label, [&](const TBatchProgress& p) {
    return SaveTags(context_.List(), rows, settings, context_.Log(), p);
  });
}

void TTagCommands::Save() {
  // What stands typed in the page is saved too, as if Enter had applied it.
  ApplyTyped();
  SaveRows(context_.Targets());
}

bool TTagCommands::MayDropValues() {
  ApplyTyped();
  const std::vector<int> unsaved = UnsavedRows(context_.List());
  if (unsaved.empty()) return true;
  QMessageBox box(QMessageBox::Question, texts_.SaveChangesTitle, texts_.SaveChanges.arg(unsaved.size()),
                  QMessageBox::NoButton, context_.Window());
  box.setObjectName("SaveChangesBox");
  QPushButton* save = box.addButton(texts_.Save, QMessageBox::AcceptRole);
  save->setObjectName("btnSaveChanges");
  QPushButton* discard = box.addButton(texts_.Discard, QMessageBox::DestructiveRole);
  discard->setObjectName("btnDiscardChanges");
  QPushButton* cancel = box.addButton(texts_.Cancel, QMessageBox::RejectRole);
  cancel->setObjectName("btnCancelChanges");
  box.setDefaultButton(save);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == discard) return true;
  if (box.clickedButton() != save) return false;
  SaveRows(unsaved);
  // A file that could not be saved keeps its values, and the window stays
  // where it is: the State column and the log say what failed.
  return UnsavedRows(context_.List()).empty();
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

void TTagCommands::EditAllFields() {
  const std::vector<int> selected = context_.Selected();
  if (selected.size() != 1 || !itemEditor_) return;
  const int row = selected.front();
  // What stands typed for the row goes to it first, and is saved with it.
  ApplyTyped();
  if (!context_.ReadRows({row})) return;
  context_.Model().SettleReads();
  TTagRec& rec = context_.List().Items(row);
  std::vector<std::pair<std::string, std::vector<WString>>> changes;
  if (!itemEditor_(rec.Path(), TagItems(rec), changes) || changes.empty()) return;
  std::string keys;
  for (const auto& [key, values] : changes) {
    if (!SetTagItem(rec, key, values)) {
      // A key the tag kind cannot hold as text: the rest still goes.
      context_.Note(ToQ(rec.Path()) + QStringLiteral(": ") + QString::fromStdString(key) + QStringLiteral(": ") +
                    ToQ(LastErrorText()));
      continue;
    }
    keys += (keys.empty() ? "" : ", ") + key;
  }
  if (keys.empty()) return;
  SaveRows({row}, keys);
}

}  // namespace quenlar
