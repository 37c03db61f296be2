/*
 * Implements the tools of the Pictures menu over the target rows that context_.Targets() gives.
 * Each changing tool reads the save settings from tags_, then hands a work function to RunChange.
 * RunChange runs that work as one named batch through context_.RunBatch, logs the rows kept as
 * they were, and ends with Summarize's count line. Extract and Check call RunBatch with an empty
 * name and do their own logging. Questions go through ask_, which DefaultAsk fills with dialogs
 * and SetAsk can replace. A missing image or pattern function stops its tool, a missing confirm
 * lets Resize run unasked, and a missing findings function skips the dialog.
 */
#include "PictureTools.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "FileView.h"
#include "MainContext.h"
#include "MainTags.h"
#include "WindowTexts.h"
#include "imaging/ImageShrink.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "records/Pictures.h"
#include "settings/Options.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {

// The journal's names of the changes (History, undo).
constexpr const char* kEmbedImage = "Embed Image";
constexpr const char* kEmbedFolderCovers = "Embed Folder Covers";
constexpr const char* kResizePictures = "Resize Pictures";
constexpr const char* kRemovePictures = "Remove Pictures";
constexpr const char* kRemoveButFront = "Remove Pictures But Front Cover";

// Turns a menu caption into a title: "&Embed Image..." becomes "Embed Image". Every ampersand is
// dropped, and one trailing ellipsis is cut.
QString Plain(const QString& caption) {
  QString text = caption;
  text.remove(QLatin1Char('&'));
  if (text.endsWith(QStringLiteral("..."))) text.chop(3);
  return text;
}

}  // namespace

TPictureTools::TPictureTools(TMainContext& context, const TOptions& options, const TTagCommands& tags,
                             const TWindowTexts& texts)
    : context_(context), options_(options), tags_(tags), texts_(texts) {
  // The dialogs are set up at once, so the tools work without SetAsk; a later SetAsk replaces all
  // four functions together.
  DefaultAsk();
}

QMenu* TPictureTools::BuildMenu(QWidget* parent) {
  menu_ = new QMenu(parent);
  menu_->setObjectName("mnuPictures");
  // Each action is created with empty text, named for lookup, and wired to a member function
  // through a member pointer; ApplyTexts gives it its caption afterwards. The connection's context
  // is menu_, so it ends when the menu is destroyed.
  auto add = [this](QAction*& slot, const char* name, void (TPictureTools::*run)()) {
    slot = menu_->addAction(QString());
    slot->setObjectName(QLatin1String(name));
    QObject::connect(slot, &QAction::triggered, menu_, [this, run] { (this->*run)(); });
  };
  add(actEmbedImage_, "actEmbedImage", &TPictureTools::EmbedImage);
  add(actEmbedFolderCovers_, "actEmbedFolderCovers", &TPictureTools::EmbedFolderCovers);
  add(actExtractCovers_, "actExtractCovers", &TPictureTools::ExtractCovers);
  menu_->addSeparator();
  add(actResizePictures_, "actResizePictures", &TPictureTools::Resize);
  add(actRemovePictures_, "actRemovePictures", &TPictureTools::RemoveAll);
  add(actRemoveButFront_, "actRemoveButFront", &TPictureTools::RemoveAllButFront);
  menu_->addSeparator();
  add(actCheckPictures_, "actCheckPictures", &TPictureTools::Check);
  ApplyTexts();
  return menu_;
}

void TPictureTools::ApplyTexts() {
  // Before BuildMenu the actions do not exist, so nothing is done; after that it re-captions the
  // existing actions in place.
  if (!menu_) return;
  menu_->setTitle(texts_.PicturesMenu);
  actEmbedImage_->setText(texts_.EmbedImage);
  actEmbedFolderCovers_->setText(texts_.EmbedFolderCovers);
  actExtractCovers_->setText(texts_.ExtractCovers);
  actResizePictures_->setText(texts_.ResizePictures);
  actRemovePictures_->setText(texts_.RemoveAllPictures);
  actRemoveButFront_->setText(texts_.RemoveAllButFront);
  actCheckPictures_->setText(texts_.CheckPictures);
}

