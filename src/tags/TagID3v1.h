#pragma once
// The 128-byte ID3v1 tag (versions 1.0 and 1.1) at the very end of a file,
// with the Lyrics3 v2 block before it, and the genre table that ID3v2 uses.
// At the end of a file the blocks lie as: audio, APE tag, Lyrics3 block,
// ID3v1 tag; every writer keeps that order.
#include <array>

#include "TagID3v1Lyrics.h"

namespace quenlar {

inline constexpr int kGenreCount = 148;
extern const std::array<const char*, kGenreCount> kGenreNames;
// The index of a genre name, comparing ASCII letters without case; 255 when
// no name matches.
std::uint8_t GenreIndexOf(std::string_view ansiName);

class TID3v1Tag final : public TTagObject {
 public:
  const char* KindName() const noexcept override { return "id3v1"; }
  std::unique_ptr<TLyrics3Tag> Lyrics;
  std::uint8_t MinorVersion = 0;

  void ResetData() override;

  // Reads both tags from an open stream (one read of the file's last 143
  // bytes, one of the Lyrics3 block when there is one).
  bool ReadFromStream(TStream& file);
  // The 128 bytes that a save writes for the current fields.
  std::array<std::uint8_t, kID3v1Size> Render();
  void Parse(std::span<const std::uint8_t, kID3v1Size> tag);

  friend std::unique_ptr<TID3v1Tag> NewID3v1Tag();

 protected:
  WString DoGetField(std::uint8_t index) override;
  void DoSetField(std::uint8_t index, const WString& value) override;
  bool DoRead(const std::string& fileName) override;
  bool DoSave(const std::string& fileName) override;
  bool DoRemove(const std::string& fileName) override;
  bool DoReadOpen(TTagFile& file) override;
  bool DoSaveOpen(TTagFile& file) override;

 private:
  TID3v1Tag() = default;
  // The save, with `change` running the plan for the end of the file.
  bool SaveWith(const std::function<bool(const TTailPlan&)>& change);
};

std::unique_ptr<TID3v1Tag> NewID3v1Tag();

// The bytes the Lyrics3 block and the ID3v1 tag take at the end of a file;
// 0 when the file cannot be read.
std::int32_t TrailerSize(const std::string& fileName);
std::int32_t TrailerSize(TStream& file);

}  // namespace quenlar
