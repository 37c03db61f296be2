/*
 * Holds the tag units' small helpers and the one path by which a file's end is rewritten. The trim
 * functions work on views and build a string once. TTailWindow wraps a stream with a copy of its
 * last bytes, so small reads near the end are served from memory, and any write or size change
 * drops that copy. ChangeFileTail runs a TTailPlan over a loaded window, then passes the TTailEdit
 * it fills to TFileChange::ReplaceTail and Finish. TTagFile keeps one TFileChange and, on demand,
 * one window, so that a read and its later save share both.
 */
#include "ATLLib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

// Each code unit is compared as an unsigned value, so bytes 128..255 of multibyte text are kept
// and only codes 0..32 are removed.
template <typename View>
View TrimRightView(View s) {
  while (!s.empty() && static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(s.back())) < 33)
    s.remove_suffix(1);
  return s;
}

template <typename View>
View TrimLeftView(View s) {
  while (!s.empty() && static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(s.front())) < 33)
    s.remove_prefix(1);
  return s;
}

}  // namespace

std::string TrimRight(std::string_view s) { return std::string(TrimRightView(s)); }
std::string TrimLeft(std::string_view s) { return std::string(TrimLeftView(s)); }
// The right end is trimmed first and then the left, both on views, so only one string is built; an
// input of nothing but blanks gives an empty string.
std::string Trim(std::string_view s) { return std::string(TrimLeftView(TrimRightView(s))); }
WString TrimRight(WStringView s) { return WString(TrimRightView(s)); }
WString TrimLeft(WStringView s) { return WString(TrimLeftView(s)); }
WString Trim(WStringView s) { return WString(TrimLeftView(TrimRightView(s))); }

std::int32_t ParseLeadingInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  // A lone sign with no digits after it still yields 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  // Example: "-42abc" takes the sign, builds 4 and then 42, stops at 'a' and returns -42.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The value is clamped after each digit, so the 64-bit sum never overflows: "99999999999"
    // gives 2147483647, and with a leading "-" it gives -2147483647.
    if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

bool FitsLegacyCodePage(WStringView text) {
  // Plain ASCII is in every legacy code page Quenlar offers.
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) return true;
  // The text is converted to the code page and back; any character the code page lacks comes back
  // changed, so the comparison fails.
  return AnsiToWide(WideToAnsi(text)) == text;
}

bool FailUnstorable(std::uint8_t fieldIndex) {
  static constexpr const char16_t* kNames[] = {
      u"Track",     u"Title", u"Artist",        u"Album",    u"Year",   u"Comment",         u"Genre",
      u"Composer",  u"Encoder", u"Copyright",   u"URL",      u"Content group", u"Language", u"Lyrics",
      u"Original artist", u"Image location"};
  // Indexes 0..15 have a name in kNames; any higher index is reported as "A field".
  const WString name = fieldIndex < std::size(kNames) ? WString(kNames[fieldIndex]) : WString(u"A field");
  SetLastErrorText(EILSEQ, name + u" cannot be stored in code page " + Utf8ToWide(std::to_string(LegacyCodePage())));
  // The result is always false, so a caller can return this call directly as its own failure.
  return false;
}

std::unique_ptr<TFileStream> OpenRead(const std::string& fileName) { return TFileStream::OpenRead(fileName); }
std::unique_ptr<TFileStream> OpenReadWrite(const std::string& fileName) { return TFileStream::OpenReadWrite(fileName); }
std::unique_ptr<TFileStream> CreateReadWrite(const std::string& fileName) { return TFileStream::CreateReadWrite(fileName); }

}  // namespace quenlar

#include "platform/LastError.h"
#include "platform/SafeWrite.h"

namespace quenlar {

bool ReadBytesBefore(TStream& file, std::int64_t end, std::int64_t count, Bytes& out) {
  // Example: end 100 with count 128 starts at 0 and reads 100 bytes; end 0 gives an empty result
  // and true without a seek.
  std::int64_t start = end - count < 0 ? 0 : end - count;
  out.resize(static_cast<std::size_t>(end - start));
  if (out.empty()) return true;
  if (file.Seek(start, SeekOrigin::Begin) < 0) return false;
  return file.ReadExact(out.data(), static_cast<std::int64_t>(out.size()));
}

bool TTailWindow::Load(std::int64_t window) {
  const std::int64_t size = file_.Size();
  if (size < 0) return false;
  // The copy is marked invalid before the read, so a failed Load leaves Read going to the file
  // instead of to a partial copy.
  valid_ = false;
  // Example: a 10000-byte file with a 4096-byte window copies bytes 5904..9999; a file smaller
  // than the window is copied whole from 0.
  start_ = std::max<std::int64_t>(0, size - window);
  copySize_ = size - start_;
  // Not zeroed first: every byte is read over at once.
  copy_.reset(new std::uint8_t[static_cast<std::size_t>(copySize_)]);
  if (copySize_ > 0 && (file_.Seek(start_, SeekOrigin::Begin) < 0 || !file_.ReadExact(copy_.get(), copySize_)))
    return false;
  valid_ = true;
  return true;
}

// Only a negative target is refused; a position past the end is kept, and reads there return 0.
// End is measured from the file's current size.
std::int64_t TTailWindow::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = pos_;
  if (origin == SeekOrigin::End) {
    base = file_.Size();
    if (base < 0) return -1;
  }
  if (base + offset < 0) {
    SetLastError(EINVAL);
    return -1;
  }
  return pos_ = base + offset;
}

