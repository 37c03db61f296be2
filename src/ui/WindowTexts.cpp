/*
 * Fills every text of TWindowTexts from a language file's custom texts, falling back to the
 * built-in English text for each one. A table pairs each key with its English text and the member
 * it sets, so Load walks it in one loop. Adding a text takes a member in the struct and a row
 * here. The picture type names come from numbered keys instead, one per type below
 * kPictureTypeCount.
 */
#include "WindowTexts.h"

#include "platform/CodePage.h"
#include "records/Pictures.h"
#include "settings/MultiLang.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {
// One row: the key looked up in the language file, the English default, and the member of
// TWindowTexts that receives the result.
struct TTextEntry {
  const char16_t* key;
  const char16_t* english;
  // A pointer to member lets one loop assign any field; `this->*text` picks that field on the
  // object being loaded.
  QString TWindowTexts::*text;
};
// Keys need not match member names: "SaveButton" fills Save, and "FileCount" fills Count.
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
    {u"PictureOverKB", u"%1 KB, over %2 KB", &TWindowTexts::PictureOverKB},
    {u"PicturePixels", u"%1 pixels, over %2", &TWindowTexts::PicturePixels},
    {u"PictureDuplicate", u"the same picture twice (%1)", &TWindowTexts::PictureDuplicate},
    {u"PictureOther", u"type Other (%1)", &TWindowTexts::PictureOther},
    {u"PictureOutcome", u"%1: %2 of %3 files done, %4 kept as they were, %5 failed", &TWindowTexts::PictureOutcome},
    {u"FileCount", u"%1 files, %2 selected", &TWindowTexts::Count},
    {u"NotUtf8", u"%1 (the name is not UTF-8: %2)", &TWindowTexts::NotUtf8},
    {u"PictureNone", u"No picture", &TWindowTexts::PictureNone},
    {u"PictureUnknown", u"unknown image", &TWindowTexts::PictureUnknown},
    {u"PictureTooLarge", u"too large to show", &TWindowTexts::PictureTooLarge},
    {u"PictureOf", u"%1 of %2", &TWindowTexts::PictureOf},
    {u"PictureDims", u"%1 \u00D7 %2 px", &TWindowTexts::PictureDims},
    {u"PictureKB", u"%1 KB", &TWindowTexts::PictureKB},
    {u"PictureMB", u"%1 MB", &TWindowTexts::PictureMB},
    {u"PictureDescription", u"Description", &TWindowTexts::PictureDescription},
    {u"PictureNotImage", u"Not an image (JPEG, PNG, GIF, BMP or WebP): nothing was changed",
     &TWindowTexts::PictureNotImage},
    {u"PictureLink", u"%1 is a web address: pictures are not fetched from the network; drop the image itself or save it "
                     u"first: nothing was changed",
     &TWindowTexts::PictureLink},
    {u"PictureDone", u"%1: %2 of %3 files changed", &TWindowTexts::PictureDone},
    {u"PictureOpenTitle", u"Choose an image", &TWindowTexts::PictureOpenTitle},
    {u"PictureSaveTitle", u"Save the picture as", &TWindowTexts::PictureSaveTitle},
    {u"PictureFilter", u"Images (*.jpg *.jpeg *.png *.gif *.bmp *.webp);;All files (*)", &TWindowTexts::PictureFilter},
    {u"PictureCount", u"Pictures", &TWindowTexts::PictureCount},
    {u"PictureFrontSize", u"Cover Size", &TWindowTexts::PictureFrontSize},
    {u"PictureBytes", u"Picture Bytes", &TWindowTexts::PictureBytes},
};
}  // namespace

void TWindowTexts::Load(const TMultiLang* language) {
  for (const TTextEntry& e : kTexts) {
    // Without a language, or with one that is not open, the text stays empty. A key whose value is
    // empty also falls back to English.
    WString text = language && language->IsOpen() ? language->CustomText(e.key) : WString();
    this->*e.text = ToQ(text.empty() ? WString(e.english) : text);
  }
  // "PictureType3=Front cover": the picture types' own English names.
  PictureTypes.clear();
  for (int type = 0; type < kPictureTypeCount; ++type) {
    // For type 3 the key is "PictureType3": std::to_string gives the digits, which are then
    // widened to UTF-16.
    const WString key = u"PictureType" + Utf8ToWide(std::to_string(type));
    WString text = language && language->IsOpen() ? language->CustomText(key) : WString();
    // The fallback is PictureTypeName's UTF-8 name. The vector's index equals the type number, so
    // it ends with kPictureTypeCount entries.
    PictureTypes.push_back(text.empty() ? QString::fromUtf8(PictureTypeName(static_cast<std::uint8_t>(type))) : ToQ(text));
  }
}

}  // namespace quenlar
