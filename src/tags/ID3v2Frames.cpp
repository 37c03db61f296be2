#include "ID3v2Frames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "Pictures.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

constexpr TFrameId kPIC = MakeFrameId("PIC");

// 2.3 flag bits (first byte: status, second: format).
constexpr std::uint16_t k23TagAlter = 0x8000, k23FileAlter = 0x4000, k23ReadOnly = 0x2000;
constexpr std::uint16_t k23Compressed = 0x0080, k23Encrypted = 0x0040, k23Grouped = 0x0020;
// 2.4 flag bits.
constexpr std::uint16_t k24TagAlter = 0x4000, k24FileAlter = 0x2000, k24ReadOnly = 0x1000;
constexpr std::uint16_t k24Grouped = 0x0040, k24Compressed = 0x0008, k24Encrypted = 0x0004,
                        k24Unsynchronised = 0x0002, k24DataLength = 0x0001;

bool IsV22Id(const TFrameId& id) { return IsV22FrameId(id); }
TFrameId Upper(TFrameId id) { return UpperFrameId(id); }
bool StartsFrame(std::uint8_t b) { return StartsFrameId(b); }
bool IdentifierByte(std::uint8_t b) { return FrameIdByte(b); }

// Whether a 2.3 or 2.4 frame header that fits the body starts at `pos`.
bool FrameHeaderAt(ByteSpan body, std::size_t pos, int version) {
  if (body.size() < pos + 10 || !StartsFrame(body[pos])) return false;
  for (std::size_t k = 1; k < 4; ++k)
    if (!IdentifierByte(body[pos + k])) return false;
  const ByteSpan size = body.subspan(pos + 4, 4);
  return (version == 3 ? ReadBE32(size) : ReadFrameSize24(size)) <= body.size() - pos - 10;
}

bool AllZero(ByteSpan bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

constexpr char16_t kDamaged[] = u"The ID3v2 tag is damaged: ";

// Whether the 2.4 frames from `pos` on, their sizes read as syncsafe or
// as plain numbers, lead frame by frame to the end of the body or to
// zero padding.
bool WalksCleanly(ByteSpan body, std::size_t pos, bool plainSizes) {
  while (pos + 10 <= body.size()) {
    if (body[pos] == 0) return true;
    if (!StartsFrame(body[pos])) return false;
    ByteSpan size = body.subspan(pos + 4, 4);
    const std::uint32_t n = plainSizes ? ReadBE32(size) : ReadFrameSize24(size);
    if (n > body.size() - pos - 10) return false;
    pos += 10 + n;
  }
  return std::all_of(body.begin() + static_cast<std::ptrdiff_t>(pos), body.end(), [](std::uint8_t b) { return b == 0; });
}

constexpr TFrameId kAPIC = MakeFrameId("APIC");

// Keeps of a plain 2.3/2.4 APIC frame only its fields before the picture
// and the picture's first bytes; InFileAt is the picture's offset in `data`.
bool LeaveInFile(TID3v2Frame& frame, ByteSpan data) {
  const std::uint16_t format = frame.Layout == 3 ? (k23Compressed | k23Encrypted | k23Grouped)
                                                 : (k24Grouped | k24Compressed | k24Encrypted | k24Unsynchronised |
                                                    k24DataLength);
  if ((frame.Flags & format) != 0 || Upper(frame.ID) != kAPIC) return false;
  const std::optional<TApicHead> head = ParseApicHead(data, false);
  if (!head || head->dataAt >= data.size()) return false;
  frame.Data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(head->dataAt));
  const ByteSpan picture = data.subspan(head->dataAt);
  frame.Probe.assign(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(std::min(picture.size(), kPictureProbeSize)));
  frame.InFileAt = static_cast<std::int64_t>(head->dataAt);
  frame.InFileSize = static_cast<std::uint32_t>(picture.size());
  return true;
}

}  // namespace

