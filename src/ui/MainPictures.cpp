/*
 * Drives the Tag page's picture area and the picture commands. Fill reads the selected rows'
 * pictures into a TPictureShown for the panel, and each command turns a chosen file, a drop or the
 * clipboard into a TNewPicture, then runs it through Run as a batch over the selected rows. For
 * one row, shownRec_ and index_ remember the record and the picture stepped to, so Refresh and
 * RowsRead keep that picture while it exists; ShowSelected clears both. For several rows, a
 * picture is shown only when every row's shown picture matches in size and in bytes.
 */
#include "MainPictures.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "FileView.h"
#include "MainContext.h"
#include "PicturePanel.h"
#include "WindowTexts.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/LastError.h"
#include "records/Pictures.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {

using TState = TPictureShown::TState;

// Copies the array's bytes, from constData() for size() bytes, into a new Bytes value.
Bytes BytesOf(const QByteArray& bytes) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
               reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
}

// A size as the area shows it: KB below a megabyte, else MB.
QString SizeText(std::uint64_t bytes, const TWindowTexts& texts) {
  // For example, 5000 bytes shows as 4.9 (one decimal below 10 KB), 50000 as 49 (no decimals), and
  // 2097152 as 2.0 in MB.
  if (bytes < 1024 * 1024)
    return texts.PictureKB.arg(QLocale().toString(static_cast<double>(bytes) / 1024.0, 'f', bytes < 10 * 1024 ? 1 : 0));
  return texts.PictureMB.arg(QLocale().toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1));
}

// The caption of one of the area's buttons, for the log: as the language
// gives it, without its key mark and dots.
QString ButtonCaption(const TPicturePanel& panel, const char* name) {
  // When no button has that object name, the name itself stands as the caption.
  const auto* button = panel.findChild<QPushButton*>(QLatin1String(name));
  QString text = button ? button->text() : QString::fromLatin1(name);
  // Mnemonic marks go first, then trailing dots or an ellipsis, so "&Add..." becomes "Add".
  text.remove(QLatin1Char('&'));
  while (text.endsWith(QLatin1Char('.')) || text.endsWith(QChar(0x2026))) text.chop(1);
  return text.trimmed();
}

}  // namespace

// The checks run in order: local files, then raw image bytes, then a Qt image re-encoded as PNG,
// then a remote address. On return, exactly one of files, data or refused is set.
TDroppedImage ImageOfMime(const QMimeData& mime, const TWindowTexts& texts) {
  TDroppedImage image;
  // Image files from a file manager are read as files: their bytes as
  // they are on disk.
  if (mime.hasFormat(QStringLiteral("text/uri-list"))) {
    image.files = TFileView::PathsFromUriList(mime.data(QStringLiteral("text/uri-list")));
    // A uri-list that yields no paths falls through to the later checks.
    if (!image.files.empty()) return image;
  }
  // A browser hands the image's own bytes under its type; the first such
  // one it offers is taken as it is.
  for (const QString& format : mime.formats()) {
    if (!format.startsWith(QStringLiteral("image/"))) continue;
    const QByteArray bytes = mime.data(format);
    // An image format with no bytes is skipped, so that a later format can be tried.
    if (bytes.isEmpty()) continue;
    image.data = BytesOf(bytes);
    return image;
  }
  // An image only Qt holds (a copied bitmap) is written as a PNG.
  if (mime.hasImage()) {
    const QImage decoded = qvariant_cast<QImage>(mime.imageData());
    QByteArray png;
    QBuffer buffer(&png);
    // A null image, a buffer that will not open or a failed PNG encode falls through to the
    // address check.
    if (!decoded.isNull() && buffer.open(QIODevice::WriteOnly) && decoded.save(&buffer, "PNG")) {
      image.data = BytesOf(png);
      return image;
    }
  }
  // A web address alone: nothing is fetched.
  for (const QUrl& url : mime.urls())
    if (!url.isLocalFile()) {
      // Only the first non-local address is named in the refusal.
      image.refused = texts.PictureLink.arg(url.toDisplayString());
      return image;
    }
  // Anything left over is refused as not an image.
  image.refused = texts.PictureNotImage;
  return image;
}

TPictureCommands::TPictureCommands(TMainContext& context, TPicturePanel& panel, const TWindowTexts& texts,
                                   std::function<TTagSettings()> settings)
    : context_(context), panel_(panel), texts_(texts), settings_(std::move(settings)) {}

void TPictureCommands::TextsChanged() {
  // Captions and size texts come from texts_, so the area is filled again in the new language.
  panel_.SetTexts(texts_.PictureTypes, texts_.Differs, texts_.PictureNone, texts_.PictureOf, texts_.PictureDescription);
  Fill();
}

