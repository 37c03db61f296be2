#pragma once
// The ID3v2 tag at the start of a file. It reads versions 2.2, 2.3 and 2.4
// into a list of raw frames, turns frames into field texts and back, and
// writes 2.3 or 2.4: over the old tag when the new one fits into an old one
// of a size a rewrite makes (4096 bytes, and up to a block more), otherwise
// through a temporary copy of the file that replaces it in one atomic rename.
#include <array>
#include <bitset>
#include <optional>

#include "ATLCommon.h"
#include "ID3v2Frames.h"
#include "ID3v2Text.h"
#include "platform/Stream.h"

namespace quenlar {

inline constexpr int kID3v2FieldIds = 15;  // field indexes 0..14 have a frame
// The first read of a file: the header and the body of a tag without
// pictures, in one call, and the look past it for another tag (a tag that
// a save padded to 4096 bytes included).
inline constexpr std::int64_t kID3v2FirstRead = 4096 + 10;
using TFrameIdTable = std::array<TFrameId, kID3v2FieldIds>;
extern const TFrameIdTable kFrameIds23;  // TRCK, TIT2, ... (2.3 and 2.4)
extern const TFrameIdTable kFrameIds22;  // TRK, TT2, ...

struct TFrameText;

// The length of the tag a save writes when its frames and header take
// `total` bytes and the old tag `oldSize` (0 for none): the old length when
// they fit in a tag of a size a rewrite makes (`inPlace`), else at least
// 4096 bytes and as many more as keep the audio's offset within a block of
// `block` bytes.
std::int64_t ID3v2TagSize(std::int64_t oldSize, std::int64_t total, std::int64_t block, bool& inPlace);

// Reads the first page of `file` into `bytes` and scans the tags at its
// start; each look at most `growWithin` bytes beyond the bytes read reads
// the file up to it into them. A file shorter than a header fails here as a
// short read. `looked`: the end of the furthest bytes the scan looked at.
bool ReadID3v2Head(TFileStream& file, std::int64_t growWithin, Bytes& bytes, TID3v2Tags& tags,
                   std::int64_t& fileSize, std::int64_t* looked = nullptr);

// Up to `limit` bytes of the picture a frame left in the file, read from
// `file`; false (ESTALE, with a text) when the file no longer holds it there.
bool ReadInFilePicture(TStream& file, const TID3v2Frame& frame, std::size_t limit, Bytes& out);

class TID3v2Tag final : public TTagObject {
 public:
  const char* KindName() const noexcept override { return "id3v2"; }
  std::uint8_t MajorVersion = 0;
  // Every frame read, in file order, frames sharing an identifier included.
  std::vector<TID3v2Frame> Frames;
  const TFrameIdTable* FrameIdTable = &kFrameIds23;

  ~TID3v2Tag() override;

  void SetVersion(std::int32_t value) override;
  void ResetData() override;

  // Fills the object from the bytes at the start of a file of `fileSize`
  // bytes (the tags and as much after them as `bytes` holds). The frames of
  // tags that follow the first one join its frames, but for those that
  // repeat one of it exactly.
  // Pictures above `inFileAbove` bytes are left in the file (see
  // TID3v2Frame::InFileAt): only a read from a file asks for that.
  void Parse(ByteSpan bytes, std::int64_t fileSize, std::size_t inFileAbove = SIZE_MAX);
  // The position in Frames of the frame that field `index` reads and that
  // SetField replaces, or -1. A field reads the first frame of its
  // identifier with text, and only the first value of a frame that holds
  // several; a comment (or lyrics) the first one without description that
  // has text, else the first one with text.
  int FieldFrame(std::uint8_t index) const;
  // The same for a field of the table (FieldTable).
  int FieldFrame(const TFieldDef& field) const { return FindTableFrame(field, nullptr); }
  // The tag a save writes over an old tag of `oldSize` bytes (0 for none)
  // on a file system of `block`-byte blocks: `inPlace` tells whether it
  // fits there. False with the last error when it cannot be built.
  // A tag holding pictures left in the file (TID3v2Frame::InFileAt) is
  // rendered by a save, which reads them back.
  bool Render(std::int64_t oldSize, bool& inPlace, Bytes& tag, std::int64_t block = kID3v2PaddedSize) const;

