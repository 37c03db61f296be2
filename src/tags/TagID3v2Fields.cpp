// The ID3v2 tag's fields beyond the seven (by the field table) and its
// frames as key/value items.
#include <algorithm>
#include <cerrno>

#include "TagText.h"
#include "FieldTable.h"
#include "ID3v2Text.h"
#include "TagID3v2.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

constexpr TFrameId kTXXX = MakeFrameId("TXXX");
constexpr TFrameId kCOMM = MakeFrameId("COMM");
constexpr TFrameId kUSLT = MakeFrameId("USLT");
constexpr char kDefaultLanguage[] = "eng";

// Copies at most four characters and leaves the rest zero, so a three-letter 2.2 identifier such
// as "TT2" ends in a zero byte; IdText and IsV22 rely on that byte.
TFrameId IdOf(std::string_view text) {
  TFrameId id{};
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 4), id.begin());
  return id;
}

std::string IdText(const TFrameId& id) {
  // A 2.2 identifier is shown as its 2.3 counterpart when FrameIdFor23 knows one; otherwise it is
  // shown as is, in three letters when its fourth byte is zero.
  const TFrameId four = FrameIdFor23(id).value_or(id);
  return std::string(four.data(), four[3] == '\0' ? 3 : 4);
}

char AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char>(c - 32) : static_cast<char>(c); }

// Descriptions of user text are compared without regard to ASCII case:
// writers differ in "replaygain_track_gain" and "REPLAYGAIN_TRACK_GAIN".
bool SameDescription(WStringView a, WStringView b) {
  // Sizes are compared first, so std::equal never reads past the shorter view.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return AsciiUpper(x) == AsciiUpper(y); });
}

TTextLayout LayoutOfId(const TFrameId& id) {
  if (SameFrameId(id, kCOMM) || SameFrameId(id, kUSLT)) return TTextLayout::LanguageDescription;
  if (SameFrameId(id, kTXXX)) return TTextLayout::DescriptionText;
  return TTextLayout::Plain;
}

// Text frames other than TXXX; URL frames and the rest are kept as bytes.
bool IsTextId(const TFrameId& id) {
  // 2.2 identifiers are mapped first; any identifier starting with 'T' counts here, TXXX included.
  const TFrameId four = FrameIdFor23(id).value_or(id);
  return four[0] == 'T' || SameFrameId(four, kCOMM) || SameFrameId(four, kUSLT);
}

// The frames that may hold a field, the one of the tag's version first.
std::vector<TFrameId> IdsOf(const TFieldDef& field, std::uint8_t major) {
  // A user text field is looked for only in TXXX frames, whatever the version.
  if (field.txxx) return {kTXXX};
  std::vector<TFrameId> ids;
  // The read version's own identifier comes first (2.4 for major 4, 2.2 for major 2, 2.3
  // otherwise, a tag not read included); for major 3 the order is id23, id24, id23, id22, and the
  // loop drops the repeat.
  const char* byVersion[] = {major == 4 ? field.id24 : major == 2 ? field.id22 : field.id23, field.id24, field.id23,
                             field.id22};
  for (const char* text : byVersion) {
    // A field without an identifier for some version skips it, so a field with none at all yields
    // an empty list.
    if (!text || !*text) continue;
    const TFrameId id = IdOf(text);
    if (std::none_of(ids.begin(), ids.end(), [&](const TFrameId& k) { return SameFrameId(k, id); })) ids.push_back(id);
  }
  return ids;
}

// Without `c` the whole text is kept, because find returns npos and substr(0, npos) takes
// everything.
WString Before(const WString& text, char16_t c) { return text.substr(0, text.find(c)); }
WString After(const WString& text, char16_t c) {
  const std::size_t at = text.find(c);
  // Without `c` nothing is kept, so "5" has no total.
  return at == WString::npos ? WString() : text.substr(at + 1);
}

}  // namespace