std::optional<std::size_t> TPictureCommands::At() const {
  // With several rows selected, or none, this gives nullopt even when index_ holds a value.
  return context_.Selected().size() == 1 ? index_ : std::nullopt;
}

void TPictureCommands::ShowSelected() {
  // With the record forgotten, Fill starts again at the row's shown picture, not at one stepped to
  // before.
  shownRec_ = nullptr;
  index_.reset();
  Fill();
}

void TPictureCommands::Refresh() { Fill(); }

void TPictureCommands::RowsRead(const std::vector<int>& rows) {
  const std::vector<int> selected = context_.Selected();
  // binary_search assumes Selected() is sorted; the area refills once if any row just read is
  // selected.
  for (int r : rows)
    if (std::binary_search(selected.begin(), selected.end(), r)) {
      Fill();
      return;
    }
}

QString TPictureCommands::ShownFolder() const {
  // A negative row means nothing is selected, and the folder is then empty.
  const int row = context_.FirstSelected();
  return row < 0 ? QString() : ToQ(context_.List().Items(row).Folder);
}

void TPictureCommands::Step(int delta) {
  // Without a single-row picture there is nothing to step through.
  if (!index_) return;
  // The sum is taken in 64 bits so that a negative delta cannot wrap the unsigned index. Stepping
  // past the end is handled by Fill: with index 2 of 3 pictures, +1 gives 3, and Fill falls back
  // to the shown picture.
  const std::int64_t to = static_cast<std::int64_t>(*index_) + delta;
  if (to < 0) return;
  index_ = static_cast<std::size_t>(to);
  Fill();
}

namespace {

// The picture of `rec` at `index` as the area shows it. Its bytes are read
// here, for this row only, and never when they pass the largest picture
// decoded.
void Describe(TPictureShown& shown, TTagRec& rec, std::size_t index, const TPictureInfo& info,
              const TWindowTexts& texts) {
  shown.state = TState::Shown;
  // A type outside the language's list of type names becomes -1.
  shown.type = info.type < texts.PictureTypes.size() ? info.type : -1;
  shown.description = ToQ(info.description);
  const QString size = SizeText(info.size, texts);
  shown.facts = size;
  // Pictures over kMaxPictureFile are never read; the facts keep only the size.
  if (info.size > static_cast<std::uint64_t>(kMaxPictureFile)) {
    shown.note = texts.PictureTooLarge;
    return;
  }
  Bytes bytes;
  // When the bytes cannot be read, the note carries the platform's error text.
  if (!RowPictureBytes(rec, index, static_cast<std::size_t>(kMaxPictureFile), bytes)) {
    shown.note = ToQ(LastErrorText());
    return;
  }
  // Bytes that Qt cannot decode make the facts the unknown text followed by the size.
  if (!shown.image.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) {
    shown.note = texts.PictureUnknown;
    shown.facts = texts.PictureUnknown + QStringLiteral(", ") + size;
    return;
  }
  // A decoded image's facts are its width and height, then the size.
  shown.facts = texts.PictureDims.arg(shown.image.width()).arg(shown.image.height()) + QStringLiteral(", ") + size;
}

}  // namespace

