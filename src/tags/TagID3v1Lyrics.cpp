#include "TagID3v1Lyrics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "TagFile.h"
#include "TagText.h"
#include "TailChange.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Numbers.h"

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
  // The ID3v1 tag and a Lyrics3 footer, or all of a shorter file.
  std::array<std::uint8_t, kTailRead> tailBytes;
  const std::int64_t tailStart = std::max<std::int64_t>(0, layout.fileSize - kTailRead);
  const auto tail = std::span<const std::uint8_t>(tailBytes).first(static_cast<std::size_t>(layout.fileSize - tailStart));
  if (!tail.empty() && (file.Seek(tailStart, SeekOrigin::Begin) < 0 ||
                        !file.ReadExact(tailBytes.data(), static_cast<std::int64_t>(tail.size()))))
    return false;

  if (tail.size() >= kID3v1Size && std::memcmp(tail.data() + tail.size() - kID3v1Size, "TAG", 3) == 0) {
    layout.hasID3v1 = true;
    layout.id3v1.assign(tail.end() - kID3v1Size, tail.end());
  }
  const std::int64_t footerEnd = layout.fileSize - (layout.hasID3v1 ? kID3v1Size : 0);
  const std::int64_t footerStart = footerEnd - kLyrics3FooterSize;
  if (footerStart < tailStart) return true;
  auto footer = tail.subspan(static_cast<std::size_t>(footerStart - tailStart), kLyrics3FooterSize);
  if (AsText(footer.subspan(6)) != kEnd) return true;
  std::int32_t size = StrToIntDef(Trim(AsText(footer.first(6))), 0);
  // A size that points before the start of the file is junk, not a block.
  if (size < static_cast<std::int32_t>(kBegin.size()) || size > footerStart) return true;

  Bytes block;
  block.reserve(static_cast<std::size_t>(size) + kLyrics3FooterSize);  // the footer joins it below
  if (!ReadBytesBefore(file, footerStart, size, block)) return false;
  if (AsText(std::span<const std::uint8_t>(block).first(kBegin.size())) != kBegin) return true;
  block.insert(block.end(), footer.begin(), footer.end());
  layout.lyricsSize = size + kLyrics3FooterSize;
  layout.lyricsBlock = std::move(block);
  return true;
}

