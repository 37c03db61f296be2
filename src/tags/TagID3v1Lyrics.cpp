#include "TagID3v1Lyrics.h"

#include <cstdio>
#include <cstring>

#include "ATLLib.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/SafeWrite.h"

namespace quenlar {

namespace {

constexpr std::string_view kBegin = "LYRICSBEGIN";
constexpr std::string_view kEnd = "LYRICS200";
constexpr std::int64_t kTailRead = kID3v1Size + kLyrics3FooterSize;

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string Digits(std::int64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
  return buf;
}

void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

bool ReadTrailerLayout(TStream& file, TTrailerLayout& layout) {
  layout = TTrailerLayout{};
  layout.fileSize = file.Size();
  if (layout.fileSize < 0) return false;
  Bytes tail;
  if (!ReadBytesBefore(file, layout.fileSize, kTailRead, tail)) return false;
  const std::int64_t tailStart = layout.fileSize - static_cast<std::int64_t>(tail.size());

  if (tail.size() >= kID3v1Size && std::memcmp(tail.data() + tail.size() - kID3v1Size, "TAG", 3) == 0) {
    layout.hasID3v1 = true;
    layout.id3v1.assign(tail.end() - kID3v1Size, tail.end());
  }
  const std::int64_t footerEnd = layout.fileSize - (layout.hasID3v1 ? kID3v1Size : 0);
  const std::int64_t footerStart = footerEnd - kLyrics3FooterSize;
  if (footerStart < tailStart) return true;
  auto footer = std::span<const std::uint8_t>(tail).subspan(static_cast<std::size_t>(footerStart - tailStart), kLyrics3FooterSize);
  if (AsText(footer.subspan(6)) != kEnd) return true;
  std::int32_t size = StrToIntDef(Trim(AsText(footer.first(6))), 0);
  // A size that points before the start of the file is junk, not a block.
  if (size < static_cast<std::int32_t>(kBegin.size()) || size > footerStart) return true;

  Bytes block;
  if (!ReadBytesBefore(file, footerStart, size, block)) return false;
  if (AsText(std::span<const std::uint8_t>(block).first(kBegin.size())) != kBegin) return true;
  block.insert(block.end(), footer.begin(), footer.end());
  layout.lyricsSize = size + kLyrics3FooterSize;
  layout.lyricsBlock = std::move(block);
  return true;
}

void TLyrics3Tag::ParseBlock(std::span<const std::uint8_t> block) {
  std::size_t pos = kBegin.size();
  while (pos + 8 <= block.size()) {
    std::string_view id = AsText(block.subspan(pos, 3));
    std::int32_t n = StrToIntDef(AsText(block.subspan(pos + 3, 5)), 0);
    pos += 8;
    if (n <= 0) continue;
    if (static_cast<std::size_t>(n) > block.size() - pos) return;
    std::string data(AsText(block.subspan(pos, static_cast<std::size_t>(n))));
    pos += static_cast<std::size_t>(n);

    std::uint8_t index;
    if (id == "IND") continue;
    if (id == "LYR") {
      index = tfLyrics;
      for (std::size_t at; (at = data.find("\r\n\n")) != std::string::npos;) data.erase(at + 2, 1);
    } else if (id == "INF") index = tfComment;
    else if (id == "AUT") index = tfComposer;
    else if (id == "EAL") index = tfAlbum;
    else if (id == "EAR") index = tfArtist;
    else if (id == "ETT") index = tfTitle;
    else if (id == "IMG") {
      SetField(tfImage, AnsiToWide(data));
      continue;
    } else {
      return;  // an unknown identifier ends the reading
    }
    SetField(index, AnsiToWide(Trim(data)));
  }
}

Bytes TLyrics3Tag::RenderBlock() {
  static constexpr std::uint8_t kAll[] = {tfLyrics, tfComposer, tfArtist, tfAlbum, tfComment, tfTitle, tfImage};
  bool any = false;
  for (std::uint8_t i : kAll) any = any || !GetField(i).empty();
  if (!any) return {};

  Bytes out;
  Append(out, kBegin);
  Append(out, GetField(tfLyrics).empty() ? "IND0000200" : "IND0000210");
  static constexpr std::pair<const char*, std::uint8_t> kOrder[] = {
      {"EAL", tfAlbum}, {"EAR", tfArtist}, {"ETT", tfTitle}, {"INF", tfComment},
      {"AUT", tfComposer}, {"LYR", tfLyrics}, {"IMG", tfImage}};
  for (auto [id, index] : kOrder) {
    std::string bytes = WideToAnsi(GetField(index));
    if (Trim(bytes).empty()) continue;
    // A field or block that would not fit its decimal size field is left
    // out rather than written with a size that lies.
    const std::int64_t fieldSize = static_cast<std::int64_t>(bytes.size());
    if (fieldSize > kLyrics3MaxFieldSize) continue;
    if (static_cast<std::int64_t>(out.size()) + 8 + fieldSize > kLyrics3MaxBlockSize) continue;
    Append(out, id);
    Append(out, Digits(fieldSize, 5));
    Append(out, bytes);
  }
  Append(out, Digits(static_cast<std::int64_t>(out.size()), 6));
  Append(out, kEnd);
  return out;
}

bool TLyrics3Tag::ReadFromFile(const std::string& fileName) {
  ResetData();
  auto file = OpenRead(fileName);
  if (!file) return false;
  TTrailerLayout layout;
  if (!ReadTrailerLayout(*file, layout)) return false;
  if (layout.lyricsSize > 0) {
    Exists = true;
    Size = static_cast<std::int32_t>(layout.lyricsSize);
    ParseBlock(std::span<const std::uint8_t>(layout.lyricsBlock).first(layout.lyricsBlock.size() - kLyrics3FooterSize));
  }
  return true;
}

bool TLyrics3Tag::SaveToFile(const std::string& fileName) {
  auto change = TFileChange::Open(fileName);
  if (!change) return false;
  TFileStream* file = &change->Stream();
  TTrailerLayout layout;
  if (!ReadTrailerLayout(*file, layout)) return false;
  Bytes tail = RenderBlock();
  const bool wrote = !tail.empty();
  tail.insert(tail.end(), layout.id3v1.begin(), layout.id3v1.end());
  if (!ReplaceFileTail(*file, layout.TrailerStart(), tail) || !change->Finish()) return false;
  Exists = wrote;
  return true;
}

bool TLyrics3Tag::RemoveFromFile(const std::string& fileName) {
  TTrailerLayout layout;
  {
    auto file = OpenRead(fileName);
    if (!file || !ReadTrailerLayout(*file, layout)) return false;
  }
  if (layout.lyricsSize == 0) return true;
  auto change = TFileChange::Open(fileName);
  if (!change) return false;
  TFileStream* file = &change->Stream();
  if (!ReadTrailerLayout(*file, layout)) return false;
  if (!ReplaceFileTail(*file, layout.TrailerStart(), layout.id3v1) || !change->Finish()) return false;
  Exists = false;
  return true;
}

std::unique_ptr<TLyrics3Tag> NewLyrics3Tag() {
  auto tag = std::unique_ptr<TLyrics3Tag>(new TLyrics3Tag());
  tag->ResetData();
  return tag;
}

}  // namespace quenlar