void TPictureCommands::Fill() {
  TPictureShown shown;
  const std::vector<int> rows = context_.Selected();
  TTagList& list = context_.List();
  // With no selection, the single-row memory is cleared and an empty TPictureShown is shown.
  if (rows.empty()) {
    shownRec_ = nullptr;
    index_.reset();
    panel_.Show(shown);
    return;
  }
  if (rows.size() == 1) {
    TTagRec& rec = list.Items(rows.front());
    // A different record drops the stepped index, while the same record (after a read or a save)
    // keeps it.
    if (&rec != shownRec_) index_.reset();
    shownRec_ = &rec;
    const std::vector<TPictureInfo> pictures = RowPictures(rec);
    // A row with no pictures shows the None state.
    shown.state = TState::None;
    if (!pictures.empty()) {
      // An index that is missing or now out of range, such as after a removal, falls back to the
      // row's shown picture. A negative ShownPicture becomes 0.
      if (!index_ || *index_ >= pictures.size())
        index_ = static_cast<std::size_t>(std::max(ShownPicture(pictures), 0));
      Describe(shown, rec, *index_, pictures[*index_], texts_);
      shown.index = static_cast<int>(*index_);
      shown.count = static_cast<int>(pictures.size());
    }
    panel_.Show(shown);
    return;
  }
  shownRec_ = nullptr;
  index_.reset();
  // Several rows: each one's shown picture, compared by size, then bytes.
  struct TRowPicture {
    TTagRec* rec;
    std::size_t index;
    TPictureInfo info;
  };
  std::vector<TRowPicture> held;
  bool without = false, unread = false;
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    // An unread row cannot be compared, so it makes the area Differs.
    if (!rec.Loaded) {
      unread = true;
      continue;
    }
    std::vector<TPictureInfo> pictures = RowPictures(rec);
    const int at = ShownPicture(pictures);
    // A negative index means the row has no picture to show.
    if (at < 0) without = true;
    else held.push_back({&rec, static_cast<std::size_t>(at), std::move(pictures[static_cast<std::size_t>(at)])});
  }
  // For example, three read rows, two with a picture and one without, give Differs. Rows that all
  // lack a picture give None.
  shown.state = unread || (without && !held.empty()) ? TState::Differs : TState::None;
  if (shown.state == TState::Differs || held.empty()) {
    panel_.Show(shown);
    return;
  }
  const TRowPicture& first = held.front();
  // Sizes are compared first, so that bytes are read only when every size matches and stays within
  // kMaxPictureFile.
  const bool sizesAlike = first.info.size <= static_cast<std::uint64_t>(kMaxPictureFile) &&
                          std::all_of(held.begin(), held.end(), [&](const TRowPicture& p) { return p.info.size == first.info.size; });
  Bytes firstBytes;
  bool alike = sizesAlike && RowPictureBytes(*first.rec, first.index, static_cast<std::size_t>(kMaxPictureFile), firstBytes);
  // The loop stops at the first read failure or byte mismatch.
  for (std::size_t i = 1; alike && i < held.size(); ++i) {
    Bytes bytes;
    alike = RowPictureBytes(*held[i].rec, held[i].index, static_cast<std::size_t>(kMaxPictureFile), bytes) &&
            bytes == firstBytes;
  }
  // A failed read also counts as differing.
  if (!alike) {
    shown.state = TState::Differs;
    panel_.Show(shown);
    return;
  }
  // The first row's picture stands for all rows; its type becomes -1 and its description is
  // dropped where the rows disagree.
  Describe(shown, *first.rec, first.index, first.info, texts_);
  for (const TRowPicture& p : held) {
    if (p.info.type != first.info.type) shown.type = -1;
    if (p.info.description != first.info.description) shown.description.reset();
  }
  panel_.Show(shown);
}

void TPictureCommands::Refuse(const QString& text) {
  context_.ShowStatus(text);
  context_.Note(text);
}

void TPictureCommands::Run(const std::string& label, const QString& caption, const TWork& work) {
  const std::vector<int> rows = context_.Selected();
  if (rows.empty()) return;
  const TBatchResult result = context_.RunBatch(label, rows, [&](const TBatchProgress& p) { return work(rows, p); });
  // An empty result writes no status or log line.
  if (result.empty()) return;
  // A row that needed no change is Done with "No change" and not counted.
  const auto changed = std::count_if(result.begin(), result.end(), [](const TRowOutcome& o) {
    // For example, 5 rows of which 3 changed give PictureDone filled with the caption, 3 and 5.
    return o.ok() && o.message != u"No change";
  });
  const QString line = texts_.PictureDone.arg(caption).arg(changed).arg(result.size());
  context_.ShowStatus(line);
  context_.Note(line);
}

void TPictureCommands::AddPicture(TNewPicture picture, const QString& caption) {
  // With the index reset, Fill shows the row's shown picture after the add.
  index_.reset();
  Run("Add Picture", caption, [&](const std::vector<int>& rows, const TBatchProgress& p) {
    TTagList& list = context_.List();
    // A single selected row that holds a front cover makes the new picture Other for every row.
    // Rows A (front) and B (none) both get kPictureOther.
    bool front = false;
    for (int r : rows)
      for (const TPictureInfo& info : RowPictures(list.Items(r))) front = front || info.type == kPictureFront;
    picture.type = front ? kPictureOther : kPictureFront;
    // settings_() is called here, so the batch uses the options current when it runs.
    return AddPictures(list, rows, picture, false, settings_(), context_.Log(), p);
  });
}

void TPictureCommands::AddImage(const TDroppedImage& image, const QString& caption) {
  // A refusal goes to the status line and the log, and nothing is added.
  if (!image.refused.isEmpty()) return Refuse(image.refused);
  TNewPicture picture;
  if (!image.files.empty()) {
    // The first file dropped; a file that is no image changes nothing.
    const std::string& file = image.files.front();
    // Only the first dropped file is read; the rest are ignored.
    if (!ReadImageFile(file, kPictureFront, WString(), picture))
      return Refuse(ToQ(PathFromNative(file)) + QStringLiteral(": ") + ToQ(LastErrorText()));
  } else if (!TakeImageBytes(image.data, kPictureFront, WString(), picture)) {
    return Refuse(texts_.PictureNotImage);
  }
  AddPicture(std::move(picture), caption);
}