// Up to three passes, each trying the identifiers in IdsOf order and the frames in file order, so
// the version's own identifier wins. The layout of the first identifier is used to decode every
// candidate.
int TID3v2Tag::FindTableFrame(const TFieldDef& field, TFrameText* text) const {
  const std::vector<TFrameId> ids = IdsOf(field, MajorVersion);
  if (ids.empty()) return -1;
  const TTextLayout layout = LayoutOfId(ids.front());
  const WString wanted = field.txxx ? AnsiToWide(field.txxx) : WString();
  TFrameText t;
  auto find = [&](auto&& accept) {
    for (const TFrameId& id : ids)
      for (std::size_t i = 0; i < Frames.size(); ++i) {
        if (!SameFrameId(Frames[i].ID, id)) continue;
        ByteSpan content;
        // Frames whose content cannot be reached (for example when the inflate budget runs out) or
        // decoded are passed over, not treated as a match.
        if (!FrameContentView(Frames[i], inflateBudget_, content) || !DecodeFrameText(layout, content, t)) continue;
        // A user text matches only on its description, ignoring ASCII case.
        if (field.txxx && !SameDescription(t.description, wanted)) continue;
        if (accept()) return static_cast<int>(i);
      }
    return -1;
  };
  // Lyrics: the ones without description first, as for the comment.
  int i = layout == TTextLayout::LanguageDescription ? find([&] { return t.description.empty() && !t.text.empty(); })
                                                      : -1;
  if (i < 0) i = find([&] { return !t.text.empty(); });
  // The last pass accepts an empty frame, so that setting the field replaces it rather than adding
  // a second one.
  if (i < 0) i = find([] { return true; });
  // `t` still holds the found frame's decoding because the search returns right after accept.
  if (i >= 0 && text) *text = std::move(t);
  return i;
}

WString TID3v2Tag::DoGetText(const TFieldDef& field) {
  // The seven read as they always have.
  if (field.slot < kCommonFieldCount) return TTagObject::DoGetText(field);
  TFrameText t;
  if (FindTableFrame(field, &t) < 0) return WString();
  // Only the first value counts, and the total is what follows its '/': "5/12" gives "12" and "5"
  // gives an empty text.
  if (field.kind == TFieldKind::Total) return After(Before(t.text, u'\0'), u'/');
  return JoinShownValues(SplitValues(t.text, kNulSeparator));
}

template <class Drop>
void TID3v2Tag::ReplaceFrames(Drop&& drop, std::optional<TID3v2Frame> frame) {
  // Frames.size() marks "no frame dropped yet"; it cannot occur once set, because kept.size() is
  // always below Frames.size() inside the loop.
  std::size_t at = Frames.size();
  std::vector<TID3v2Frame> kept;
  kept.reserve(Frames.size() + 1);
  for (std::size_t i = 0; i < Frames.size(); ++i) {
    if (!drop(Frames[i])) {
      kept.push_back(std::move(Frames[i]));
      continue;
    }
    // The new frame goes where the first dropped one was among the kept: dropping B from [A, B, C,
    // B] gives [A, new, C].
    if (at == Frames.size()) at = kept.size();
  }
  // The min puts the frame at the end when nothing was dropped; with no frame the call only
  // removes.
  if (frame) kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(std::min(at, kept.size())), std::move(*frame));
  Frames = std::move(kept);
}

TID3v2Frame TID3v2Tag::MakeTextFrame(const TFrameId& id, TTextLayout layout, const std::string& language,
                                     const WString& description, std::vector<WString> values) const {
  // 2.3 has no list: several values are joined as the options say.
  if (Version != 4 && values.size() > 1) values = {JoinShownValues(values, ListSeparator)};
  // Both UTF-16 encodings are written as kEncUtf16, and any encoding other than UTF-16 or UTF-8
  // becomes the legacy code page.
  std::uint8_t encoding = Encoding == kEncUtf16 || Encoding == kEncUtf16BE ? kEncUtf16 : Encoding == kEncUtf8 ? kEncUtf8 : kEncAnsi;
  // What the legacy code page lacks goes in UTF-16, as for the seven.
  const bool fits = FitsLegacyCodePage(description) &&
                    std::all_of(values.begin(), values.end(), [](const WString& v) { return FitsLegacyCodePage(v); });
  if (encoding == kEncAnsi && !fits) encoding = kEncUtf16;
  TID3v2Frame frame;
  frame.ID = id;
  Bytes& data = frame.Data;
  // An upper bound of three bytes per character plus the encoding, language and terminators; it
  // only sizes the reservation.
  std::size_t room = 8 + 3 * description.size();
  for (const WString& v : values) room += 4 + 3 * v.size();
  data.reserve(room);
  data.push_back(encoding);
  if (layout == TTextLayout::LanguageDescription) {
    // A language that is not exactly three characters, an empty one from a field with no frame
    // included, is written as "eng".
    const std::string_view lang = language.size() == 3 ? std::string_view(language) : std::string_view(kDefaultLanguage);
    for (char c : lang) data.push_back(static_cast<std::uint8_t>(c));
  }
  if (layout == TTextLayout::LanguageDescription || layout == TTextLayout::DescriptionText) {
    const Bytes d = EncodeID3v2Text(encoding, description);
    data.insert(data.end(), d.begin(), d.end());
    // The description always ends with one terminator of the encoding's width, even when it is
    // empty.
    data.insert(data.end(), TerminatorWidth(encoding), 0);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Values are separated by a terminator, and no terminator follows the last one.
    if (i > 0) data.insert(data.end(), TerminatorWidth(encoding), 0);
    const Bytes v = EncodeID3v2Text(encoding, values[i]);
    data.insert(data.end(), v.begin(), v.end());
  }
  return frame;
}

