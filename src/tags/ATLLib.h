#pragma once
// Small routines shared by the tag units: trimming, byte order, number
// parsing (StrToIntDef lives in the platform layer, shared with the text
// layer), file opening, and the one sequence that changes the end of a file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Numbers.h"  // StrToIntDef
#include "platform/SafeWrite.h"
#include "platform/Stream.h"
#include "platform/Types.h"

namespace quenlar {

// Characters with codes below 33 (NUL, control characters, space) go.
std::string TrimRight(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string Trim(std::string_view s);
WString TrimRight(WStringView s);
WString TrimLeft(WStringView s);
WString Trim(WStringView s);

constexpr std::uint32_t ReverseBytes32(std::uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

// An optional sign and the decimal digits up to the first other character;
// no digits give 0; leading spaces are not skipped ("3/12" gives 3).
std::int32_t ParseLeadingInt(std::string_view text);

// Whether the legacy code page holds `text` as it is: what it lacks would
// be written as "?".
bool FitsLegacyCodePage(WStringView text);
// For a tag that stores its text in the legacy code page only: the last
// error EILSEQ with "<field> cannot be stored in code page <n>", and false.
bool FailUnstorable(std::uint8_t fieldIndex);

std::unique_ptr<TFileStream> OpenRead(const std::string& fileName);
std::unique_ptr<TFileStream> OpenReadWrite(const std::string& fileName);
std::unique_ptr<TFileStream> CreateReadWrite(const std::string& fileName);

}  // namespace quenlar

namespace quenlar {

// What one change of the end of a file does: everything from `cutAt` on
// becomes `tail`. A negative `cutAt` means there is nothing to change.
struct TTailEdit {
  std::int64_t cutAt = -1;
  Bytes tail;
};
// Reads the layout it needs from the file (seen through its last page) and
// fills the edit; false with the last error refuses the change.
using TTailPlan = std::function<bool(TStream& file, TTailEdit& edit)>;
enum class TTailProbe {
  None,        // a save: the file is opened for the change at once
  ReadFirst,   // a removal: `plan` first runs on the file opened for reading
               // only, so a file with nothing to remove is left alone, even
               // one we may not write
};
// The one sequence by which the ID3v1, Lyrics3 and APE tags change a file:
// open the change (lock, journal), load the last page, let `plan` read the
// trailer layout and build the new tail, replace the tail in one step, finish
// the change. True when the file was changed as planned or needed no change.
bool ChangeFileTail(const std::string& fileName, const TChangeContext& context, const TTailPlan& plan,
                    TTailProbe probe = TTailProbe::None);
class TTagFile;
// The same change through a file opened for a read and a save: `plan` runs
// on the last page that read loaded, once the file is known unchanged since.
bool ChangeFileTail(TTagFile& file, const TTailPlan& plan);

// Reads up to `count` bytes that end at `end` (clamped to the file's start).
bool ReadBytesBefore(TStream& file, std::int64_t end, std::int64_t count, Bytes& out);

// The tags at the end of a file without pictures (ID3v1, a Lyrics3 block, an
// APE tag) mostly lie within its last page: one read of it serves all the
// small reads a reader or a change makes there.
inline constexpr std::int64_t kTailWindow = 4096;

// A file seen through a copy of its last bytes: reads inside the copy come
// from memory, other reads go to the file. Writes and size changes go to the
// file and drop the copy, so later reads see the file as it is.
class TTailWindow final : public TStream {
 public:
  explicit TTailWindow(TStream& file) : file_(file) {}
  // Reads the last `window` bytes (all of a smaller file). False with the
  // last error when that read fails.
  bool Load(std::int64_t window = kTailWindow);

  std::int64_t Size() override { return file_.Size(); }
  std::int64_t Position() override { return pos_; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Read(void* buffer, std::int64_t count) override;
  bool Write(const void* buffer, std::int64_t count) override;
  bool SetSize(std::int64_t size) override;

 private:
  TStream& file_;
  std::int64_t pos_ = 0;
  std::int64_t start_ = 0;  // where the copy begins in the file
  bool valid_ = false;
  std::unique_ptr<std::uint8_t[]> copy_;
  std::int64_t copySize_ = 0;
};

// A file opened once for a read of its tag and the save that follows it, as
// one command that reads and then sets does: the save writes through the
// descriptor of the read and relies on what the read learnt, rather than
// opening and reading the file again. The change's lock is held from the
// read to the save, so no other Quenlar process comes between them; what a
// program that takes no lock did meanwhile is caught by the size and time
// check before the save writes. One read and one save per open.
class TTagFile {
 public:
  // Null with the last error when the file cannot be opened for a change
  // (see TFileChange::Open), which writes as `context` says.
  static std::unique_ptr<TTagFile> Open(const std::string& path, const TChangeContext& context);
  static std::unique_ptr<TTagFile> Open(const std::string& path);

  TFileChange& Change() { return *change_; }
  TFileStream& Stream() { return change_->Stream(); }
  // The last page of the file, read on first use: the read and the save of
  // a tag at the end of the file share it. Null with the last error when
  // that read fails.
  TTailWindow* Tail();
  // The length of the ID3v2 tag at the head as the read found it (0 for
  // none), or -1 before a read of the head.
  std::int64_t HeadTagSize() const { return headTagSize_; }
  void SetHeadTagSize(std::int64_t size) { headTagSize_ = size; }
  // The bytes the read took from the start of the file (the ID3v2 tag
  // whole, when it read it whole): a save in place puts them back should
  // its write fail, rather than reading them again.
  Bytes& HeadBytes() { return headBytes_; }

 private:
  TTagFile() = default;
  std::unique_ptr<TFileChange> change_;
  std::unique_ptr<TTailWindow> tail_;
  std::int64_t headTagSize_ = -1;
  Bytes headBytes_;
};

}  // namespace quenlar
