#include "TagID3v2.h"

#include <algorithm>
#include <cerrno>

#include "ATLLib.h"
#include "ID3v2Text.h"
#include "TagID3v1.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/FileNames.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"

namespace quenlar {

const TFrameIdTable kFrameIds23 = {
    MakeFrameId("TRCK"), MakeFrameId("TIT2"), MakeFrameId("TPE1"), MakeFrameId("TALB"), MakeFrameId("TYER"),
    MakeFrameId("COMM"), MakeFrameId("TCON"), MakeFrameId("TCOM"), MakeFrameId("TENC"), MakeFrameId("TCOP"),
    MakeFrameId("WXXX"), MakeFrameId("TIT1"), MakeFrameId("TLAN"), MakeFrameId("USLT"), MakeFrameId("TOPE"),
};
const TFrameIdTable kFrameIds22 = {
    MakeFrameId("TRK"), MakeFrameId("TT2"), MakeFrameId("TP1"), MakeFrameId("TAL"), MakeFrameId("TYE"),
    MakeFrameId("COM"), MakeFrameId("TCO"), MakeFrameId("TCM"), MakeFrameId("TEN"), MakeFrameId("TCR"),
    MakeFrameId("WXX"), MakeFrameId("TT1"), MakeFrameId("TLA"), MakeFrameId("ULT"), MakeFrameId("TOA"),
};

namespace {

constexpr TFrameId kTYER = MakeFrameId("TYER");
constexpr TFrameId kTDRC = MakeFrameId("TDRC");
constexpr char kCommentLanguage[] = "eng";

TTextLayout LayoutOf(const TFrameId& id) {
  if (SameFrameId(id, MakeFrameId("COMM")) || SameFrameId(id, MakeFrameId("USLT")))
    return TTextLayout::LanguageDescription;
  if (SameFrameId(id, MakeFrameId("WXXX"))) return TTextLayout::DescriptionUrl;
  return TTextLayout::Plain;
}

bool FrameText(const TID3v2Frame& frame, TFrameText& out) {
  Bytes inflated;
  ByteSpan content;
  return FrameContentView(frame, inflated, content) && DecodeFrameText(LayoutOf(frame.ID), content, out);
}

// "(17)" and "(17)Rock" read as the table's "Rock"; "(-1)Custom" as
// "Custom". A part in parentheses that is no number, such as "(RX)", or a
// number past the table leaves the text as it is.
WString GenreText(const WString& text) {
  const std::size_t open = text.find(u'(');
  if (open == WString::npos) return text;
  const std::size_t close = text.find(u')');
  if (close == WString::npos || close <= open + 1) return text;
  const std::string inner = WideToAnsi(WStringView(text).substr(open + 1, close - open - 1));
  const std::size_t digit = inner[0] == '-' || inner[0] == '+' ? 1 : 0;
  if (digit >= inner.size() || inner[digit] < '0' || inner[digit] > '9') return text;
  const std::int32_t number = ParseLeadingInt(inner);
  if (number >= 0 && number < kGenreCount) return AnsiToWide(kGenreNames[static_cast<std::size_t>(number)]);
  if (number < 0) return text.substr(close + 1);
  return text;
}

}  // namespace

TID3v2Tag::~TID3v2Tag() { ResetData(); }

void TID3v2Tag::ResetData() {
  Exists = false;
  Size = 0;
  Frames.clear();
  incompleteError_ = 0;
}

void TID3v2Tag::SetVersion(std::int32_t value) {
  TTagObject::SetVersion(value);
  FrameIdTable = value == 2 ? &kFrameIds22 : &kFrameIds23;
}

namespace {

// The frame of field `index` (see FieldFrame) and, when finding it took its
// text, that text in `text`, so a read decodes each frame it shows once.
int FindFieldFrame(const TID3v2Tag& tag, std::uint8_t index, TFrameText* text) {
  if (index >= kID3v2FieldIds) return -1;
  // Both year frames are read; the one native to the tag's version first.
  // A fixed pair, as this runs for every field of every row shown.
  std::array<TFrameId, 2> ids{(*tag.FrameIdTable)[index], (*tag.FrameIdTable)[index]};
  std::size_t idCount = 1;
  if (index == tfYear) {
    ids = tag.MajorVersion == 4 ? std::array{kTDRC, kTYER} : std::array{kTYER, kTDRC};
    idCount = 2;
  }
  const bool described = LayoutOf(ids.front()) == TTextLayout::LanguageDescription;
  const std::vector<TID3v2Frame>& frames = tag.Frames;
  const int count = static_cast<int>(frames.size());
  auto find = [&](auto&& accept) {
    for (std::size_t k = 0; k < idCount; ++k)
      for (int i = 0; i < count; ++i)
        if (SameFrameId(frames[static_cast<std::size_t>(i)].ID, ids[k]) && accept(frames[static_cast<std::size_t>(i)]))
          return i;
    return -1;
  };
  TFrameText t;
  auto keep = [&](int i) {
    if (i >= 0 && text) *text = std::move(t);
    return i;
  };
  // A comment without description is the comment; other comments carry
  // players' data (iTunNORM and the like) and are read only when it is absent.
  if (described) {
    int i = find([&](const TID3v2Frame& f) { return FrameText(f, t) && t.description.empty(); });
    if (i >= 0) return keep(i);
  }
  int i = find([&](const TID3v2Frame& f) { return FrameText(f, t) && !t.text.empty(); });
  if (i >= 0) return keep(i);
  i = find([](const TID3v2Frame&) { return true; });
  if (i >= 0 && text && !FrameText(frames[static_cast<std::size_t>(i)], *text)) return -2;
  return i;
}

}  // namespace

int TID3v2Tag::FieldFrame(std::uint8_t index) const { return FindFieldFrame(*this, index, nullptr); }

WString TID3v2Tag::GetField(std::uint8_t index) {
  try {
    if (index == tfVersion) return u"V2." + Utf8ToWide(std::to_string(MajorVersion));
    TFrameText t;
    // -1: no frame; -2: a frame whose text cannot be decoded.
    if (FindFieldFrame(*this, index, &t) < 0) return WString();
    return index == tfGenre ? GenreText(t.text) : t.text;
  } catch (...) {
    return WString();
  }
}

void TID3v2Tag::SetField(std::uint8_t index, const WString& value) {
  if (index >= kID3v2FieldIds) return;
  try {
    if (index == tfYear) {
      // One year frame: the one the version's readers look for.
      std::erase_if(Frames, [](const TID3v2Frame& f) { return SameFrameId(f.ID, kTYER) || SameFrameId(f.ID, kTDRC); });
    } else if (int i = FieldFrame(index); i >= 0) {
      Frames.erase(Frames.begin() + i);
    }
    if (value.empty()) return;
    if (Encoding != kEncAnsi && Encoding != kEncUtf16 && Encoding != kEncUtf8) return;
    const auto encoding = static_cast<std::uint8_t>(Encoding);
    TID3v2Frame frame;
    frame.ID = index == tfYear && Version == 4 ? kTDRC : (*FrameIdTable)[index];
    Bytes& data = frame.Data;
    data.push_back(encoding);
    const TTextLayout layout = LayoutOf(frame.ID);
    if (layout == TTextLayout::LanguageDescription) data.insert(data.end(), kCommentLanguage, kCommentLanguage + 3);
    if (layout != TTextLayout::Plain) {
      // An empty description with its terminator.
      if (encoding == kEncUtf16) data.insert(data.end(), {0xFF, 0xFE, 0x00, 0x00});
      else data.push_back(0);
    }
    // A URL is 8-bit text whatever the encoding of the description.
    const Bytes text = EncodeID3v2Text(layout == TTextLayout::DescriptionUrl ? kEncAnsi : encoding, value);
    data.insert(data.end(), text.begin(), text.end());
    Frames.push_back(std::move(frame));
  } catch (...) {
  }
}

void TID3v2Tag::Parse(ByteSpan bytes, std::int64_t fileSize) {
  ResetData();
  const TID3v2Header header = ParseID3v2Header(bytes, fileSize);
  if (!header.isID3) return;
  Exists = true;
  Size = static_cast<std::int32_t>(header.tagSize);
  MajorVersion = header.major;
  if (header.major < 2 || header.major > 4 || header.tagSize == 0) return;
  ByteSpan body = bytes.subspan(kID3v2HeaderSize);
  TID3v2Body parsed = ParseID3v2Frames(header, body);
  Frames = std::move(parsed.frames);
  if (!parsed.complete) incompleteError_ = EOVERFLOW;
  if (body.size() < header.bodySize) incompleteError_ = EIO;
  if (!Frames.empty()) FrameIdTable = header.major == 2 ? &kFrameIds22 : &kFrameIds23;
}

bool TID3v2Tag::ReadFromFile(const std::string& fileName) {
  ResetData();
  try {
    auto file = OpenRead(fileName);
    if (!file) return false;
    const std::int64_t fileSize = file->Size();
    if (fileSize < 0) return false;
    // One read takes the header and, for a tag without pictures, the whole
    // body; a larger body takes one more. A file shorter than a header
    // fails here as a short read.
    Bytes bytes(static_cast<std::size_t>(std::clamp<std::int64_t>(fileSize, kID3v2HeaderSize, kID3v2FirstRead)));
    if (!file->ReadExact(bytes.data(), static_cast<std::int64_t>(bytes.size()))) return false;
    const TID3v2Header header = ParseID3v2Header(ByteSpan(bytes).first(kID3v2HeaderSize), fileSize);
    std::size_t tagBytes = kID3v2HeaderSize;
    if (header.tagSize > 0 && header.major >= 2 && header.major <= 4 && header.bodySize > 0) {
      tagBytes += header.bodySize;
      if (tagBytes > bytes.size()) {
        const std::size_t have = bytes.size();
        bytes.resize(tagBytes);
        if (!file->ReadExact(bytes.data() + have, static_cast<std::int64_t>(tagBytes - have))) {
          const int error = LastError();
          bytes.resize(kID3v2HeaderSize);
          Parse(bytes, fileSize);
          incompleteError_ = error;
          return true;
        }
      }
    }
    // The audio after the tag is never parsed.
    bytes.resize(tagBytes);
    Parse(bytes, fileSize);
    return true;
  } catch (...) {
    SetLastError(ENOMEM);
    return false;
  }
}

bool TID3v2Tag::Render(std::int64_t oldSize, bool& inPlace, Bytes& tag) const {
  if (Version != 3 && Version != 4) {
    SetLastError(EINVAL);
    return false;
  }
  if (incompleteError_ != 0) {
    SetLastError(incompleteError_);
    return false;
  }
  Bytes frames;
  if (!RenderID3v2Frames(Frames, Version, frames)) return false;
  const auto total = static_cast<std::int64_t>(kID3v2HeaderSize + frames.size());
  inPlace = oldSize >= total && oldSize <= kID3v2PaddedSize;
  const std::int64_t size = inPlace ? oldSize : std::max(total, kID3v2PaddedSize);
  return BuildID3v2Tag(Version, frames, static_cast<std::size_t>(size), tag);
}

namespace {
// The header of the tag a save or removal replaces, read from the open file.
bool ReadHeaderForChange(TFileStream& file, TID3v2Header& header) {
  std::uint8_t head[kID3v2HeaderSize];
  if (!file.ReadExact(head, kID3v2HeaderSize)) return false;
  header = ParseID3v2Header(head, file.Size());
  return true;
}
}  // namespace

bool TID3v2Tag::SaveToFile(const std::string& fileName) {
  try {
    auto change = TFileChange::Open(fileName);
    TID3v2Header header;
    if (!change || !ReadHeaderForChange(change->Stream(), header)) return false;
    bool inPlace = false;
    Bytes tag;
    if (!Render(header.tagSize, inPlace, tag)) return false;
    if (inPlace) return OverwriteAt(change->Stream(), 0, tag) && change->Finish();
    return change->Rewrite(header.tagSize, &tag);
  } catch (...) {
    SetLastError(ENOMEM);
    return false;
  }
}

bool TID3v2Tag::RemoveFromFile(const std::string& fileName) {
  try {
    auto change = TFileChange::Open(fileName);
    TID3v2Header header;
    if (!change || !ReadHeaderForChange(change->Stream(), header)) return false;
    if (!header.isID3) {
      SetLastError(ENODATA);
      return false;
    }
    return change->Rewrite(header.tagSize, nullptr);
  } catch (...) {
    SetLastError(ENOMEM);
    return false;
  }
}

std::unique_ptr<TID3v2Tag> NewID3v2Tag() {
  auto tag = std::unique_ptr<TID3v2Tag>(new TID3v2Tag());
  tag->ResetData();
  return tag;
}

}  // namespace quenlar