void TPictureCommands::Add() {
  if (context_.Selected().empty() || !choose_) return;
  const QString path = choose_(false, ShownFolder());
  if (path.isEmpty()) return;
  // This builds a TDroppedImage that carries only the chosen file.
  AddImage({{NativeFromQ(path)}, {}, {}}, ButtonCaption(panel_, "btnPictureAdd"));
}

void TPictureCommands::Drop(const QMimeData& mime) {
  // A drop with no selected row is ignored.
  if (context_.Selected().empty()) return;
  AddImage(ImageOfMime(mime, texts_), ButtonCaption(panel_, "btnPictureAdd"));
}

void TPictureCommands::Paste() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  // Nothing happens without a selection or without clipboard data.
  if (context_.Selected().empty() || !mime) return;
  AddImage(ImageOfMime(*mime, texts_), ButtonCaption(panel_, "btnPicturePaste"));
}

void TPictureCommands::Replace() {
  // The command needs a picture shown, or differing pictures across rows.
  if (panel_.Shown().state != TState::Shown && panel_.Shown().state != TState::Differs) return;
  if (!choose_) return;
  const QString path = choose_(false, ShownFolder());
  if (path.isEmpty()) return;
  TNewPicture picture;
  // The file is read before the batch, so a bad file stops the command before any row is touched.
  if (!ReadImageFile(NativeFromQ(path), kPictureFront, WString(), picture))
    return Refuse(path + QStringLiteral(": ") + ToQ(LastErrorText()));
  // The target index is taken before the batch starts, while the selection is still the one that
  // was shown.
  const std::optional<std::size_t> at = At();
  Run("Replace Picture", ButtonCaption(panel_, "btnPictureReplace"),
      [&](const std::vector<int>& rows, const TBatchProgress& p) {
        return ReplacePictures(context_.List(), rows, at, picture, settings_(), context_.Log(), p);
      });
}

void TPictureCommands::Remove() {
  // Removal needs the same picture states as Replace.
  if (panel_.Shown().state != TState::Shown && panel_.Shown().state != TState::Differs) return;
  const std::optional<std::size_t> at = At();
  Run("Remove Picture", ButtonCaption(panel_, "btnPictureRemove"),
      [&](const std::vector<int>& rows, const TBatchProgress& p) {
        return RemovePictureAt(context_.List(), rows, at, settings_(), context_.Log(), p);
      });
}

void TPictureCommands::SetType(int type) {
  // Types outside the known range are ignored; the caption falls back to the number when the
  // language has no name for it.
  if (type < 0 || type >= kPictureTypeCount) return;
  const std::optional<std::size_t> at = At();
  const QString caption = static_cast<std::size_t>(type) < texts_.PictureTypes.size()
                              ? texts_.PictureTypes[static_cast<std::size_t>(type)]
                              : QString::number(type);
  Run("Picture Type", caption, [&](const std::vector<int>& rows, const TBatchProgress& p) {
    return SetPictureFields(context_.List(), rows, at, static_cast<std::uint8_t>(type), std::nullopt, settings_(),
                            context_.Log(), p);
  });
}

void TPictureCommands::SetDescription(const QString& text) {
  const std::optional<std::size_t> at = At();
  Run("Picture Description", texts_.PictureDescription, [&](const std::vector<int>& rows, const TBatchProgress& p) {
    return SetPictureFields(context_.List(), rows, at, std::nullopt, FromQ(text), settings_(), context_.Log(), p);
  });
}

void TPictureCommands::Save() {
  const std::vector<int> rows = context_.Selected();
  // Saving needs one picture shown, so several rows with differing pictures save nothing.
  if (rows.empty() || panel_.Shown().state != TState::Shown || !choose_) return;
  TTagRec& rec = context_.List().Items(rows.front());
  const std::vector<TPictureInfo> pictures = RowPictures(rec);
  const std::optional<std::size_t> at = At();
  // Without a single-row index, the first row's shown picture is saved; it matches every other
  // selected row's.
  const int index = at ? static_cast<int>(*at) : ShownPicture(pictures);
  if (index < 0 || static_cast<std::size_t>(index) >= pictures.size()) return;
  // The suggested name is the row's folder followed by "cover." and the extension for the
  // picture's type.
  const QString suggested = ToQ(rec.Folder) + QStringLiteral("cover.") +
                            QString::fromStdString(ExtensionOfMime(pictures[static_cast<std::size_t>(index)].mime));
  const QString path = choose_(true, suggested);
  if (path.isEmpty()) return;
  // A failed write is reported with its path and the platform's error text.
  if (!SavePictureFile(rec, static_cast<std::size_t>(index), NativeFromQ(path)))
    return Refuse(path + QStringLiteral(": ") + ToQ(LastErrorText()));
  context_.ShowStatus(path);
}

}  // namespace quenlar