namespace {

// The fields Quenlar edits, in the order a new block lists them.
constexpr std::pair<std::string_view, std::uint8_t> kEdited[] = {
    {"EAL", tfAlbum}, {"EAR", tfArtist}, {"ETT", tfTitle}, {"INF", tfComment},
    {"AUT", tfComposer}, {"LYR", tfLyrics}, {"IMG", tfImage}};

int EditedIndex(std::string_view id) {
  for (auto [name, index] : kEdited)
    if (name == id) return index;
  return -1;
}

constexpr std::size_t kFieldHeader = 8;  // identifier and 5 decimal digits

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void TLyrics3Tag::ResetData() {
  TTagObject::ResetData();
  read_.clear();
  fields_.clear();
  opaque_.clear();
  readFields_.clear();
}

void TLyrics3Tag::ParseBlock(std::span<const std::uint8_t> block) {
  if (block.size() < kBegin.size() + kLyrics3FooterSize) return;
  read_.assign(block.begin(), block.end());
  const std::string_view body = AsText(block.first(block.size() - kLyrics3FooterSize));
  // A field is an identifier, its size in five decimal digits and that many
  // bytes. Where that does not hold (a size that is no number, a field that
  // runs past the block, a few bytes too few for a field), no reader can
  // tell what follows: from there on the block is opaque bytes, read as no
  // field and written back unchanged by every save. Fields with identifiers
  // we do not know are walked past and kept, as other programs' fields.
  std::size_t pos = kBegin.size();
  while (body.size() - pos >= kFieldHeader && AllDigits(body.substr(pos + 3, 5))) {
    const std::size_t n = static_cast<std::size_t>(std::stoul(std::string(body.substr(pos + 3, 5))));
    if (n > body.size() - pos - kFieldHeader) break;
    fields_.emplace_back(body.substr(pos, kFieldHeader + n));
    pos += kFieldHeader + n;
  }
  opaque_.assign(body.substr(pos));

  for (const std::string& field : fields_) {
    const int index = EditedIndex(std::string_view(field).substr(0, 3));
    std::string data = field.substr(kFieldHeader);
    if (index < 0 || data.empty()) continue;
    if (index == tfImage) {
      SetField(tfImage, AnsiToWide(data));
      continue;
    }
    if (index == tfLyrics)
      for (std::size_t at; (at = data.find("\r\n\n")) != std::string::npos;) data.erase(at + 2, 1);
    SetField(static_cast<std::uint8_t>(index), AnsiToWide(Trim(data)));
  }
  readFields_ = Fields;
}

bool TLyrics3Tag::RenderBlock(Bytes& out) {
  out.clear();
  const bool wasRead = !read_.empty();
  auto changed = [&](std::uint8_t index) { return !wasRead || GetField(index) != readFields_[index]; };
  bool anyChange = false;
  for (auto [id, index] : kEdited) {
    if (!changed(index)) continue;
    anyChange = true;
    if (!FitsLegacyCodePage(GetField(index))) return FailUnstorable(index);
  }
  if (!anyChange) {
    out = read_;
    return true;
  }
  if (!wasRead) {
    bool any = false;
    for (auto [id, index] : kEdited) any = any || !GetField(index).empty();
    if (!any) return true;
  }

  // The block in pieces: kept fields as they are, edited ones new. New
  // pieces that would not fit the decimal size fields are left out rather
  // than written with a size that lies; kept ones always fit, as they did.
  struct Piece {
    std::string bytes;
    bool isNew;
  };
  std::vector<Piece> pieces;
  auto fieldOf = [&](std::string_view id, std::uint8_t index) -> std::optional<std::string> {
    std::string bytes = WideToAnsi(GetField(index));
    if (Trim(bytes).empty()) return std::nullopt;
    return std::string(id) + Digits(static_cast<std::int64_t>(bytes.size()), 5) + bytes;
  };
  const bool hasLyrics = !GetField(tfLyrics).empty();
  bool placed[kFieldCount] = {};
  bool anyField = false;
  if (!wasRead) pieces.push_back({hasLyrics ? "IND0000210" : "IND0000200", false});
  for (const std::string& field : fields_) {
    const std::string_view id = std::string_view(field).substr(0, 3);
    const int index = EditedIndex(id);
    if (index >= 0 && changed(static_cast<std::uint8_t>(index))) {
      // The edited value takes the place of the field's first copy.
      if (placed[index]) continue;
      placed[index] = true;
      if (auto bytes = fieldOf(id, static_cast<std::uint8_t>(index))) pieces.push_back({std::move(*bytes), true});
      continue;
    }
    std::string kept = field;
    // Its first flag tells whether lyrics are present; the others stay.
    if (id == "IND" && kept.size() > kFieldHeader && changed(tfLyrics)) kept[kFieldHeader] = hasLyrics ? '1' : '0';
    anyField = anyField || id != "IND";
    pieces.push_back({std::move(kept), false});
  }
  for (auto [id, index] : kEdited)
    if (!placed[index] && changed(index))
      if (auto bytes = fieldOf(id, index)) pieces.push_back({std::move(*bytes), true});

  std::int64_t size = static_cast<std::int64_t>(kBegin.size() + opaque_.size());
  for (const Piece& p : pieces)
    if (!p.isNew) size += static_cast<std::int64_t>(p.bytes.size());
  Append(out, kBegin);
  for (const Piece& p : pieces) {
    if (p.isNew) {
      const auto n = static_cast<std::int64_t>(p.bytes.size());
      if (n - static_cast<std::int64_t>(kFieldHeader) > kLyrics3MaxFieldSize || size + n > kLyrics3MaxBlockSize) continue;
      size += n;
      anyField = true;
    }
    Append(out, p.bytes);
  }
  // A block read with fields that are all gone now, the IND field aside,
  // goes; a new block is written even then, as it always was.
  if (wasRead && !anyField && opaque_.empty()) {
    out.clear();
    return true;
  }
  Append(out, opaque_);
  Append(out, Digits(static_cast<std::int64_t>(out.size()), 6));
  Append(out, kEnd);
  return true;
}

bool TLyrics3Tag::ReadFromStream(TStream& file) {
  ResetData();
  TTrailerLayout layout;
  if (!ReadTrailerLayout(file, layout)) return false;
  if (layout.lyricsSize > 0) {
    Exists = true;
    Size = static_cast<std::int32_t>(layout.lyricsSize);
    ParseBlock(layout.lyricsBlock);
  }
  return true;
}

bool TLyrics3Tag::DoRead(const std::string& fileName) {
  ResetData();
  return ReadFileTail(fileName, [this](TStream& file) { return ReadFromStream(file); });
}

bool TLyrics3Tag::DoReadOpen(TTagFile& file) {
  ResetData();
  TTailWindow* tail = file.Tail();
  return tail && ReadFromStream(*tail);
}

bool TLyrics3Tag::DoSave(const std::string& fileName) {
  return SaveWith([&](const TTailPlan& plan) { return ChangeFileTail(fileName, ChangeContext(), plan); });
}

bool TLyrics3Tag::DoSaveOpen(TTagFile& file) {
  return SaveWith([&](const TTailPlan& plan) { return ChangeFileTail(file, plan); });
}

bool TLyrics3Tag::SaveWith(const std::function<bool(const TTailPlan&)>& change) {
  bool wrote = false;
  const bool saved = change([&](TStream& file, TTailEdit& edit) {
    TTrailerLayout layout;
    if (!ReadTrailerLayout(file, layout) || !RenderBlock(edit.tail)) return false;
    wrote = !edit.tail.empty();
    edit.tail.insert(edit.tail.end(), layout.id3v1.begin(), layout.id3v1.end());
    edit.cutAt = layout.TrailerStart();
    return true;
  });
  if (!saved) return false;
  Exists = wrote;
  return true;
}

bool TLyrics3Tag::DoRemove(const std::string& fileName) {
  const bool removed = ChangeFileTail(fileName, ChangeContext(), [](TStream& file, TTailEdit& edit) {
    TTrailerLayout layout;
    if (!ReadTrailerLayout(file, layout)) return false;
    if (layout.lyricsSize == 0) return true;
    edit.cutAt = layout.TrailerStart();
    edit.tail = layout.id3v1;
    return true;
  }, TTailProbe::ReadFirst);
  if (!removed) return false;
  Exists = false;
  return true;
}

std::unique_ptr<TLyrics3Tag> NewLyrics3Tag() {
  auto tag = std::unique_ptr<TLyrics3Tag>(new TLyrics3Tag());
  tag->ResetData();
  return tag;
}

}  // namespace quenlar
