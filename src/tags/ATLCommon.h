#pragma once
// The tag object model: one object type per tag format behind a common base.
// Callers exchange numbered UTF-16 fields with a tag object and ask it to
// read, write or remove its block in a named file. Operations never throw;
// they report through their result and the platform's last error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FieldTable.h"
#include "platform/ChangeContext.h"
#include "Pictures.h"
#include "platform/Types.h"

namespace quenlar {

class TStream;
class TTagFile;
struct TFieldDef;

enum TTagField : std::uint8_t {
  tfTrack = 0,
  tfTitle = 1,
  tfArtist = 2,
  tfAlbum = 3,
  tfYear = 4,
  tfComment = 5,
  tfGenre = 6,
  tfComposer = 7,
  tfEncoder = 8,
  tfCopyright = 9,
  tfURL = 10,
  tfGroup = 11,
  tfLanguage = 12,
  tfLyrics = 13,
  tfOrigArtist = 14,
  tfImage = 15,
  tfVersion = 18,
};
inline constexpr int kFieldCount = 19;
// Fields 0..6 every tag kind holds; the field table's first rows.
inline constexpr std::uint8_t kCommonFieldCount = tfGenre + 1;

// Tag kinds as stored in the options ("Default TagVendor").
enum TTagKind : std::uint8_t { tkID3v1 = 1, tkID3v2 = 3, tkAPE = 4 };

class TTagObject {
 public:
  std::int32_t Encoding = 0;
  std::int32_t Version = 0;
  std::vector<WString> Fields;
  bool Exists = false;
  std::uint8_t GenreIndex = 0;
  std::int32_t Size = 0;
  // How a field of several values is stored where the format has no list of
  // its own (ID3v2.3): the values joined by this. For APE, empty keeps the
  // format's list (values separated by a zero byte).
  WString ListSeparator = u"; ";

  virtual ~TTagObject() = default;
  TTagObject(const TTagObject&) = delete;
  TTagObject& operator=(const TTagObject&) = delete;

  // The operations callers use. Each runs its kind's Do* operation inside
  // one guard, so that no kind has to keep the promise by hand: whatever it
  // throws ends there as a false result (or an empty text) with the last
  // error ENOMEM for a failed allocation, EIO with a text for anything else.
  // A SetField that failed so leaves the object short of what the caller
  // set: the next SaveToFile refuses with that error instead of writing it.
  WString GetField(std::uint8_t index) noexcept;
  void SetField(std::uint8_t index, const WString& value) noexcept;
  bool ReadFromFile(const std::string& fileName) noexcept;
  // A save or removal writes as `context` says (options, journal); the tag
  // object labels it. Without one, it takes AmbientChangeContext().
  bool SaveToFile(const std::string& fileName, const TChangeContext& context) noexcept;
  bool RemoveFromFile(const std::string& fileName, const TChangeContext& context) noexcept;
  bool SaveToFile(const std::string& fileName) noexcept;
  bool RemoveFromFile(const std::string& fileName) noexcept;
  // The read and the save of one command that reads and then sets, through
  // one open of the file (see TTagFile): the save writes through the
  // descriptor of the read, relying on its bytes.
  bool ReadFromFile(TTagFile& file) noexcept;
  bool SaveToFile(TTagFile& file) noexcept;
  // A field of the table (FieldTable) as the record shows it: several
  // values joined by kShownSeparator; empty when the kind has no place for
  // it. A set replaces every value; an empty text removes the field.
  WString GetText(const TFieldDef& field) noexcept;
  void SetText(const TFieldDef& field, const WString& value) noexcept;
  // Every frame or item, in the tag's order, and the change of one by its
  // key (see TTagItem; a table key names its field): no values removes it.
  // False with the last error for a key the kind cannot write as text.
  std::vector<TTagItem> Items() noexcept;
  bool SetItem(std::string_view key, const std::vector<WString>& values) noexcept;

  // The pictures, in the tag's order, beside the fields: a list that holds
  // no picture's bytes, and each one's bytes on demand, read (up to
  // `limit`) from `fileName`, the file the tag was read from, when the tag
  // left them there. Edits change the tag object only; a save writes them,
  // and writes every picture not edited back as it was read.
  std::vector<TPictureInfo> Pictures() noexcept;
  bool PictureBytes(std::size_t index, const std::string& fileName, std::size_t limit, Bytes& out) noexcept;
  // Adds a picture: bytes that are no image known here (SniffImage) are
  // refused with EINVAL; a second picture of type 1 or 2 with EEXIST; a
  // description taken already is made unique (" (2)"). A front cover goes
  // before the other pictures, any other after them.
  bool AddPicture(const TNewPicture& picture) noexcept;
  // New bytes (and MIME type) for picture `index`; its type and
  // description stay.
  bool ReplacePicture(std::size_t index, const TNewPicture& picture) noexcept;
  bool RemovePicture(std::size_t index) noexcept;
  bool SetPictureType(std::size_t index, std::uint8_t type) noexcept;
  bool SetPictureDescription(std::size_t index, const WString& description) noexcept;

  virtual void SetVersion(std::int32_t value);
  virtual void ResetData();
  // The kind's name as the change journal files it: "id3v1", "id3v2", "ape".
  virtual const char* KindName() const noexcept { return ""; }

 protected:
  TTagObject() = default;

  virtual WString DoGetField(std::uint8_t index);
  virtual void DoSetField(std::uint8_t index, const WString& value);
  // By default only the seven fields of every kind (slots 0..6).
  virtual WString DoGetText(const TFieldDef& field);
  virtual void DoSetText(const TFieldDef& field, const WString& value);
  virtual std::vector<TTagItem> DoItems();
  virtual bool DoSetItem(std::string_view key, const std::vector<WString>& values);
  // The context of the save or removal under way, labelled with it.
  const TChangeContext& ChangeContext() const { return context_; }
  virtual bool DoRead(const std::string& fileName) = 0;
  virtual bool DoSave(const std::string& fileName) = 0;
  virtual bool DoRemove(const std::string& fileName) = 0;
  virtual bool DoReadOpen(TTagFile& file) = 0;
  virtual bool DoSaveOpen(TTagFile& file) = 0;
  // By default the kind holds no pictures: none listed, every edit refused.
  // The checks common to all kinds are done before these are called: the
  // index is in range, the picture an image, the type and description
  // free, the MIME type filled in.
  virtual std::vector<TPictureInfo> DoPictures();
  virtual bool DoPictureBytes(std::size_t index, const std::string& fileName, std::size_t limit, Bytes& out);
  virtual bool DoAddPicture(const TNewPicture& picture);
  virtual bool DoReplacePicture(std::size_t index, const TNewPicture& picture);
  virtual bool DoRemovePicture(std::size_t index);
  virtual bool DoSetPictureFields(std::size_t index, std::uint8_t type, const WString& description);

 private:
  int failedSet_ = 0;  // the error of a SetField that threw, until the next read
  TChangeContext context_;
};

// 1 gives an ID3v1 tag, 3 an ID3v2 tag, 4 an APE tag; anything else nullptr.
std::unique_ptr<TTagObject> NewTagObject(std::uint8_t kind);

}  // namespace quenlar