void TID3v2Tag::DoSetText(const TFieldDef& field, const WString& value) {
  if (field.slot < kCommonFieldCount) return TTagObject::DoSetText(field, value);
  const std::vector<TFrameId> ids = IdsOf(field, MajorVersion);
  if (ids.empty()) return;
  const TTextLayout layout = LayoutOfId(ids.front());
  TFrameText read;
  const int at = FindTableFrame(field, &read);
  std::vector<WString> values{value};
  // The total is rebuilt around the number in the frame: "5/10" set to "12" becomes "5/12", and
  // set to empty becomes "5". With no frame it becomes "/12".
  if (field.kind == TFieldKind::Total) {
    // The total shares its frame with the number before the "/".
    const WString number = at >= 0 ? Before(Before(read.text, u'\0'), u'/') : WString();
    values = {value.empty() ? number : number + u"/" + value};
  } else if (field.kind == TFieldKind::Several) {
    values = SplitShownValues(value);
  }
  // A single empty value means removal: the field's frames are dropped and none is written.
  const bool keep = !values.front().empty() || values.size() > 1;
  const WString wanted = field.txxx ? AnsiToWide(field.txxx) : WString();
  // The frames are looked up by the version read (MajorVersion) but written under the identifier
  // of the version saved; any version other than 4 writes the 2.3 one.
  const TFrameId writeId = field.txxx ? kTXXX : IdOf(Version == 4 ? field.id24 : field.id23);
  // The frames of the field go: a text field keeps no second frame that
  // readers could show instead; lyrics and user text only those of the
  // same description.
  auto drop = [&](const TID3v2Frame& f) {
    if (std::none_of(ids.begin(), ids.end(), [&](const TFrameId& id) { return SameFrameId(f.ID, id); })) return false;
    // For a plain text field, every frame under any of the field's identifiers is dropped, not
    // only the one found.
    if (layout == TTextLayout::Plain) return true;
    TFrameText t;
    ByteSpan content;
    // A frame that cannot be decoded is kept as it is, never dropped.
    if (!FrameContentView(f, inflateBudget_, content) || !DecodeFrameText(layout, content, t)) return false;
    // A comment or lyrics frame is dropped only when its description matches exactly the one read;
    // when no frame was found, that description is empty.
    return field.txxx ? SameDescription(t.description, wanted) : t.description == read.description;
  };
  std::optional<TID3v2Frame> frame;
  if (keep) {
    // A user text read keeps its description as written ("replaygain_..."
    // stays in lower case).
    const WString description = field.txxx && at < 0 ? wanted : read.description;
    frame = MakeTextFrame(writeId, layout, read.language, description, std::move(values));
  }
  ReplaceFrames(drop, std::move(frame));
}

