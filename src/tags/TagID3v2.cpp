#include "TagID3v2.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "ID3v2Text.h"
#include "TagFile.h"
#include "TagID3v1.h"
#include "TagText.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/FileNames.h"
#include "platform/LastError.h"
#include "platform/Numbers.h"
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

constexpr char kCommentLanguage[] = "eng";

TTextLayout LayoutOf(const TFrameId& id) {
  if (SameFrameId(id, MakeFrameId("COMM")) || SameFrameId(id, MakeFrameId("USLT")))
    return TTextLayout::LanguageDescription;
  if (SameFrameId(id, MakeFrameId("WXXX"))) return TTextLayout::DescriptionUrl;
  return TTextLayout::Plain;
}

bool FrameText(const TID3v2Frame& frame, std::size_t& budget, TFrameText& out) {
  ByteSpan content;
  if (!FrameContentView(frame, budget, content) || !DecodeFrameText(LayoutOf(frame.ID), content, out)) return false;
  // A frame with several values (the lists of 2.4, or a stray terminator
  // before more text) shows its first, as a reader that stops at the first
  // terminator does; the others stay in the frame.
  if (const std::size_t end = out.text.find(u'\0'); end != WString::npos) out.text.resize(end);
  return true;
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
  damage_.clear();
  inflateBudget_ = kMaxInflatedPerTag;
  unstorable_.reset();
}

void TID3v2Tag::SetVersion(std::int32_t value) {
  TTagObject::SetVersion(value);
  FrameIdTable = value == 2 ? &kFrameIds22 : &kFrameIds23;
}

// The frame of field `index` (see FieldFrame) and, when finding it took its
// text, that text in `text`, so a read decodes each frame it shows once.
int TID3v2Tag::FindFieldFrame(std::uint8_t index, TFrameText* text) const {
  if (index >= kID3v2FieldIds) return -1;
  // Both year frames are read; the one native to the tag's version first.
  // A fixed pair, as this runs for every field of every row shown.
  std::array<TFrameId, 2> ids{(*FrameIdTable)[index], (*FrameIdTable)[index]};
  std::size_t idCount = 1;
  if (index == tfYear) {
    ids = MajorVersion == 4 ? std::array{kTDRC, kTYER} : std::array{kTYER, kTDRC};
    idCount = 2;
  }
  const bool described = LayoutOf(ids.front()) == TTextLayout::LanguageDescription;
  const int count = static_cast<int>(Frames.size());
  auto find = [&](auto&& accept) {
    for (std::size_t k = 0; k < idCount; ++k)
      for (int i = 0; i < count; ++i)
        if (SameFrameId(Frames[static_cast<std::size_t>(i)].ID, ids[k]) && accept(Frames[static_cast<std::size_t>(i)]))
          return i;
    return -1;
  };
  TFrameText t;
  auto keep = [&](int i) {
    if (i >= 0 && text) *text = std::move(t);
    return i;
  };
  auto decoded = [&](const TID3v2Frame& f) { return FrameText(f, inflateBudget_, t); };
  // A comment without description is the comment; other comments carry
  // players' data (iTunNORM and the like) and are read only when no comment
  // without description has text. An empty one hides nothing.
  if (described) {
    int i = find([&](const TID3v2Frame& f) { return decoded(f) && t.description.empty() && !t.text.empty(); });
    if (i >= 0) return keep(i);
  }
  int i = find([&](const TID3v2Frame& f) { return decoded(f) && !t.text.empty(); });
  if (i >= 0) return keep(i);
  // None has text: the frame a set replaces, a comment without description first.
  if (described) {
    i = find([&](const TID3v2Frame& f) { return decoded(f) && t.description.empty(); });
    if (i >= 0) return keep(i);
  }
  i = find([](const TID3v2Frame&) { return true; });
  if (i >= 0 && text && !FrameText(Frames[static_cast<std::size_t>(i)], inflateBudget_, *text)) return -2;
  return i;
}

int TID3v2Tag::FieldFrame(std::uint8_t index) const { return FindFieldFrame(index, nullptr); }