TID3v2Header ParseID3v2Header(ByteSpan first10, std::int64_t fileSize) {
  TID3v2Header h;
  if (first10.size() < kID3v2HeaderSize || std::memcmp(first10.data(), "ID3", 3) != 0) return h;
  h.isID3 = true;
  h.major = first10[3];
  h.revision = first10[4];
  h.flags = first10[5];
  h.bodySize = ReadSyncsafe32(first10.subspan(6, 4));
  std::int64_t size = std::int64_t{h.bodySize} + kID3v2HeaderSize;
  if (h.flags & kID3v2HasFooter) size += kID3v2FooterSize;
  h.tagSize = size > fileSize ? 0 : size;
  // Each of these once made a removal cut audio: a masked size byte, or a
  // size from a header whose layout no one defined, is not where the tag
  // ends.
  if (h.major < 2 || h.major > 4) {
    const std::string number = std::to_string(h.major);
    h.damage = kDamaged + WString(u"its version 2.") + WString(number.begin(), number.end()) + u" is unknown";
  } else if ((first10[6] | first10[7] | first10[8] | first10[9]) & 0x80) {
    h.damage = kDamaged + WString(u"its size field holds a byte above 127");
  } else if (size > fileSize) {
    h.damage = kDamaged + WString(u"it claims more bytes than the file holds");
  }
  return h;
}

bool ScanID3v2Tags(std::int64_t fileSize, const TReadAt& readAt, TID3v2Tags& out) {
  out = TID3v2Tags{};
  std::int64_t pos = 0;
  std::uint8_t head[kID3v2HeaderSize];
  while (fileSize - pos >= static_cast<std::int64_t>(kID3v2HeaderSize)) {
    if (!readAt(pos, kID3v2HeaderSize, head)) return false;
    TID3v2Header h = ParseID3v2Header(ByteSpan(head, kID3v2HeaderSize), fileSize - pos);
    if (!h.isID3) break;
    if (out.headers.size() == kMaxID3v2Tags) {
      const std::string count = std::to_string(kMaxID3v2Tags);
      out.damage =
          kDamaged + WString(u"more than ") + WString(count.begin(), count.end()) + u" tags follow one another";
      break;
    }
    out.headers.push_back(h);
    out.offsets.push_back(pos);
    if (!h.damage.empty()) {
      out.damage = std::move(h.damage);
      break;
    }
    if (h.flags & kID3v2HasFooter) {
      std::uint8_t mark[3];
      if (!readAt(pos + h.tagSize - static_cast<std::int64_t>(kID3v2FooterSize), 3, mark)) return false;
      if (std::memcmp(mark, "3DI", 3) != 0) {
        out.damage = kDamaged + WString(u"its footer flag is set but no footer follows it");
        break;
      }
    }
    pos += h.tagSize;
    out.end = pos;
  }
  return true;
}