std::int64_t TTailWindow::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // The copy reaches the end of the file, so a read that starts inside it
  // ends inside it or at the end of the file.
  if (valid_ && pos_ >= start_) {
    const std::int64_t end = start_ + copySize_;
    // Example: with the copy at 5904..9999, a 100-byte read at 9990 returns 10 bytes; a read at or
    // past 10000 returns 0.
    const std::int64_t n = std::min(count, std::max<std::int64_t>(0, end - pos_));
    if (n > 0) std::memcpy(buffer, copy_.get() + (pos_ - start_), static_cast<std::size_t>(n));
    pos_ += n;
    return n;
  }
  // The file is positioned from pos_ on every uncopied read, because the window keeps its own
  // position apart from the file's.
  if (file_.Seek(pos_, SeekOrigin::Begin) < 0) return -1;
  const std::int64_t got = file_.Read(buffer, count);
  // A failed read returns its negative result and leaves pos_ unchanged.
  if (got > 0) pos_ += got;
  return got;
}

bool TTailWindow::Write(const void* buffer, std::int64_t count) {
  // The copy is dropped before the write is attempted, so even a failed write leaves no stale
  // bytes behind for later reads.
  valid_ = false;
  if (file_.Seek(pos_, SeekOrigin::Begin) < 0 || !file_.Write(buffer, count)) return false;
  pos_ += count > 0 ? count : 0;
  return true;
}

bool TTailWindow::SetSize(std::int64_t size) {
  valid_ = false;
  return file_.SetSize(size);
}

namespace {
// The plan over the loaded last page, then the one replacement of the tail.
bool ChangeTail(TFileChange& change, TTailWindow& file, const TTailPlan& plan) {
  TTailEdit edit;
  // A plan that returns false refuses the change and keeps its last error; a negative cutAt means
  // success with neither ReplaceTail nor Finish run.
  if (!plan(file, edit)) return false;
  if (edit.cutAt < 0) return true;
  return change.ReplaceTail(file, edit.cutAt, edit.tail) && change.Finish();
}
}  // namespace

bool ChangeFileTail(const std::string& fileName, const TChangeContext& context, const TTailPlan& plan,
                    TTailProbe probe) {
  // The probe's edit is thrown away: it only decides whether the file needs to be opened for a
  // change at all.
  if (probe == TTailProbe::ReadFirst) {
    auto file = OpenRead(fileName);
    if (!file) return false;
    TTailWindow tail(*file);
    TTailEdit edit;
    if (!tail.Load() || !plan(tail, edit)) return false;
    if (edit.cutAt < 0) return true;
  }
  auto change = TFileChange::Open(fileName, context);
  if (!change) return false;
  // The plan runs again on the locked file: what the probe saw may have
  // changed before the lock was taken.
  TTailWindow file(change->Stream());
  return file.Load() && ChangeTail(*change, file, plan);
}

bool ChangeFileTail(TTagFile& file, const TTailPlan& plan) {
  // Refuses when the file differs from how it was opened, since the plan relies on the window
  // loaded by the earlier read.
  if (!file.Change().StillAsOpened()) return false;
  TTailWindow* tail = file.Tail();
  return tail && ChangeTail(file.Change(), *tail, plan);
}

std::unique_ptr<TTagFile> TTagFile::Open(const std::string& path) { return Open(path, AmbientChangeContext()); }

std::unique_ptr<TTagFile> TTagFile::Open(const std::string& path, const TChangeContext& context) {
  auto change = TFileChange::Open(path, context);
  if (!change) return nullptr;
  auto file = std::unique_ptr<TTagFile>(new TTagFile());
  file->change_ = std::move(change);
  return file;
}

TTailWindow* TTagFile::Tail() {
  // Only a successful load is kept; after a failure tail_ stays empty, so the next call tries
  // again.
  if (tail_) return tail_.get();
  auto tail = std::make_unique<TTailWindow>(Stream());
  if (!tail->Load()) return nullptr;
  tail_ = std::move(tail);
  return tail_.get();
}

}  // namespace quenlar