WString TID3v2Tag::DoGetField(std::uint8_t index) {
  if (index == tfVersion) return u"V2." + Utf8ToWide(std::to_string(MajorVersion));
  TFrameText t;
  // -1: no frame; -2: a frame whose text cannot be decoded.
  if (FindFieldFrame(index, &t) < 0) return WString();
  // The comment is the one without description; a described one (a
  // player's iTunNORM and the like) is never shown in its place.
  if (index == tfComment && !t.description.empty()) return WString();
  return index == tfGenre ? GenreText(t.text) : t.text;
}

void TID3v2Tag::DoSetField(std::uint8_t index, const WString& value) {
  if (index >= kID3v2FieldIds) return;
  unstorable_[index] = false;
  const TFrameId id = index == tfYear && Version == 4 ? kTDRC : (*FrameIdTable)[index];
  const TTextLayout layout = LayoutOf(id);
  // The new frame takes the place of the one the field read. No other
  // frame may then show through: a text field keeps no second frame of
  // its identifier (readers differ in which one they show), a comment no
  // second one without description. Comments under a description are
  // players' data and stay, even the one shown for want of another: the
  // new comment goes before it and is read first. Further URL frames stay.
  const int read = FieldFrame(index);
  // The values after the first of a frame that holds several, and whether
  // the read frame is a comment under a description (a player's).
  std::vector<WString> moreValues;
  bool describedRead = false;
  // What the field shows now (see DoGetField), from the same decoding.
  WString shown;
  if (read >= 0) {
    ByteSpan content;
    TFrameText t;
    const TID3v2Frame& f = Frames[static_cast<std::size_t>(read)];
    if (FrameContentView(f, inflateBudget_, content) && DecodeFrameText(LayoutOf(f.ID), content, t)) {
      describedRead = !t.description.empty();
      const std::size_t first = t.text.find(u'\0');
      for (std::size_t from = first; from != WString::npos;) {
        const std::size_t to = t.text.find(u'\0', from + 1);
        moreValues.push_back(t.text.substr(from + 1, to == WString::npos ? WString::npos : to - from - 1));
        from = to;
      }
      if (first != WString::npos) t.text.resize(first);
      if (index == tfComment && describedRead) t.text.clear();  // not shown (see DoGetField)
      shown = index == tfGenre ? GenreText(t.text) : std::move(t.text);
    }
  }
  // Callers set every field before a save. A value that did not change
  // leaves a player's comment alone, and keeps a frame's further values
  // (written again in the chosen encoding); a new value stands alone.
  const bool unchanged = read >= 0 && !value.empty() && value == shown;
  if (unchanged && describedRead) return;
  if (!unchanged || layout != TTextLayout::Plain) moreValues.clear();
  std::vector<bool> drop(Frames.size(), false);
  for (std::size_t i = 0; i < Frames.size(); ++i) {
    const TID3v2Frame& f = Frames[i];
    if (static_cast<int>(i) == read) drop[i] = !describedRead;
    else if (index == tfYear) drop[i] = SameFrameId(f.ID, kTYER) || SameFrameId(f.ID, kTDRC);
    else if (!SameFrameId(f.ID, id)) continue;
    else if (layout == TTextLayout::Plain) drop[i] = true;
    else if (layout == TTextLayout::LanguageDescription) {
      TFrameText t;
      drop[i] = FrameText(f, inflateBudget_, t) && t.description.empty();
    }
  }
  std::size_t at = 0;  // where the read frame was, among the frames kept
  for (std::size_t i = 0; i < Frames.size() && static_cast<int>(i) < read; ++i) at += drop[i] ? 0 : 1;
  std::size_t k = 0;
  std::erase_if(Frames, [&](const TID3v2Frame&) { return drop[k++]; });
  if (read < 0) at = Frames.size();
  if (value.empty()) return;
  if (Encoding != kEncAnsi && Encoding != kEncUtf16 && Encoding != kEncUtf8) return;
  auto encoding = static_cast<std::uint8_t>(Encoding);
  // What the legacy code page lacks would be stored as "?": such a frame
  // is written in UTF-16, which every version allows, frame by frame.
  if (encoding == kEncAnsi && layout != TTextLayout::DescriptionUrl &&
      (!FitsLegacyCodePage(value) ||
       std::any_of(moreValues.begin(), moreValues.end(), [](const WString& v) { return !FitsLegacyCodePage(v); })))
    encoding = kEncUtf16;
  // A URL is 8-bit text whatever the encoding of the description.
  if (layout == TTextLayout::DescriptionUrl && !FitsLegacyCodePage(value)) unstorable_[index] = true;
  TID3v2Frame frame;
  frame.ID = id;
  Bytes& data = frame.Data;
  // Room for the text in any encoding (UTF-8 may take three bytes a unit),
  // so that the bytes below go in without growing the frame.
  std::size_t room = 10 + 3 * value.size();
  for (const WString& more : moreValues) room += 4 + 3 * more.size();
  data.reserve(room);
  data.push_back(encoding);
  if (layout == TTextLayout::LanguageDescription) data.insert(data.end(), kCommentLanguage, kCommentLanguage + 3);
  if (layout != TTextLayout::Plain) {
    // An empty description with its terminator.
    if (encoding == kEncUtf16) data.insert(data.end(), {0xFF, 0xFE, 0x00, 0x00});
    else data.push_back(0);
  }
  const Bytes text = EncodeID3v2Text(layout == TTextLayout::DescriptionUrl ? kEncAnsi : encoding, value);
  data.insert(data.end(), text.begin(), text.end());
  for (const WString& more : moreValues) {
    data.insert(data.end(), TerminatorWidth(encoding), 0);
    const Bytes next = EncodeID3v2Text(encoding, more);
    data.insert(data.end(), next.begin(), next.end());
  }
  Frames.insert(Frames.begin() + static_cast<std::ptrdiff_t>(std::min(at, Frames.size())), std::move(frame));
}

