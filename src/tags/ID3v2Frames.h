#pragma once
// The ID3v2 tag as bytes: its header, the frame list of versions 2.2, 2.3
// and 2.4 as real files lay it out, the frame format flags of each version,
// and the tag that a save writes. Pure functions over bytes; the file work
// is TagID3v2's.
#include <array>
#include <climits>
#include <cstdint>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ID3v2Bytes.h"
#include "Pictures.h"

namespace quenlar {

inline constexpr std::size_t kID3v2HeaderSize = 10;
inline constexpr std::size_t kID3v2FooterSize = 10;
// An old tag of more than this is never overwritten in place, and a
// rewritten tag is padded up to it so that later edits fit in place.
inline constexpr std::int64_t kID3v2PaddedSize = 4096;
// Real tags hold tens of frames; a list this long is hostile or broken.
inline constexpr std::size_t kMaxID3v2Frames = 8192;
// A compressed frame is inflated only this far, whatever size it claims.
inline constexpr std::size_t kMaxInflatedFrameSize = 16u << 20;
// All the frames of one tag are inflated only this far together, so that
// many frames that each inflate far cannot make showing a tag slow.
inline constexpr std::size_t kMaxInflatedPerTag = 16u << 20;

// Header flags.
inline constexpr std::uint8_t kID3v2Unsynchronised = 0x80;
inline constexpr std::uint8_t kID3v2ExtendedHeader = 0x40;  // 2.2: compressed tag
inline constexpr std::uint8_t kID3v2HasFooter = 0x10;

// Four identifier bytes; a 2.2 identifier has three letters and a zero byte.
using TFrameId = std::array<char, 4>;
constexpr TFrameId MakeFrameId(const char (&s)[5]) { return {s[0], s[1], s[2], s[3]}; }
constexpr TFrameId MakeFrameId(const char (&s)[4]) { return {s[0], s[1], s[2], '\0'}; }

// The year: 2.3's frame, and 2.4's recording time that takes its place.
inline constexpr TFrameId kTYER = MakeFrameId("TYER");
inline constexpr TFrameId kTDRC = MakeFrameId("TDRC");

inline bool IsV22FrameId(const TFrameId& id) { return id[3] == '\0'; }
inline TFrameId UpperFrameId(TFrameId id) {
  for (char& c : id)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return id;
}
// The first byte of a frame identifier is a capital; anything else is
// padding or junk and ends the frames.
inline bool StartsFrameId(std::uint8_t b) { return b >= 'A' && b <= 'Z'; }
inline bool FrameIdByte(std::uint8_t b) { return StartsFrameId(b) || (b >= '0' && b <= '9'); }

struct TID3v2Frame {
  TFrameId ID{};
  // The two flag bytes as read, in the layout of `Layout`; 0 for 2.2 frames
  // and frames made by SetField. The 2.4 unsynchronisation flag is never
  // set: such frames are resynchronised when read.
  std::uint16_t Flags = 0;
  // The frame data as stored: with the added bytes its flags announce, still
  // compressed or encrypted when flagged so.
  Bytes Data;
  // The major version whose flag layout `Flags` follows; 0 when none.
  std::uint8_t Layout = 0;
  // What inflating a compressed frame for a reader gave, kept with the
  // frame so that it is inflated at most once (see the budgeted
  // FrameContentView); copies of the frame share it.
  mutable std::shared_ptr<const Bytes> Inflated;
  mutable bool InflateRefused = false;
  // A large picture stays in the file: `Data` holds only the frame's fields
  // before the picture's bytes, which are the `InFileSize` bytes at
  // `InFileAt` of the file read (or last saved), and begin with `Probe`.
  // Such a frame has no format flags, so it is written as it lies.
  std::int64_t InFileAt = -1;
  std::uint32_t InFileSize = 0;
  Bytes Probe;

  bool InFile() const { return InFileAt >= 0; }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(Data.size() + InFileSize); }
};

struct TID3v2Header {
  bool isID3 = false;  // the bytes begin with "ID3"
  std::uint8_t major = 0;
  std::uint8_t revision = 0;
  std::uint8_t flags = 0;
  std::uint32_t bodySize = 0;  // the size field: the bytes after the header, without footer
  // Header, body and footer; 0 when that is larger than the file or the
  // bytes do not begin with "ID3".
  std::int64_t tagSize = 0;
  // Why the header cannot say where the tag ends (a size byte above 127,
  // a version no one defined, a size past the end of the file): the text a
  // save or removal refuses with. Empty for a sound header.
  WString damage;
};
// `fileSize` counts from the header on.
TID3v2Header ParseID3v2Header(ByteSpan first10, std::int64_t fileSize);

// Reads `n` bytes at offset `at` of a file into `out`; false when they are
// not all there or the read fails.
using TReadAt = std::function<bool(std::int64_t at, std::size_t n, std::uint8_t* out)>;

// More tags than this one after another are hostile, not written by anyone.
inline constexpr std::size_t kMaxID3v2Tags = 64;