void TPictureTools::DefaultAsk() {
  ask_.image = [this](QString& path, std::uint8_t& type) {
    const std::vector<int> rows = Rows();
    // The file dialog opens in the folder of the first target row, or with no start folder when
    // there are no rows.
    const QString folder = rows.empty() ? QString() : ToQ(context_.List().Items(rows.front()).Folder);
    path = QFileDialog::getOpenFileName(context_.Window(), Plain(texts_.EmbedImage), folder, texts_.ImageFiles);
    if (path.isEmpty()) return false;
    QStringList names;
    for (const QString& name : texts_.PictureTypes) names << name;
    bool ok = false;
    const QString chosen = QInputDialog::getItem(context_.Window(), texts_.PictureTypeTitle, texts_.PictureTypeLabel, names,
                                                 kPictureFront, false, &ok);
    if (!ok) return false;
    // The index of the chosen name becomes the picture type. An unfound name gives -1, which is
    // clamped to 0. With duplicate names, the first match wins.
    type = static_cast<std::uint8_t>(std::max<qsizetype>(0, names.indexOf(chosen)));
    return true;
  };
  ask_.pattern = [this](QString& pattern) {
    bool ok = false;
    pattern = QInputDialog::getText(context_.Window(), texts_.ExtractTitle, texts_.ExtractLabel, QLineEdit::Normal,
                                    pattern, &ok);
    // A pattern of only blanks counts as cancelled, just like the dialog's Cancel.
    return ok && !pattern.trimmed().isEmpty();
  };
  ask_.confirm = [this](const QString& question) {
    // Only Resize calls confirm, hence the Resize caption as the title.
    return QMessageBox::question(context_.Window(), Plain(texts_.ResizePictures), question) == QMessageBox::Yes;
  };
  ask_.findings = [this](const std::vector<TPictureFinding>& findings, int checked) {
    QDialog dialog(context_.Window());
    dialog.setObjectName("dlgPictureCheck");
    dialog.setWindowTitle(texts_.CheckTitle);
    // The summary uses CheckFound with the number of findings and the number of rows checked, the
    // same line that Check puts in the status bar.
    auto* summary = new QLabel(texts_.CheckFound.arg(findings.size()).arg(checked), &dialog);
    summary->setObjectName("lblPictureCheck");
    // One table row per finding, in three columns: the file's path, its picture count, and its
    // problems in words.
    auto* table = new QTableWidget(static_cast<int>(findings.size()), 3, &dialog);
    table->setObjectName("lvPictureCheck");
    table->setHorizontalHeaderLabels({texts_.CheckFile, texts_.CheckPictureCount, texts_.CheckWhat});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < static_cast<int>(findings.size()); ++i) {
      const TPictureFinding& f = findings[static_cast<std::size_t>(i)];
      table->setItem(i, 0, new QTableWidgetItem(ToQ(context_.List().Items(f.row).Path())));
      table->setItem(i, 1, new QTableWidgetItem(QString::number(f.pictures)));
      table->setItem(i, 2, new QTableWidgetItem(Describe(f)));
    }
    table->resizeColumnsToContents();
    auto* close = new QPushButton(texts_.Close, &dialog);
    close->setObjectName("btnClose");
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(summary);
    layout->addWidget(table, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    dialog.resize(700, 400);
    // Modal: the call returns once Close is pressed or the dialog is dismissed, and the dialog
    // with its children lives on this stack frame.
    dialog.exec();
  };
}

std::vector<int> TPictureTools::Rows() const { return context_.Targets(); }