std::int64_t ID3v2TagSize(std::int64_t oldSize, std::int64_t total, std::int64_t block, bool& inPlace) {
  if (block <= 0) block = kID3v2PaddedSize;
  // A tag that a rewrite could have made (below) is written over in place.
  inPlace = oldSize >= total && oldSize < kID3v2PaddedSize + block;
  if (inPlace) return oldSize;
  // The audio keeps its place within its file system block: the copy of
  // the file then starts block-aligned on both sides, and file systems
  // that share blocks between files share the audio's rather than copy it.
  const std::int64_t size = std::max(total, kID3v2PaddedSize);
  const std::int64_t shift = ((oldSize - size) % block + block) % block;
  return size + shift;
}

bool TID3v2Tag::Render(std::int64_t oldSize, bool& inPlace, Bytes& tag, std::int64_t block) const {
  return RenderFrom(nullptr, oldSize, inPlace, tag, block, nullptr);
}

bool TID3v2Tag::RenderFrom(TStream* source, std::int64_t oldSize, bool& inPlace, Bytes& tag, std::int64_t block,
                           std::vector<std::int64_t>* inFileAt) const {
  if (Version != 3 && Version != 4) {
    SetLastError(EINVAL);
    return false;
  }
  if (Refusal()) return false;
  for (std::uint8_t index = 0; index < kID3v2FieldIds; ++index)
    if (unstorable_[index]) return FailUnstorable(index);
  Bytes frames;
  std::vector<std::int64_t> dataAt;
  if (std::none_of(Frames.begin(), Frames.end(), [](const TID3v2Frame& f) { return f.InFile(); })) {
    if (!RenderID3v2Frames(Frames, Version, frames)) return false;
  } else {
    // The pictures left in the file come back for the write only, in a
    // copy of the frames that ends with it.
    std::vector<TID3v2Frame> whole = Frames;
    for (TID3v2Frame& f : whole) {
      if (!f.InFile()) continue;
      Bytes picture;
      if (!source || !ReadInFilePicture(*source, f, f.InFileSize, picture)) return false;
      f.Data.insert(f.Data.end(), picture.begin(), picture.end());
      f.InFileAt = -1;
      f.InFileSize = 0;
    }
    if (!RenderID3v2Frames(whole, Version, frames, &dataAt)) return false;
  }
  if (inFileAt) {
    // Where each picture left in the file lies once this tag is written.
    inFileAt->assign(Frames.size(), -1);
    for (std::size_t i = 0; i < dataAt.size(); ++i)
      if (Frames[i].InFile() && dataAt[i] >= 0)
        (*inFileAt)[i] = static_cast<std::int64_t>(kID3v2HeaderSize + Frames[i].Data.size()) + dataAt[i];
  }
  const auto total = static_cast<std::int64_t>(kID3v2HeaderSize + frames.size());
  const std::int64_t size = ID3v2TagSize(oldSize, total, block, inPlace);
  return BuildID3v2Tag(Version, frames, static_cast<std::size_t>(size), tag);
}