// The ID3v2 tags that stand one after another at the start of a file: a
// writer that did not find the old tag put a new one in front of it. All of
// them go when the tag is saved or removed, so no player finds an old one.
struct TID3v2Tags {
  std::vector<TID3v2Header> headers;
  std::vector<std::int64_t> offsets;
  // Where the last tag ends: what a save or removal replaces; 0 for none.
  std::int64_t end = 0;
  // Why the tags cannot be replaced (see TID3v2Header::damage, and a
  // footer flag with no footer); empty when they can.
  WString damage;
};
// False when a read fails. A file too short for a header has no tag.
bool ScanID3v2Tags(std::int64_t fileSize, const TReadAt& readAt, TID3v2Tags& out);

struct TID3v2Body {
  std::vector<TID3v2Frame> frames;
  // False when the reading stopped at kMaxID3v2Frames: a save would lose
  // the frames after it.
  bool complete = true;
  // Why frames that the tag holds could not be reached: a save would lose
  // them. Empty when the reading got to the frames.
  WString damage;
};
// The frames of a tag body (the `header.bodySize` bytes after the header).
// Unsynchronisation is undone, an extended header skipped; junk, padding or
// a frame that claims more than the tag has left ends the reading quietly.
// An APIC frame stored plain whose picture passes `inFileAbove` bytes keeps
// only its fields and a probe, its InFileAt an offset into `body`.
TID3v2Body ParseID3v2Frames(const TID3v2Header& header, ByteSpan body, std::size_t inFileAbove = SIZE_MAX);

// The bytes of a tag body that ParseID3v2Frames with `inFileAbove` never
// looks at: those of each picture it leaves in the file, past its probe.
// `readAt` reads the body (offsets into it) as far as the frames' walk
// needs: their headers and each large picture's first bytes. Empty when a
// parse may look at every byte: a 2.2 tag, an unsynchronised tag or one
// with an extended header, a 2.4 tag whose frames do not walk cleanly with
// syncsafe sizes, or a read that failed.
struct TBodyGap {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};
std::vector<TBodyGap> UnlookedPictureBytes(const TID3v2Header& header, std::uint64_t bodySize, const TReadAt& readAt,
                                           std::size_t inFileAbove);

// What a frame's flags say about its data, in terms common to 2.3 and 2.4.
struct TFrameFormat {
  bool tagAlterPreserve = false;
  bool fileAlterPreserve = false;
  bool readOnly = false;
  bool compressed = false;
  bool encrypted = false;
  std::uint8_t method = 0;  // encryption method, when encrypted
  bool grouped = false;
  std::uint8_t group = 0;
  // The length of the data with no format applied: the 2.3 decompressed
  // size or the 2.4 data length indicator.
  std::optional<std::uint32_t> dataLength;
  ByteSpan payload;  // the data after the added bytes
};
// False when the added bytes that the flags announce do not fit the data.
bool SplitFrameFormat(const TID3v2Frame& frame, TFrameFormat& format);
// The frame's content with every format undone (decompressed, added bytes
// removed); none for encrypted or broken frames.
std::optional<Bytes> FrameContent(const TID3v2Frame& frame);
// The same without a copy when the data is stored plain: `content` then
// points into the frame, else into `inflated`. False as above.
bool FrameContentView(const TID3v2Frame& frame, Bytes& inflated, ByteSpan& content);
// The same for the readers of one tag's fields, which share `budget` (start
// it at kMaxInflatedPerTag): a compressed frame is inflated once and only
// when what it claims fits what is left, which shrinks by that much. A
// frame past the budget gives false; its bytes stay as stored.
bool FrameContentView(const TID3v2Frame& frame, std::size_t& budget, ByteSpan& content);

// The 2.3/2.4 identifier for a 2.2 one ("TT2" gives "TIT2"), the identifier
// itself for a 4-character one, none for a 2.2 frame without counterpart.
std::optional<TFrameId> FrameIdFor23(const TFrameId& id);
// Identifiers name the same frame: capitals compared, 2.2 ones translated.
bool SameFrameId(const TFrameId& a, const TFrameId& b);
// A 2.2 PIC frame's data as APIC data: the 3-letter image format becomes a
// MIME type. None when the data is too short to hold the fields.
std::optional<Bytes> PicToApic(ByteSpan pic);

// A 2.2 text frame that no 2.3 identifier names, in a 2.3 form that keeps
// all it says and that no field reads: a TXXX frame described by the old
// identifier. None for other frames (a URL frame as WXXX would become the
// URL field).
std::optional<TID3v2Frame> UnnamedV22Frame(const TID3v2Frame& frame);

// The frames as a tag of `version` (3 or 4) writes them: 2.2 frames under
// their new identifiers, flags translated so they describe the data, frames
// of size 0 left out. A 2.4 tag gets a lone TYER frame as TDRC, the year
// frame its readers look for. False (EFBIG) when a frame is too large for
// the version, and (ENOTSUP, naming it) for a 2.2 frame that has no form in
// the version: it would be lost.
// Frames kept in the file (InFileAt) must have been given their bytes.
// `dataAt`, when given, gets for each frame where its data begins in `out`
// (-1 for a frame left out).
bool RenderID3v2Frames(const std::vector<TID3v2Frame>& frames, int version, Bytes& out,
                       std::vector<std::int64_t>* dataAt = nullptr);
// Header and frames, padded with zero bytes to `totalSize` when that is
// larger. False (EFBIG) when the tag is too large for a header.
bool BuildID3v2Tag(int version, const Bytes& frames, std::size_t totalSize, Bytes& out);

}  // namespace quenlar
