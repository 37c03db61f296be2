#pragma once
// The window's texts that are no control's caption: the placeholder of a
// field whose rows differ, the question before unsaved values would be
// dropped, the count of unsaved files, the View menu and the picture tools. A language file
// gives them in its "Custom" section under the keys of the table; a key it
// lacks keeps the English text.
#include <QString>
#include <vector>

#include "platform/Types.h"

namespace quenlar {

class TMultiLang;

struct TWindowTexts {
  QString Differs;          // "<differs>"
  QString SaveChanges;      // "Save changes to %1 files?"
  QString SaveChangesTitle; // the question's window title
  QString Save, Discard, Cancel;
  QString Unsaved;          // "%1 unsaved" in the status bar
  QString View;             // the "&View" menu
  QString IncludeSubfolders;
  // The picture tools (the "Pictures" menu), their questions, the check's
  // table and findings, and the line that counts a tool's outcomes.
  QString PicturesMenu, EmbedImage, EmbedFolderCovers, ExtractCovers, ResizePictures, RemoveAllPictures,
      RemoveAllButFront, CheckPictures;
  QString ImageFiles, PictureTypeTitle, PictureTypeLabel, ExtractTitle, ExtractLabel, ResizeQuestion;
  QString CheckTitle, CheckNone, CheckFound, CheckFile, CheckPictureCount, CheckWhat, Close;
  QString PictureMissing, PictureOverKB, PicturePixels, PictureDuplicate, PictureOther, PictureOutcome;
  QString Count;            // "%1 files, %2 selected" in the status bar
  QString NotUtf8;          // a name's tooltip: "%1" the name, "%2" its bytes
  // The picture area of the Tag page and the picture columns.
  QString PictureNone;      // "No picture"
  QString PictureUnknown;   // bytes no image codec reads
  QString PictureTooLarge;  // a picture never decoded
  QString PictureOf;        // "%1 of %2"
  QString PictureDims;      // "%1 × %2 px"
  QString PictureKB, PictureMB;
  QString PictureDescription;  // the description box's placeholder
  QString PictureNotImage;  // a drop or paste that holds no image
  QString PictureLink;      // "%1" a web address dropped alone
  QString PictureDone;      // "%1" the command, "%2" files changed, "%3" of how many
  QString PictureOpenTitle, PictureSaveTitle, PictureFilter;
  QString PictureCount, PictureFrontSize, PictureBytes;  // list column headers
  std::vector<QString> PictureTypes;  // by type: "Front cover", ...

  // The English texts, then, with a language file in use, its own.
  void Load(const TMultiLang* language);
};

}  // namespace quenlar
