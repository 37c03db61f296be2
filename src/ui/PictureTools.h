#pragma once
// The window's picture tools, the "Pictures" menu: embed an image file or
// each folder's cover file, extract the covers, resize and recompress,
// remove pictures, and check them. Each tool works on the target rows (the
// selected ones, every row when none is); each change is one batch of the
// change journal, with progress and Escape, undone as one.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "records/PictureCheck.h"

class QMenu;
class QAction;
class QWidget;

namespace quenlar {

class TMainContext;
class TOptions;
class TTagCommands;
struct TWindowTexts;

class TPictureTools {
 public:
  // The tag commands give the save settings of every change.
  TPictureTools(TMainContext& context, const TOptions& options, const TTagCommands& tags, const TWindowTexts& texts);

  // The menu with the tools' actions, a child of `parent`.
  QMenu* BuildMenu(QWidget* parent);
  // The menu's captions in the window's language (after TWindowTexts::Load).
  void ApplyTexts();

  void EmbedImage();
  void EmbedFolderCovers();
  void ExtractCovers();
  void Resize();
  void RemoveAll();
  void RemoveAllButFront();
  void Check();

  // What the tools ask the user; the window asks through dialogs, a test
  // answers itself. Each returns false when the user cancelled.
  struct TAsk {
    std::function<bool(QString& imagePath, std::uint8_t& type)> image;
    std::function<bool(QString& pattern)> pattern;
    std::function<bool(const QString& question)> confirm;
    // Shows the check's findings (the rows are selected already).
    std::function<void(const std::vector<TPictureFinding>& findings, int checked)> findings;
  };
  void SetAsk(TAsk ask) { ask_ = std::move(ask); }
  // A finding in words, for the check's table and the log.
  QString Describe(const TPictureFinding& finding) const;

 private:
  std::vector<int> Rows() const;
  // Runs a change over the target rows as one batch named `label`, then
  // logs each row kept or failed and a count.
  void RunChange(const char* label, const QString& caption,
                 const std::function<TBatchResult(const std::vector<int>&, const TBatchProgress&)>& work);
  void Summarize(const QString& caption, const TBatchResult& result, const std::vector<int>& rows);
  void DefaultAsk();

  TMainContext& context_;
  const TOptions& options_;
  const TTagCommands& tags_;
  TAsk ask_;
  const TWindowTexts& texts_;
  QMenu* menu_ = nullptr;
  QAction *actEmbedImage_ = nullptr, *actEmbedFolderCovers_ = nullptr, *actExtractCovers_ = nullptr,
          *actResizePictures_ = nullptr, *actRemovePictures_ = nullptr, *actRemoveButFront_ = nullptr,
          *actCheckPictures_ = nullptr;
};

}  // namespace quenlar