TID3v2Body ParseID3v2Frames(const TID3v2Header& header, ByteSpan body, std::size_t inFileAbove) {
  TID3v2Body result;
  const int version = header.major;
  if (version < 2 || version > 4) return result;
  body = body.first(std::min<std::size_t>(body.size(), header.bodySize));
  // A compressed 2.2 tag has no defined compression: nothing to read, and
  // nothing a save may write over.
  if (version == 2 && (header.flags & kID3v2ExtendedHeader)) {
    if (!AllZero(body))
      result.damage = kDamaged + WString(u"its compression flag is set, which version 2.2 does not define");
    return result;
  }

  Bytes resynchronised;
  if (version <= 3 && (header.flags & kID3v2Unsynchronised)) {
    resynchronised = Resynchronise(body);
    body = resynchronised;
  }

  std::size_t pos = 0;
  // Some writers set the flag with no extended header: the frames start
  // right after the header. An extended header starts with its size, whose
  // first byte is zero for any size a tag holds; a frame with a capital.
  if (version >= 3 && (header.flags & kID3v2ExtendedHeader) && !FrameHeaderAt(body, 0, version)) {
    // 2.3 counts the bytes after the size field, 2.4 the whole extended header.
    const std::uint64_t skip = body.size() < 4 ? 0
                               : version == 3  ? std::uint64_t{ReadBE32(body)} + 4
                                               : ReadSyncsafe32(body);
    if (skip < 6 || skip > body.size()) {
      if (!AllZero(body)) result.damage = kDamaged + WString(u"its extended header does not fit the tag");
      return result;
    }
    pos = static_cast<std::size_t>(skip);
  }

  const std::size_t headerSize = version == 2 ? 6 : 10;
  const bool allUnsynchronised = version == 4 && (header.flags & kID3v2Unsynchronised);
  // Some writers (iTunes among them) have put 2.3-style plain sizes into
  // 2.4 frame headers: taken as such when only that reading makes sense.
  const bool plainSizes = version == 4 && !WalksCleanly(body, pos, false) && WalksCleanly(body, pos, true);
  // One allocation for the frames of a common tag rather than one per doubling.
  result.frames.reserve(16);
  while (pos + headerSize <= body.size()) {
    ByteSpan head = body.subspan(pos, headerSize);
    if (!StartsFrame(head[0])) break;
    TID3v2Frame frame;
    std::uint32_t size;
    if (version == 2) {
      frame.ID = {static_cast<char>(head[0]), static_cast<char>(head[1]), static_cast<char>(head[2]), '\0'};
      size = ReadBE24(head.subspan(3));
    } else {
      frame.ID = {static_cast<char>(head[0]), static_cast<char>(head[1]), static_cast<char>(head[2]),
                  static_cast<char>(head[3])};
      size = version == 3 || plainSizes ? ReadBE32(head.subspan(4)) : ReadFrameSize24(head.subspan(4));
      frame.Flags = static_cast<std::uint16_t>(ReadBE16(head.subspan(8)));
      frame.Layout = static_cast<std::uint8_t>(version);
    }
    pos += headerSize;
    if (size > body.size() - pos) {
      // A picture cut off by the end of the tag is still a picture: a save
      // that left it out would lose it, so it refuses instead.
      if (Upper(frame.ID) == kAPIC || Upper(frame.ID) == kPIC)
        result.damage = kDamaged + WString(u"a picture frame claims more bytes than the tag holds");
      break;
    }
    ByteSpan data = body.subspan(pos, size);
    pos += size;
    if (size == 0) continue;  // nothing to keep and nothing a save would write
    if (result.frames.size() == kMaxID3v2Frames) {
      result.complete = false;
      break;
    }
    if (version == 4 && (allUnsynchronised || (frame.Flags & k24Unsynchronised))) {
      frame.Data = Resynchronise(data);
      frame.Flags &= static_cast<std::uint16_t>(~k24Unsynchronised);
    } else if (size > inFileAbove && resynchronised.empty() && LeaveInFile(frame, data)) {
      frame.InFileAt += static_cast<std::int64_t>(pos - size);
    } else {
      frame.Data.assign(data.begin(), data.end());
    }
    result.frames.push_back(std::move(frame));
  }
  return result;
}

