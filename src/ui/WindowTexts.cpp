#include "WindowTexts.h"

#include "settings/MultiLang.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {
struct TTextEntry {
  const char16_t* key;
  const char16_t* english;
  QString TWindowTexts::*text;
};
constexpr TTextEntry kTexts[] = {
    {u"Differs", u"<differs>", &TWindowTexts::Differs},
    {u"SaveChanges", u"Save changes to %1 files?", &TWindowTexts::SaveChanges},
    {u"SaveChangesTitle", u"Unsaved changes", &TWindowTexts::SaveChangesTitle},
    {u"SaveButton", u"&Save", &TWindowTexts::Save},
    {u"DiscardButton", u"&Discard", &TWindowTexts::Discard},
    {u"CancelButton", u"Cancel", &TWindowTexts::Cancel},
    {u"Unsaved", u"%1 unsaved", &TWindowTexts::Unsaved},
    {u"View", u"&View", &TWindowTexts::View},
    {u"IncludeSubfolders", u"Include subfolders", &TWindowTexts::IncludeSubfolders},
    {u"PicturesMenu", u"&Pictures", &TWindowTexts::PicturesMenu},
    {u"EmbedImage", u"Embed image file...", &TWindowTexts::EmbedImage},
    {u"EmbedFolderCovers", u"Embed folder cover files", &TWindowTexts::EmbedFolderCovers},
    {u"ExtractCovers", u"Extract covers...", &TWindowTexts::ExtractCovers},
    {u"ResizePictures", u"Resize and recompress...", &TWindowTexts::ResizePictures},
    {u"RemoveAllPictures", u"Remove all pictures", &TWindowTexts::RemoveAllPictures},
    {u"RemoveAllButFront", u"Remove all but the front cover", &TWindowTexts::RemoveAllButFront},
    {u"CheckPictures", u"Check pictures...", &TWindowTexts::CheckPictures},
    {u"ImageFiles", u"Images (*.jpg *.jpeg *.png *.gif *.bmp *.webp)", &TWindowTexts::ImageFiles},
    {u"PictureTypeTitle", u"Picture type", &TWindowTexts::PictureTypeTitle},
    {u"PictureTypeLabel", u"Embed the image as:", &TWindowTexts::PictureTypeLabel},
    {u"ExtractTitle", u"Extract covers", &TWindowTexts::ExtractTitle},
    {u"ExtractLabel", u"File name in each album's folder (a pattern; <ext> is the picture's extension):",
     &TWindowTexts::ExtractLabel},
    {u"ResizeQuestion", u"Make each picture larger than %1 pixels a JPEG of quality %2 that fits %1 pixels?",
     &TWindowTexts::ResizeQuestion},
    {u"CheckTitle", u"Check pictures", &TWindowTexts::CheckTitle},
    {u"CheckNone", u"No picture problem in %1 files", &TWindowTexts::CheckNone},
    {u"CheckFound", u"%1 of %2 files have a picture problem; they are selected", &TWindowTexts::CheckFound},
    {u"CheckFile", u"File", &TWindowTexts::CheckFile},
    {u"CheckPictureCount", u"Pictures", &TWindowTexts::CheckPictureCount},
    {u"CheckWhat", u"Found", &TWindowTexts::CheckWhat},
    {u"CloseButton", u"Close", &TWindowTexts::Close},
    {u"PictureMissing", u"no picture", &TWindowTexts::PictureMissing},
    {u"PictureBytes", u"%1 KB, over %2 KB", &TWindowTexts::PictureBytes},
    {u"PicturePixels", u"%1 pixels, over %2", &TWindowTexts::PicturePixels},
    {u"PictureDuplicate", u"the same picture twice (%1)", &TWindowTexts::PictureDuplicate},
    {u"PictureOther", u"type Other (%1)", &TWindowTexts::PictureOther},
    {u"PictureOutcome", u"%1: %2 of %3 files done, %4 kept as they were, %5 failed", &TWindowTexts::PictureOutcome},
    {u"FileCount", u"%1 files, %2 selected", &TWindowTexts::Count},
    {u"NotUtf8", u"%1 (the name is not UTF-8: %2)", &TWindowTexts::NotUtf8},
};
}  // namespace

void TWindowTexts::Load(const TMultiLang* language) {
  for (const TTextEntry& e : kTexts) {
    WString text = language && language->IsOpen() ? language->CustomText(e.key) : WString();
    this->*e.text = ToQ(text.empty() ? WString(e.english) : text);
  }
}

}  // namespace quenlar
