#include "ID3v2Frames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/LastError.h"

namespace quenlar {

namespace {

// 2.2 frames that have a 2.3/2.4 counterpart: those of the standard and
// those a widely used player writes (its compilation flag and sort orders).
// CRM (encrypted meta frame) has none.
struct IdPair {
  TFrameId v22;
  TFrameId v23;
};
constexpr IdPair kV22Ids[] = {
    {MakeFrameId("BUF"), MakeFrameId("RBUF")}, {MakeFrameId("CNT"), MakeFrameId("PCNT")},
    {MakeFrameId("COM"), MakeFrameId("COMM")}, {MakeFrameId("CRA"), MakeFrameId("AENC")},
    {MakeFrameId("ETC"), MakeFrameId("ETCO")}, {MakeFrameId("EQU"), MakeFrameId("EQUA")},
    {MakeFrameId("GEO"), MakeFrameId("GEOB")}, {MakeFrameId("IPL"), MakeFrameId("IPLS")},
    {MakeFrameId("LNK"), MakeFrameId("LINK")}, {MakeFrameId("MCI"), MakeFrameId("MCDI")},
    {MakeFrameId("MLL"), MakeFrameId("MLLT")}, {MakeFrameId("PIC"), MakeFrameId("APIC")},
    {MakeFrameId("POP"), MakeFrameId("POPM")}, {MakeFrameId("REV"), MakeFrameId("RVRB")},
    {MakeFrameId("RVA"), MakeFrameId("RVAD")}, {MakeFrameId("SLT"), MakeFrameId("SYLT")},
    {MakeFrameId("STC"), MakeFrameId("SYTC")}, {MakeFrameId("TAL"), MakeFrameId("TALB")},
    {MakeFrameId("TBP"), MakeFrameId("TBPM")}, {MakeFrameId("TCM"), MakeFrameId("TCOM")},
    {MakeFrameId("TCP"), MakeFrameId("TCMP")}, {MakeFrameId("TST"), MakeFrameId("TSOT")},
    {MakeFrameId("TSA"), MakeFrameId("TSOA")}, {MakeFrameId("TSP"), MakeFrameId("TSOP")},
    {MakeFrameId("TS2"), MakeFrameId("TSO2")}, {MakeFrameId("TSC"), MakeFrameId("TSOC")},
    {MakeFrameId("TCO"), MakeFrameId("TCON")}, {MakeFrameId("TCR"), MakeFrameId("TCOP")},
    {MakeFrameId("TDA"), MakeFrameId("TDAT")}, {MakeFrameId("TDY"), MakeFrameId("TDLY")},
    {MakeFrameId("TEN"), MakeFrameId("TENC")}, {MakeFrameId("TFT"), MakeFrameId("TFLT")},
    {MakeFrameId("TIM"), MakeFrameId("TIME")}, {MakeFrameId("TKE"), MakeFrameId("TKEY")},
    {MakeFrameId("TLA"), MakeFrameId("TLAN")}, {MakeFrameId("TLE"), MakeFrameId("TLEN")},
    {MakeFrameId("TMT"), MakeFrameId("TMED")}, {MakeFrameId("TOA"), MakeFrameId("TOPE")},
    {MakeFrameId("TOF"), MakeFrameId("TOFN")}, {MakeFrameId("TOL"), MakeFrameId("TOLY")},
    {MakeFrameId("TOR"), MakeFrameId("TORY")}, {MakeFrameId("TOT"), MakeFrameId("TOAL")},
    {MakeFrameId("TP1"), MakeFrameId("TPE1")}, {MakeFrameId("TP2"), MakeFrameId("TPE2")},
    {MakeFrameId("TP3"), MakeFrameId("TPE3")}, {MakeFrameId("TP4"), MakeFrameId("TPE4")},
    {MakeFrameId("TPA"), MakeFrameId("TPOS")}, {MakeFrameId("TPB"), MakeFrameId("TPUB")},
    {MakeFrameId("TRC"), MakeFrameId("TSRC")}, {MakeFrameId("TRD"), MakeFrameId("TRDA")},
    {MakeFrameId("TRK"), MakeFrameId("TRCK")}, {MakeFrameId("TSI"), MakeFrameId("TSIZ")},
    {MakeFrameId("TSS"), MakeFrameId("TSSE")}, {MakeFrameId("TT1"), MakeFrameId("TIT1")},
    {MakeFrameId("TT2"), MakeFrameId("TIT2")}, {MakeFrameId("TT3"), MakeFrameId("TIT3")},
    {MakeFrameId("TXT"), MakeFrameId("TEXT")}, {MakeFrameId("TXX"), MakeFrameId("TXXX")},
    {MakeFrameId("TYE"), MakeFrameId("TYER")}, {MakeFrameId("UFI"), MakeFrameId("UFID")},
    {MakeFrameId("ULT"), MakeFrameId("USLT")}, {MakeFrameId("WAF"), MakeFrameId("WOAF")},
    {MakeFrameId("WAR"), MakeFrameId("WOAR")}, {MakeFrameId("WAS"), MakeFrameId("WOAS")},
    {MakeFrameId("WCM"), MakeFrameId("WCOM")}, {MakeFrameId("WCP"), MakeFrameId("WCOP")},
    {MakeFrameId("WPB"), MakeFrameId("WPUB")}, {MakeFrameId("WXX"), MakeFrameId("WXXX")},
};

constexpr TFrameId kPIC = MakeFrameId("PIC");

// 2.3 flag bits (first byte: status, second: format).
constexpr std::uint16_t k23TagAlter = 0x8000, k23FileAlter = 0x4000, k23ReadOnly = 0x2000;
constexpr std::uint16_t k23Compressed = 0x0080, k23Encrypted = 0x0040, k23Grouped = 0x0020;
// 2.4 flag bits.
constexpr std::uint16_t k24TagAlter = 0x4000, k24FileAlter = 0x2000, k24ReadOnly = 0x1000;
constexpr std::uint16_t k24Grouped = 0x0040, k24Compressed = 0x0008, k24Encrypted = 0x0004,
                        k24Unsynchronised = 0x0002, k24DataLength = 0x0001;

bool IsV22Id(const TFrameId& id) { return id[3] == '\0'; }

TFrameId Upper(TFrameId id) {
  for (char& c : id)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return id;
}

// The first byte of a frame identifier is a capital; anything else is
// padding or junk and ends the frames.
bool StartsFrame(std::uint8_t b) { return b >= 'A' && b <= 'Z'; }

bool IdentifierByte(std::uint8_t b) { return StartsFrame(b) || (b >= '0' && b <= '9'); }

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

TID3v2Body ParseID3v2Frames(const TID3v2Header& header, ByteSpan body) {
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
    if (size > body.size() - pos) break;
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
    } else {
      frame.Data.assign(data.begin(), data.end());
    }
    result.frames.push_back(std::move(frame));
  }
  return result;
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

std::optional<TFrameId> FrameIdFor23(const TFrameId& id) {
  if (!IsV22Id(id)) return id;
  const TFrameId upper = Upper(id);
  for (const IdPair& p : kV22Ids)
    if (p.v22 == upper) return p.v23;
  return std::nullopt;
}

bool SameFrameId(const TFrameId& a, const TFrameId& b) {
  // Field look-ups compare every frame with a few identifiers, for every
  // row shown: most pairs differ in their first letters, and two differing
  // 2.3 identifiers need no table.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  bool equal = true;
  for (std::size_t k = 0; k < 4 && equal; ++k) equal = a[k] == b[k] || upper(a[k]) == upper(b[k]);
  if (equal) return true;
  if (!IsV22Id(a) && !IsV22Id(b)) return false;
  auto ca = FrameIdFor23(Upper(a)), cb = FrameIdFor23(Upper(b));
  return ca && cb && *ca == *cb;
}

std::optional<Bytes> PicToApic(ByteSpan pic) {
  // encoding, image format (3), picture type, description..., picture data
  if (pic.size() < 5) return std::nullopt;
  std::string format(reinterpret_cast<const char*>(pic.data() + 1), 3);
  while (!format.empty() && (format.back() == ' ' || format.back() == '\0')) format.pop_back();
  for (char& c : format)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::string mime;
  if (format == "-->") mime = format;  // the picture is a link
  else if (format == "jpg" || format == "jpeg") mime = "image/jpeg";
  else mime = "image/" + format;
  Bytes out;
  out.reserve(pic.size() + mime.size() + 1);
  out.push_back(pic[0]);
  out.insert(out.end(), mime.begin(), mime.end());
  out.push_back(0);
  out.insert(out.end(), pic.begin() + 4, pic.end());
  return out;
}

std::optional<TID3v2Frame> UnnamedV22Frame(const TID3v2Frame& frame) {
  // encoding, text  ->  encoding, the identifier as description, text
  if (!IsV22Id(frame.ID) || frame.ID[0] != 'T' || frame.Data.empty()) return std::nullopt;
  // The identifier goes into a text of any encoding as it stands.
  for (std::size_t k = 0; k < 3; ++k)
    if (!IdentifierByte(static_cast<std::uint8_t>(frame.ID[k]))) return std::nullopt;
  const std::uint8_t encoding = frame.Data[0];
  if (encoding > 3) return std::nullopt;
  Bytes described{encoding};
  if (encoding == 1) described.insert(described.end(), {0xFF, 0xFE});
  for (std::size_t k = 0; k < 3; ++k) {
    const auto c = static_cast<std::uint8_t>(frame.ID[k]);
    if (encoding == 1)
      described.insert(described.end(), {c, 0});
    else if (encoding == 2)
      described.insert(described.end(), {0, c});
    else
      described.push_back(c);
  }
  described.insert(described.end(), encoding == 1 || encoding == 2 ? 2 : 1, 0);
  TID3v2Frame out;
  out.ID = MakeFrameId("TXXX");
  out.Data = std::move(described);
  out.Data.insert(out.Data.end(), frame.Data.begin() + 1, frame.Data.end());
  return out;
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

bool RenderID3v2Frames(const std::vector<TID3v2Frame>& frames, int version, Bytes& out) {
  out.clear();
  // Frames mostly go out as they are: their length and headers, once.
  std::size_t estimate = 0;
  for (const TID3v2Frame& frame : frames) estimate += kID3v2HeaderSize + frame.Data.size();
  out.reserve(estimate);
  const bool yearAsTdrc =
      version == 4 && std::none_of(frames.begin(), frames.end(), [](const TID3v2Frame& f) {
        return f.Size() > 0 && SameFrameId(f.ID, kTDRC);
      });
  Bytes translated;
  for (const TID3v2Frame& frame : frames) {
    if (frame.Size() == 0) continue;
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