std::vector<TBodyGap> UnlookedPictureBytes(const TID3v2Header& header, std::uint64_t bodySize, const TReadAt& readAt,
                                           std::size_t inFileAbove) {
  // The walk follows the frame loop of ParseID3v2Frames step for step: a
  // gap is only where that loop, on these bytes, leaves a picture in the
  // file (LeaveInFile).
  const int version = header.major;
  if ((version != 3 && version != 4) || (header.flags & (kID3v2Unsynchronised | kID3v2ExtendedHeader))) return {};
  bodySize = std::min<std::uint64_t>(bodySize, header.bodySize);
  // Descriptions are short; a head that does not fit here is read whole.
  constexpr std::size_t kHeadRead = 4096;
  std::vector<TBodyGap> gaps;
  std::uint8_t head[10];
  std::uint64_t pos = 0;
  while (pos + 10 <= bodySize) {
    if (!readAt(static_cast<std::int64_t>(pos), 10, head)) return {};
    // 2.4 frames are read with syncsafe sizes only when they walk cleanly
    // so (see WalksCleanly): padding, or the end of the body.
    if (head[0] == 0) return gaps;
    if (!StartsFrame(head[0])) break;
    const ByteSpan sizeBytes(head + 4, 4);
    const std::uint64_t size = version == 3 ? ReadBE32(sizeBytes) : ReadFrameSize24(sizeBytes);
    if (size > bodySize - pos - 10) break;
    const TFrameId id{static_cast<char>(head[0]), static_cast<char>(head[1]), static_cast<char>(head[2]),
                      static_cast<char>(head[3])};
    const auto flags = static_cast<std::uint16_t>(ReadBE16(ByteSpan(head + 8, 2)));
    const std::uint16_t format = version == 3 ? (k23Compressed | k23Encrypted | k23Grouped)
                                              : (k24Grouped | k24Compressed | k24Encrypted | k24Unsynchronised |
                                                 k24DataLength);
    const std::uint64_t dataAt = pos + 10;
    if (size > inFileAbove && (flags & format) == 0 && Upper(id) == kAPIC) {
      std::uint8_t first[kHeadRead];
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadRead));
      if (!readAt(static_cast<std::int64_t>(dataAt), n, first)) return {};
      const std::optional<TApicHead> apic = ParseApicHead(ByteSpan(first, n), false);
      // A description that ends within these bytes ends there in the whole
      // frame too; one that runs to their end may go on.
      if (apic && apic->dataAt + kPictureProbeSize < n)
        gaps.push_back({dataAt + apic->dataAt + kPictureProbeSize, dataAt + size});
    }
    pos = dataAt + size;
  }
  if (version == 3) return gaps;
  if (pos + 10 <= bodySize) return {};
  std::uint8_t rest[10];
  const auto left = static_cast<std::size_t>(bodySize - pos);
  if (left > 0 && !readAt(static_cast<std::int64_t>(pos), left, rest)) return {};
  return AllZero(ByteSpan(rest, left)) ? gaps : std::vector<TBodyGap>{};
}

bool SplitFrameFormat(const TID3v2Frame& frame, TFrameFormat& f) {
  f = TFrameFormat{};
  ByteSpan data = frame.Data;
  std::size_t pos = 0;
  auto take = [&](std::size_t n) -> std::optional<ByteSpan> {
    if (data.size() - pos < n) return std::nullopt;
    ByteSpan part = data.subspan(pos, n);
    pos += n;
    return part;
  };
  const std::uint16_t flags = frame.Flags;
  if (frame.Layout == 3) {
    f.tagAlterPreserve = flags & k23TagAlter;
    f.fileAlterPreserve = flags & k23FileAlter;
    f.readOnly = flags & k23ReadOnly;
    f.compressed = flags & k23Compressed;
    f.encrypted = flags & k23Encrypted;
    f.grouped = flags & k23Grouped;
    // The added bytes come in flag order: size, method, group.
    if (f.compressed) {
      auto b = take(4);
      if (!b) return false;
      f.dataLength = ReadBE32(*b);
    }
    if (f.encrypted) {
      auto b = take(1);
      if (!b) return false;
      f.method = (*b)[0];
    }
    if (f.grouped) {
      auto b = take(1);
      if (!b) return false;
      f.group = (*b)[0];
    }
  } else if (frame.Layout == 4) {
    f.tagAlterPreserve = flags & k24TagAlter;
    f.fileAlterPreserve = flags & k24FileAlter;
    f.readOnly = flags & k24ReadOnly;
    f.grouped = flags & k24Grouped;
    f.compressed = flags & k24Compressed;
    f.encrypted = flags & k24Encrypted;
    // 2.4 orders them group, method, data length.
    if (f.grouped) {
      auto b = take(1);
      if (!b) return false;
      f.group = (*b)[0];
    }
    if (f.encrypted) {
      auto b = take(1);
      if (!b) return false;
      f.method = (*b)[0];
    }
    if (flags & k24DataLength) {
      auto b = take(4);
      if (!b) return false;
      f.dataLength = ReadSyncsafe32(*b);
    }
  }
  f.payload = data.subspan(pos);
  return true;
}