QString TPictureTools::Describe(const TPictureFinding& f) const {
  QStringList parts;
  // Each problem bit that is set adds a phrase, and the phrases are joined with "; ". Missing plus
  // duplicate reads as two parts, and no bits gives an empty string.
  if (f.problems & ppMissing) parts << texts_.PictureMissing;
  if (f.problems & ppBytes)
    parts << texts_.PictureOverKB.arg((f.largestBytes + 1023) / 1024).arg(options_.PictureCheckKB);
  if (f.problems & ppPixels) parts << texts_.PicturePixels.arg(f.longestSide).arg(options_.PictureMaxSide);
  if (f.problems & ppDuplicate) parts << texts_.PictureDuplicate.arg(f.duplicates);
  if (f.problems & ppTypeOther) parts << texts_.PictureOther.arg(f.others);
  return parts.join(QStringLiteral("; "));
}

void TPictureTools::RunChange(const char* label, const QString& caption,
                              const std::function<TBatchResult(const std::vector<int>&, const TBatchProgress&)>& work) {
  const std::vector<int> rows = Rows();
  // With no target rows, nothing runs, no batch opens and no summary is written.
  if (rows.empty()) return;
  // The rows read here are the ones passed unchanged to work, and the label names the single
  // journal batch that the whole change becomes.
  const TBatchResult result = context_.RunBatch(label, rows, [&](const TBatchProgress& p) {
    TBatchResult outcomes = work(rows, p);
    // A row kept as it was says why in the log; failures are logged by the
    // save already.
    for (const TRowOutcome& o : outcomes)
      if (o.outcome == TOutcome::Kept) context_.Log().Add(OutcomeOf(context_.List().Items(o.row), o.row, o.outcome, o.message));
    return outcomes;
  });
  // Summarize measures the counts against all target rows, not against the outcomes returned.
  Summarize(caption, result, rows);
}

void TPictureTools::Summarize(const QString& caption, const TBatchResult& result, const std::vector<int>& rows) {
  // An empty result leaves no note and no status line.
  if (result.empty()) return;
  int done = 0, kept = 0, failed = 0;
  for (const TRowOutcome& o : result)
    (o.outcome == TOutcome::Done ? done : o.outcome == TOutcome::Kept ? kept : failed) += 1;
  // The arguments go in the order caption, done, total, kept, failed, so PictureOutcome's %1 to %5
  // must follow that order.
  const QString line = texts_.PictureOutcome.arg(Plain(caption))
                           .arg(done)
                           .arg(rows.size())
                           .arg(kept)
                           .arg(failed);
  context_.Note(line);
  context_.ShowStatus(line);
}

void TPictureTools::EmbedImage() {
  QString path;
  std::uint8_t type = kPictureFront;
  // The type starts as front cover and the image dialog may change it; with no target rows nothing
  // is asked.
  if (Rows().empty() || !ask_.image || !ask_.image(path, type)) return;
  TNewPicture picture;
  // An image file that cannot be embedded changes no file.
  if (!ReadImageFile(NativeFromQ(path), type, WString(), picture)) {
    // The line reads "path: reason", with the reason taken from LastErrorText right after the
    // failed read.
    const QString why = path + QStringLiteral(": ") + ToQ(LastErrorText());
    context_.Note(why);
    context_.ShowStatus(why);
    return;
  }
  // The settings are taken before the batch and captured by reference for the work.
  const TTagSettings settings = tags_.SaveSettings();
  RunChange(kEmbedImage, texts_.EmbedImage, [&](const std::vector<int>& rows, const TBatchProgress& p) {
    // A new front cover (or file icon) takes the place of the one there.
    const bool replace = type == kPictureFront || SinglePictureType(type);
    return AddPictures(context_.List(), rows, picture, replace, settings, context_.Log(), p);
  });
}

void TPictureTools::EmbedFolderCovers() {
  const TTagSettings settings = tags_.SaveSettings();
  const std::vector<std::string> names = CoverNamesOr(options_.CoverNames);
  RunChange(kEmbedFolderCovers, texts_.EmbedFolderCovers, [&](const std::vector<int>& rows, const TBatchProgress& p) {
    return quenlar::EmbedFolderCovers(context_.List(), rows, names, settings, context_.Log(), p);
  });
}