std::vector<TTagItem> TID3v2Tag::DoItems() {
  std::vector<TTagItem> items;
  items.reserve(Frames.size());
  for (const TID3v2Frame& f : Frames) {
    TTagItem item;
    item.key = IdText(f.ID);
    const TTextLayout layout = LayoutOfId(f.ID);
    TFrameText t;
    ByteSpan content;
    // Frames that are not text, or whose content cannot be decoded, are listed by key alone and
    // marked binary.
    if (!IsTextId(f.ID) || !FrameContentView(f, inflateBudget_, content) || !DecodeFrameText(layout, content, t)) {
      item.binary = true;
      items.push_back(std::move(item));
      continue;
    }
    // Keys take the form "COMM:eng:description" or "TXXX:description", which DoSetItem parses
    // back.
    if (layout == TTextLayout::LanguageDescription) item.key += ":" + t.language + ":" + WideToUtf8(t.description);
    else if (layout == TTextLayout::DescriptionText) item.key += ":" + WideToUtf8(t.description);
    item.values =
        layout == TTextLayout::LanguageDescription ? std::vector<WString>{t.text} : SplitValues(t.text, kNulSeparator);
    items.push_back(std::move(item));
  }
  return items;
}

bool TID3v2Tag::DoSetItem(std::string_view key, const std::vector<WString>& values) {
  // A key that names a table field goes through SetText, so it follows that field's own rules.
  if (const int row = FieldRowOfKey(key); row >= 0) {
    const TFieldDef& field = FieldTable()[static_cast<std::size_t>(row)];
    SetText(field, JoinShownValues(values));
    return true;
  }
  const std::size_t colon = key.find(':');
  const std::string_view idText = key.substr(0, colon);
  // The identifier is the text before the first colon, cut to four characters; the size check
  // below rejects longer ones.
  const TFrameId id = IdOf(idText);
  const TTextLayout layout = LayoutOfId(id);
  const bool described = layout != TTextLayout::Plain;
  std::string language;
  WString description;
  if (described) {
    if (colon == std::string_view::npos) {
      SetLastErrorText(EINVAL, u"Name the frame's description after a colon: " + Utf8ToWide(std::string(key)));
      return false;
    }
    std::string_view rest = key.substr(colon + 1);
    if (layout == TTextLayout::LanguageDescription) {
      const std::size_t second = rest.find(':');
      language = std::string(rest.substr(0, second));
      // With no second colon ("COMM:eng") the description is empty; the description may itself
      // contain colons.
      rest = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
      if (language.size() != 3) {
        SetLastErrorText(EINVAL, u"Name the frame's language in three letters: " + Utf8ToWide(std::string(key)));
        return false;
      }
    }
    description = Utf8ToWide(std::string(rest));
  }
  // Only four-letter identifiers of uppercase letters or digits starting with 'T' pass, TXXX
  // included; three-letter 2.2 identifiers are refused.
  const bool textFrame = idText.size() == 4 && id[0] == 'T' &&
                         std::all_of(idText.begin(), idText.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
  // COMM and USLT are allowed in addition to text frames.
  if (!textFrame && layout != TTextLayout::LanguageDescription) {
    SetLastErrorText(EINVAL, u"Not a field or text frame: " + Utf8ToWide(std::string(key)));
    return false;
  }
  if (!described && colon != std::string_view::npos) {
    SetLastErrorText(EINVAL, u"A text frame has no description: " + Utf8ToWide(std::string(key)));
    return false;
  }
  auto drop = [&](const TID3v2Frame& f) {
    if (!SameFrameId(f.ID, id)) return false;
    if (!described) return true;
    TFrameText t;
    ByteSpan content;
    if (!FrameContentView(f, inflateBudget_, content) || !DecodeFrameText(layout, content, t)) return false;
    if (layout == TTextLayout::DescriptionText) return SameDescription(t.description, description);
    // A comment or lyrics frame is replaced only when both its exact description and its language
    // match.
    return t.description == description && t.language == language;
  };
  std::optional<TID3v2Frame> frame;
  // An empty list or a single empty value removes the matching frames, and the call still
  // succeeds.
  const bool keep = !values.empty() && (values.size() > 1 || !values.front().empty());
  if (keep) {
    // Comments and lyrics are one text: values given apart are lines.
    std::vector<WString> v = values;
    if (layout == TTextLayout::LanguageDescription) v = {JoinShownValues(values, u"\n")};
    frame = MakeTextFrame(id, layout, language, description, std::move(v));
  }
  ReplaceFrames(drop, std::move(frame));
  return true;
}

}  // namespace quenlar