void TID3v2Tag::PicturesMoved(const std::vector<std::int64_t>& inFileAt) {
  for (std::size_t i = 0; i < inFileAt.size() && i < Frames.size(); ++i)
    if (inFileAt[i] >= 0) Frames[i].InFileAt = inFileAt[i];
}

namespace {
// The tags a save or removal replaces, looked at in the open file, with the
// file's first page in `head` from the one first read: an old tag written
// over in place usually lies within it, and these are then the bytes a
// failed write puts back. False with the last error when a read fails; a
// file whose tags cannot be replaced fails with the reason.
bool ReadTagsForChange(TFileStream& file, TID3v2Tags& tags, Bytes& head) {
  std::int64_t fileSize = 0;
  if (!ReadID3v2Head(file, 0, head, tags, fileSize)) return false;
  if (tags.damage.empty()) return true;
  SetLastErrorText(EBADMSG, tags.damage);
  return false;
}
}  // namespace

bool TID3v2Tag::Refusal() const {
  if (!damage_.empty()) {
    SetLastErrorText(EBADMSG, damage_);
    return true;
  }
  if (incompleteError_ != 0) {
    SetLastError(incompleteError_);
    return true;
  }
  return false;
}

bool TID3v2Tag::DoSave(const std::string& fileName) {
  auto change = TFileChange::Open(fileName, ChangeContext());
  TID3v2Tags tags;
  Bytes head;
  if (!change || !ReadTagsForChange(change->Stream(), tags, head)) return false;
  bool inPlace = false;
  Bytes tag;
  std::vector<std::int64_t> moved;
  if (!RenderFrom(&change->Stream(), tags.end, inPlace, tag, change->BlockSize(), &moved)) return false;
  const bool ok = inPlace ? change->Overwrite(0, tag, &head) && change->Finish() : change->Rewrite(tags.end, &tag);
  if (ok) PicturesMoved(moved);
  return ok;
}

bool TID3v2Tag::DoSaveOpen(TTagFile& file) {
  TFileChange& change = file.Change();
  // The tag's length comes from the read, so the file must be as read.
  if (!change.StillAsOpened()) return false;
  std::int64_t oldSize = file.HeadTagSize();
  if (oldSize < 0) {
    TID3v2Tags tags;
    Bytes head;
    if (!ReadTagsForChange(change.Stream(), tags, head)) return false;
    oldSize = tags.end;
  }
  bool inPlace = false;
  Bytes tag;
  std::vector<std::int64_t> moved;
  if (!RenderFrom(&change.Stream(), oldSize, inPlace, tag, change.BlockSize(), &moved)) return false;
  // The file is as read, so the read's bytes are what the write replaces.
  const bool ok =
      inPlace ? change.Overwrite(0, tag, &file.HeadBytes()) && change.Finish() : change.Rewrite(oldSize, &tag);
  if (ok) PicturesMoved(moved);
  return ok;
}

bool TID3v2Tag::DoRemove(const std::string& fileName) {
  auto change = TFileChange::Open(fileName, ChangeContext());
  TID3v2Tags tags;
  Bytes head;
  if (!change || !ReadTagsForChange(change->Stream(), tags, head)) return false;
  // Nothing to remove is not a failure; the file stays untouched.
  if (tags.headers.empty()) return true;
  return change->Rewrite(tags.end, nullptr);
}

std::unique_ptr<TID3v2Tag> NewID3v2Tag() {
  auto tag = std::unique_ptr<TID3v2Tag>(new TID3v2Tag());
  tag->ResetData();
  return tag;
}

}  // namespace quenlar