  friend std::unique_ptr<TID3v2Tag> NewID3v2Tag();

 protected:
  WString DoGetField(std::uint8_t index) override;
  void DoSetField(std::uint8_t index, const WString& value) override;
  // The fields beyond the seven, and every frame as a key/value item
  // (TagID3v2Fields.cpp).
  WString DoGetText(const TFieldDef& field) override;
  void DoSetText(const TFieldDef& field, const WString& value) override;
  std::vector<TTagItem> DoItems() override;
  bool DoSetItem(std::string_view key, const std::vector<WString>& values) override;
  bool DoRead(const std::string& fileName) override;
  bool DoSave(const std::string& fileName) override;
  bool DoRemove(const std::string& fileName) override;
  bool DoReadOpen(TTagFile& file) override;
  bool DoSaveOpen(TTagFile& file) override;
  // The pictures (TagID3v2Pictures.cpp): the APIC and PIC frames.
  std::vector<TPictureInfo> DoPictures() override;
  bool DoPictureBytes(std::size_t index, const std::string& fileName, std::size_t limit, Bytes& out) override;
  bool DoAddPicture(const TNewPicture& picture) override;
  bool DoReplacePicture(std::size_t index, const TNewPicture& picture) override;
  bool DoRemovePicture(std::size_t index) override;
  bool DoSetPictureFields(std::size_t index, std::uint8_t type, const WString& description) override;

 private:
  TID3v2Tag() = default;
  // Render, reading the pictures left in the file from `source`; `inFileAt`
  // gets where they lie after the tag is written (see PicturesMoved).
  bool RenderFrom(TStream* source, std::int64_t oldSize, bool& inPlace, Bytes& tag, std::int64_t block,
                  std::vector<std::int64_t>* inFileAt) const;
  // After a save: the pictures left in the file lie where RenderFrom said.
  void PicturesMoved(const std::vector<std::int64_t>& inFileAt);
  // The positions in Frames of the picture frames, in order.
  std::vector<std::size_t> PictureFrames() const;
  // Reads the tag at the head of `file`; with `open`, tells it the tag's
  // length for the save that follows.
  bool ReadHead(TFileStream& file, TTagFile* open);
  // A read for the list: the tags' bytes but those of the pictures a parse
  // leaves in the file. False when there are none such (nothing parsed).
  // `end`: how far the parse looks.
  bool ReadLeavingPictures(TFileStream& file, std::int64_t fileSize, std::int64_t end, const TID3v2Tags& tags,
                           const Bytes& first);
  int FindFieldFrame(std::uint8_t index, TFrameText* text) const;
  // The frame a table field reads (see FieldFrame), with its text.
  int FindTableFrame(const TFieldDef& field, TFrameText* text) const;
  // Removes the frames `drop` accepts and puts `frame` (when it has an
  // identifier) where the first of them was, else at the end.
  template <class Drop>
  void ReplaceFrames(Drop&& drop, std::optional<TID3v2Frame> frame);
  // A text frame of the values in the tag's encoding: in 2.4 a list, in
  // 2.3 joined by ListSeparator.
  TID3v2Frame MakeTextFrame(const TFrameId& id, TTextLayout layout, const std::string& language,
                            const WString& description, std::vector<WString> values) const;
  // True, with the reason as the last error, when what the read found may
  // not be written back: the tag is damaged or was not read whole.
  bool Refusal() const;
  // What inflating compressed frames for the fields may still take.
  mutable std::size_t inflateBudget_ = kMaxInflatedPerTag;
  // Fields set to a value the frame cannot hold (a URL is 8-bit text in
  // the legacy code page): a save refuses to lose it.
  std::bitset<kID3v2FieldIds> unstorable_;
  // Set when the reading stopped before the end of the frames, so that a
  // save would lose some: the error a save then reports.
  int incompleteError_ = 0;
  // Why the tag read is damaged (see TID3v2Tags and TID3v2Body): a save
  // refuses with it.
  WString damage_;
};

std::unique_ptr<TID3v2Tag> NewID3v2Tag();

}  // namespace quenlar
