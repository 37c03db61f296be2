// Frame identifiers across versions: the 2.2 identifiers and their
// 2.3/2.4 counterparts, and the 2.2 frames that change form on the way.
#include <cerrno>
#include <string>

#include "ID3v2Frames.h"

namespace quenlar {

namespace {

// 2.2 frames that have a 2.3/2.4 counterpart: those of the standard and
// those a widely used player writes (its compilation flag and sort orders).
// CRM (encrypted meta frame) has none.
struct IdPair {
  // The 2.2 identifier: three letters and a zero byte.
  TFrameId v22;
  TFrameId v23;
};
// Looked up by a linear scan on the capitalised 2.2 identifier; a 2.2 identifier missing from this
// table has no 2.3/2.4 form.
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

// Local short names for the header's helpers, used by the functions below.
bool IsV22Id(const TFrameId& id) { return IsV22FrameId(id); }
TFrameId Upper(TFrameId id) { return UpperFrameId(id); }
bool IdentifierByte(std::uint8_t b) { return FrameIdByte(b); }

}  // namespace

std::optional<TFrameId> FrameIdFor23(const TFrameId& id) {
  // A 4-character identifier comes back as given, letter case kept; only 2.2 ones are capitalised
  // and looked up, so "tt2" gives "TIT2".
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
  // Byte-wise, letters compared as capitals; the loop stops at the first differing byte, so most
  // pairs cost one comparison.
  for (std::size_t k = 0; k < 4 && equal; ++k) equal = a[k] == b[k] || upper(a[k]) == upper(b[k]);
  if (equal) return true;
  // Two differing 4-character identifiers cannot name the same frame, so the table is skipped.
  if (!IsV22Id(a) && !IsV22Id(b)) return false;
  auto ca = FrameIdFor23(Upper(a)), cb = FrameIdFor23(Upper(b));
  // Two 2.2 identifiers without counterparts, or one without and a 4-character one, never match
  // here.
  return ca && cb && *ca == *cb;
}

std::optional<Bytes> PicToApic(ByteSpan pic) {
  // encoding, image format (3), picture type, description..., picture data
  if (pic.size() < 5) return std::nullopt;
  // The three format bytes after the encoding byte; trailing spaces and zero bytes are dropped and
  // capitals lowered, so "JPG" becomes "jpg" and "PN " becomes "pn".
  std::string format(reinterpret_cast<const char*>(pic.data() + 1), 3);
  while (!format.empty() && (format.back() == ' ' || format.back() == '\0')) format.pop_back();
  for (char& c : format)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::string mime;
  // "jpg" becomes "image/jpeg", "png" becomes "image/png"; the link marker is kept without an
  // image prefix.
  if (format == "-->") mime = format;  // the picture is a link
  else if (format == "jpg" || format == "jpeg") mime = "image/jpeg";
  else mime = "image/" + format;
  Bytes out;
  // Room for the encoding byte, the MIME type and its zero terminator, plus the bytes from offset
  // 4; that is at most this, since the 3 format bytes are dropped.
  out.reserve(pic.size() + mime.size() + 1);
  out.push_back(pic[0]);
  out.insert(out.end(), mime.begin(), mime.end());
  out.push_back(0);
  // From offset 4 on: picture type, description and picture data, copied unchanged.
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
  // Encodings 0 to 3 are defined; any other value leaves the frame without a TXXX form.
  if (encoding > 3) return std::nullopt;
  Bytes described{encoding};
  // Encoding 1 is UTF-16 with a byte order mark; FF FE marks little-endian, so each letter is
  // followed by its zero byte below.
  if (encoding == 1) described.insert(described.end(), {0xFF, 0xFE});
  for (std::size_t k = 0; k < 3; ++k) {
    const auto c = static_cast<std::uint8_t>(frame.ID[k]);
    // Encoding 2 is big-endian UTF-16 with no mark: the zero byte comes first. Encodings 0 and 3
    // take each letter as one byte, which the capitals and digits checked above allow.
    if (encoding == 1)
      described.insert(described.end(), {c, 0});
    else if (encoding == 2)
      described.insert(described.end(), {0, c});
    else
      described.push_back(c);
  }
  // The description's terminator: two zero bytes for the UTF-16 encodings, one otherwise.
  described.insert(described.end(), encoding == 1 || encoding == 2 ? 2 : 1, 0);
  TID3v2Frame out;
  out.ID = MakeFrameId("TXXX");
  out.Data = std::move(described);
  // The old text follows the description in the same encoding; the old encoding byte is skipped,
  // since it already leads `described`.
  out.Data.insert(out.Data.end(), frame.Data.begin() + 1, frame.Data.end());
  return out;
}

}  // namespace quenlar