bool FrameContentView(const TID3v2Frame& frame, Bytes& inflated, ByteSpan& content) {
  TFrameFormat f;
  if (!SplitFrameFormat(frame, f) || f.encrypted) return false;
  if (!f.compressed) {
    content = f.payload;
    return true;
  }
  const std::size_t limit = std::min<std::size_t>(f.dataLength.value_or(kMaxInflatedFrameSize), kMaxInflatedFrameSize);
  if (!Inflate(f.payload, limit, inflated)) return false;
  content = inflated;
  return true;
}

bool FrameContentView(const TID3v2Frame& frame, std::size_t& budget, ByteSpan& content) {
  if (frame.Inflated) {
    content = *frame.Inflated;
    return true;
  }
  if (frame.InflateRefused) return false;
  TFrameFormat f;
  if (!SplitFrameFormat(frame, f) || f.encrypted) return false;
  if (!f.compressed) {
    content = f.payload;
    return true;
  }
  const std::size_t cap = std::min(budget, kMaxInflatedFrameSize);
  // A frame that claims more than is left would only be inflated to fail.
  if (f.dataLength && *f.dataLength > cap) {
    frame.InflateRefused = true;
    return false;
  }
  const std::size_t limit = f.dataLength.value_or(cap);
  auto inflated = std::make_shared<Bytes>();
  const bool ok = Inflate(f.payload, limit, *inflated);
  // A failed stream may have cost all it was allowed.
  budget -= ok ? inflated->size() : limit;
  if (!ok) {
    frame.InflateRefused = true;
    return false;
  }
  frame.Inflated = std::move(inflated);
  content = *frame.Inflated;
  return true;
}

std::optional<Bytes> FrameContent(const TID3v2Frame& frame) {
  Bytes inflated;
  ByteSpan content;
  if (!FrameContentView(frame, inflated, content)) return std::nullopt;
  if (content.data() == inflated.data()) return inflated;
  return Bytes(content.begin(), content.end());
}

namespace {

// The flags and data of a frame in the layout of `version`; false when the
// frame cannot be described truthfully there.
bool TranslateFrame(const TID3v2Frame& frame, int version, std::uint16_t& flags, Bytes& data) {
  if (frame.Layout == version || frame.Layout == 0 || frame.Layout == 2) {
    flags = frame.Flags;
    data = frame.Data;
    return true;
  }
  TFrameFormat f;
  if (!SplitFrameFormat(frame, f)) return false;
  std::optional<std::uint32_t> length = f.dataLength;
  if (f.compressed && !length) {
    // 2.3 needs the decompressed size of a compressed frame; 2.4 requires
    // its data length indicator. Unknown only for a broken source frame.
    if (f.encrypted) return false;
    Bytes inflated;
    if (!Inflate(f.payload, kMaxInflatedFrameSize, inflated)) return false;
    length = static_cast<std::uint32_t>(inflated.size());
  }
  flags = 0;
  data.clear();
  if (version == 3) {
    if (f.tagAlterPreserve) flags |= k23TagAlter;
    if (f.fileAlterPreserve) flags |= k23FileAlter;
    if (f.readOnly) flags |= k23ReadOnly;
    if (f.compressed) {
      flags |= k23Compressed;
      AppendBE32(data, *length);
    }
    if (f.encrypted) {
      flags |= k23Encrypted;
      data.push_back(f.method);
    }
    if (f.grouped) {
      flags |= k23Grouped;
      data.push_back(f.group);
    }
  } else {
    if (f.tagAlterPreserve) flags |= k24TagAlter;
    if (f.fileAlterPreserve) flags |= k24FileAlter;
    if (f.readOnly) flags |= k24ReadOnly;
    if (f.grouped) {
      flags |= k24Grouped;
      data.push_back(f.group);
    }
    if (f.encrypted) {
      flags |= k24Encrypted;
      data.push_back(f.method);
    }
    if (f.compressed) flags |= k24Compressed;
    if (length) {
      if (*length > kMaxSyncsafe) return false;
      flags |= k24DataLength;
      AppendSyncsafe32(data, *length);
    }
  }
  data.insert(data.end(), f.payload.begin(), f.payload.end());
  return true;
}

}  // namespace