void TPictureTools::ExtractCovers() {
  // The pattern dialog starts with this text, and whatever the user leaves in it is passed on as
  // given.
  QString pattern = QStringLiteral("cover.<ext>");
  if (Rows().empty() || !ask_.pattern || !ask_.pattern(pattern)) return;
  const std::vector<int> rows = Rows();
  // New files only, never a change of one: nothing for the journal.
  const TBatchResult result = context_.RunBatch(std::string(), rows, [&](const TBatchProgress& p) {
    TBatchResult outcomes =
        ExtractPictures(context_.List(), rows, FromQ(pattern), context_.TagKind(), context_.Log(), nullptr, p);
    for (const TRowOutcome& o : outcomes)
      if (o.outcome != TOutcome::Done || !o.message.empty())
        context_.Log().Add(OutcomeOf(context_.List().Items(o.row), o.row, o.outcome, o.message));
    return outcomes;
  });
  Summarize(texts_.ExtractCovers, result, rows);
}

void TPictureTools::Resize() {
  if (Rows().empty()) return;
  // Both limits are read once and shown in the question, so the user confirms the very values the
  // batch will use.
  const int maxSide = options_.PictureMaxSide, quality = options_.PictureQuality;
  if (ask_.confirm && !ask_.confirm(texts_.ResizeQuestion.arg(maxSide).arg(quality))) return;
  const TTagSettings settings = tags_.SaveSettings();
  RunChange(kResizePictures, texts_.ResizePictures, [&](const std::vector<int>& rows, const TBatchProgress& p) {
    // ShrinkImage is passed in as the function that resizes and recompresses each picture.
    return ResizePictures(context_.List(), rows, maxSide, quality, ShrinkImage, settings, context_.Log(), p);
  });
}

void TPictureTools::RemoveAll() {
  const TTagSettings settings = tags_.SaveSettings();
  RunChange(kRemovePictures, texts_.RemoveAllPictures, [&](const std::vector<int>& rows, const TBatchProgress& p) {
    return RemovePictures(context_.List(), rows, std::nullopt, settings, context_.Log(), p);
  });
}

void TPictureTools::RemoveAllButFront() {
  const TTagSettings settings = tags_.SaveSettings();
  RunChange(kRemoveButFront, texts_.RemoveAllButFront, [&](const std::vector<int>& rows, const TBatchProgress& p) {
    return RemoveAllButFrontCovers(context_.List(), rows, settings, context_.Log(), p);
  });
}

void TPictureTools::Check() {
  const std::vector<int> rows = Rows();
  if (rows.empty()) return;
  // PictureCheckKB is in KB: 500 becomes 512000 bytes. It is widened to 64 bits before the
  // multiply.
  const TPictureLimits limits{.maxBytes = static_cast<std::uint64_t>(options_.PictureCheckKB) * 1024,
                              .maxSide = static_cast<std::uint32_t>(options_.PictureMaxSide)};
  std::vector<TPictureFinding> findings;
  // Reads only: no batch of the journal.
  const TBatchResult result = context_.RunBatch(std::string(), rows, [&](const TBatchProgress& p) {
    TBatchResult outcomes = CheckPictureRows(context_.List(), rows, context_.TagKind(), limits, findings, p);
    for (const TPictureFinding& f : findings)
      context_.Log().Add(OutcomeOf(context_.List().Items(f.row), f.row, TOutcome::Kept, FromQ(Describe(f))));
    return outcomes;
  });
  if (result.empty()) return;
  // The number checked is the count of outcomes returned.
  const int checked = static_cast<int>(result.size());
  if (findings.empty()) {
    context_.ShowStatus(texts_.CheckNone.arg(checked));
    context_.Note(texts_.CheckNone.arg(checked));
    return;
  }
  std::vector<int> found;
  for (const TPictureFinding& f : findings) found.push_back(f.row);
  // The rows with findings are selected before the dialog opens, so they stay selected after it
  // closes.
  context_.View().SelectRows(found);
  context_.ShowStatus(texts_.CheckFound.arg(findings.size()).arg(checked));
  if (ask_.findings) ask_.findings(findings, checked);
}

}  // namespace quenlar
