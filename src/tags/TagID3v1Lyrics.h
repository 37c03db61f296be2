#pragma once
// The Lyrics3 v2 block that sits directly before the ID3v1 tag (or at the
// very end of a file without one). It lives only inside a TID3v1Tag, which
// reads, saves and removes it together with the ID3v1 tag.
#include <span>

#include "ATLCommon.h"
#include "TailChange.h"

namespace quenlar {

// Sizes that fit the block's decimal size fields.
inline constexpr std::int64_t kLyrics3MaxFieldSize = 99999;
inline constexpr std::int64_t kLyrics3MaxBlockSize = 999999;
inline constexpr int kLyrics3FooterSize = 15;
inline constexpr int kID3v1Size = 128;

// Where the trailer at the end of a file lies, found from one read of its
// last 143 bytes plus, when a block is announced, a read of the block.
struct TTrailerLayout {
  std::int64_t fileSize = 0;
  bool hasID3v1 = false;
  std::int64_t lyricsSize = 0;  // whole block, footer included; 0 when none
  Bytes id3v1;                  // the 128 tag bytes when present
  Bytes lyricsBlock;            // the block's bytes when present
  std::int64_t TrailerSize() const { return lyricsSize + (hasID3v1 ? kID3v1Size : 0); }
  std::int64_t TrailerStart() const { return fileSize - TrailerSize(); }
};
bool ReadTrailerLayout(TStream& file, TTrailerLayout& layout);

class TLyrics3Tag final : public TTagObject {
 public:
  const char* KindName() const noexcept override { return "id3v1"; }
  void ResetData() override;

  // Fills the fields from a found block (start marker to the end of its
  // footer) and keeps the block's bytes for the next save.
  void ParseBlock(std::span<const std::uint8_t> block);
  // The block to write for the current fields, empty when there is none.
  // A block that was read goes back as it was when none of its fields was
  // changed; otherwise only the changed fields are new and every other
  // field stays byte for byte. False (last error EILSEQ with its text) when
  // a changed field cannot be stored in the legacy code page.
  bool RenderBlock(Bytes& out);

  friend std::unique_ptr<TLyrics3Tag> NewLyrics3Tag();

 protected:
  bool DoRead(const std::string& fileName) override;
  bool DoSave(const std::string& fileName) override;
  bool DoRemove(const std::string& fileName) override;
  bool DoReadOpen(TTagFile& file) override;
  bool DoSaveOpen(TTagFile& file) override;

 private:
  TLyrics3Tag() = default;
  // The block before the trailer's end, as a read by name or through an
  // open file finds it.
  bool ReadFromStream(TStream& file);
  // The save, with `change` running the plan for the end of the file.
  bool SaveWith(const std::function<bool(const TTailPlan&)>& change);
  Bytes read_;                       // the block as read, footer included
  std::vector<std::string> fields_;  // its fields in order, each whole
  std::string opaque_;               // what follows the last field that could be walked
  std::vector<WString> readFields_;  // Fields as the read left them
};

std::unique_ptr<TLyrics3Tag> NewLyrics3Tag();

}  // namespace quenlar