bool RenderID3v2Frames(const std::vector<TID3v2Frame>& frames, int version, Bytes& out,
                       std::vector<std::int64_t>* dataAt) {
  out.clear();
  if (dataAt) dataAt->assign(frames.size(), -1);
  // Frames mostly go out as they are: their length and headers, once.
  std::size_t estimate = 0;
  for (const TID3v2Frame& frame : frames) estimate += kID3v2HeaderSize + frame.Data.size();
  out.reserve(estimate);
  const bool yearAsTdrc =
      version == 4 && std::none_of(frames.begin(), frames.end(), [](const TID3v2Frame& f) {
        return f.Size() > 0 && SameFrameId(f.ID, kTDRC);
      });
  Bytes translated;
  for (std::size_t index = 0; index < frames.size(); ++index) {
    const TID3v2Frame& frame = frames[index];
    if (frame.Size() == 0) continue;
    if (frame.InFile()) {
      SetLastErrorText(EIO, u"A picture of the ID3v2 tag was not read back from the file");
      return false;
    }
    std::optional<TFrameId> id = FrameIdFor23(frame.ID);
    std::uint16_t flags = 0;
    ByteSpan data;
    if (!id) {
      std::optional<TID3v2Frame> unnamed = UnnamedV22Frame(frame);
      if (!unnamed) {
        WString name;
        for (std::size_t k = 0; k < 3; ++k) name += static_cast<char16_t>(static_cast<std::uint8_t>(frame.ID[k]));
        SetLastErrorText(ENOTSUP, u"The ID3v2 tag holds the version 2.2 frame " + name + u", which version 2." +
                                      static_cast<char16_t>(u'0' + version) +
                                      u" has no form for: the tag is left as it is");
        return false;
      }
      id = unnamed->ID;
      translated = std::move(unnamed->Data);
      data = translated;
    } else if (IsV22Id(frame.ID) && Upper(frame.ID) == kPIC) {
      std::optional<Bytes> apic = PicToApic(frame.Data);
      if (!apic) continue;
      translated = std::move(*apic);
      data = translated;
    } else if (frame.Layout == version || frame.Layout == 0 || frame.Layout == 2) {
      // Already in this version's layout: written from the frame's own bytes.
      flags = frame.Flags;
      data = frame.Data;
    } else if (TranslateFrame(frame, version, flags, translated)) {
      data = translated;
    } else {
      continue;
    }
    if (yearAsTdrc && Upper(*id) == kTYER) id = kTDRC;
    if (data.size() > (version == 4 ? kMaxSyncsafe : 0xFFFFFFFFu - kID3v2HeaderSize)) {
      SetLastError(EFBIG);
      return false;
    }
    out.insert(out.end(), id->begin(), id->end());
    if (version == 4) AppendSyncsafe32(out, static_cast<std::uint32_t>(data.size()));
    else AppendBE32(out, static_cast<std::uint32_t>(data.size()));
    out.push_back(static_cast<std::uint8_t>(flags >> 8));
    out.push_back(static_cast<std::uint8_t>(flags));
    if (dataAt) (*dataAt)[index] = static_cast<std::int64_t>(out.size());
    out.insert(out.end(), data.begin(), data.end());
  }
  return true;
}

bool BuildID3v2Tag(int version, const Bytes& frames, std::size_t totalSize, Bytes& out) {
  const std::size_t size = std::max(totalSize, kID3v2HeaderSize + frames.size());
  if (size - kID3v2HeaderSize > kMaxSyncsafe) {
    SetLastError(EFBIG);
    return false;
  }
  out.assign(size, 0);
  std::memcpy(out.data(), "ID3", 3);
  out[3] = static_cast<std::uint8_t>(version);
  const auto body = static_cast<std::uint32_t>(size - kID3v2HeaderSize);
  for (int k = 0; k < 4; ++k) out[6 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((body >> (21 - 7 * k)) & 0x7F);
  std::copy(frames.begin(), frames.end(), out.begin() + kID3v2HeaderSize);
  return true;
}

}  // namespace quenlar
