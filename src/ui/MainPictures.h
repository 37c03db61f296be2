#pragma once
// The window's picture commands: the Tag page's picture area showing the
// selected rows' picture, and the changes made there (add, replace,
// remove, type, description, an image dropped or pasted), each a batch over
// every selected row like the window's other changes: journaled, undoable,
// with progress and Escape.
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "records/Batch.h"

class QMimeData;

namespace quenlar {

class TMainContext;
class TPicturePanel;
struct TNewPicture;
struct TTagRec;
struct TTagSettings;
struct TWindowTexts;

// What an image dropped or pasted is: the image files named, or image
// data as it came (the bytes of its own format when the source gave them),
// or a refusal in words (a web address alone, nothing that is an image).
struct TDroppedImage {
  std::vector<std::string> files;
  Bytes data;
  QString refused;
};
TDroppedImage ImageOfMime(const QMimeData& mime, const TWindowTexts& texts);

class TPictureCommands {
 public:
  TPictureCommands(TMainContext& context, TPicturePanel& panel, const TWindowTexts& texts,
                   std::function<TTagSettings()> settings);

  // The selection changed: the area shows the rows' shown picture.
  void ShowSelected();
  // The rows shown changed (read, saved, undone): shown again, at the same
  // picture while it is there.
  void Refresh();
  void RowsRead(const std::vector<int>& rows);
  // The window's texts changed (a language chosen).
  void TextsChanged();

  void Step(int delta);
  void Add();
  void Replace();
  void Remove();
  void Save();
  void SetType(int type);
  void SetDescription(const QString& text);
  void Drop(const QMimeData& mime);
  void Paste();

  // The file dialogs: an image to open (from the row's folder,
  // `suggested`), or the name to save one as (`suggested`: "cover.<ext>"
  // in the row's folder); an empty text when cancelled. The save dialog
  // asks before it names a file that is there.
  using TChooseFile = std::function<QString(bool save, const QString& suggested)>;
  void SetFileChooser(TChooseFile choose) { choose_ = std::move(choose); }

 private:
  void Fill();
  // The picture the area is about: the one stepped to in a single row;
  // each row's shown picture for several.
  std::optional<std::size_t> At() const;
  // Adds `picture` to every selected row: as the front cover when none of
  // them holds one, else beside what they hold.
  void AddPicture(TNewPicture picture, const QString& caption);
  void AddImage(const TDroppedImage& image, const QString& caption);
  // Runs a picture batch over the selected rows and logs its outcome.
  using TWork = std::function<TBatchResult(const std::vector<int>& rows, const TBatchProgress& progress)>;
  void Run(const std::string& label, const QString& caption, const TWork& work);
  void Refuse(const QString& text);
  // The folder of the first selected row, where the file dialogs open.
  QString ShownFolder() const;

  TMainContext& context_;
  TPicturePanel& panel_;
  const TWindowTexts& texts_;
  std::function<TTagSettings()> settings_;
  TChooseFile choose_;
  // The record shown alone, and the picture of it stepped to.
  const TTagRec* shownRec_ = nullptr;
  std::optional<std::size_t> index_;
};

}  // namespace quenlar
