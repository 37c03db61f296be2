#include "AudioCheck.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/LastError.h"
#include "platform/Stream.h"

namespace quenlar {

namespace {

// A frame header: 11 set sync bits, a layer that is not reserved, a bit
// rate index that is not "bad" and a sample rate that is not reserved.
bool MpegFrameAt(std::string_view head) {
  if (head.size() < 4) return false;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  return b(0) == 0xFF && (b(1) & 0xE0) == 0xE0 && (b(1) & 0x06) != 0 && (b(2) & 0xF0) != 0xF0 &&
         (b(2) & 0x0C) != 0x0C;
}

}  // namespace

bool ReadAudioSignature(const std::string& path, bool& isAudio) {
  isAudio = false;
  auto file = TFileStream::OpenRead(path);
  if (!file) return false;
  const std::int64_t size = file->Size();
  if (size < 0) return false;
  std::string head(static_cast<std::size_t>(std::min<std::int64_t>(size, 8)), '\0');
  if (!file->ReadExact(head.data(), static_cast<std::int64_t>(head.size()))) return false;
  if (head.starts_with("ID3") || head.starts_with("MAC ") || head.starts_with("APETAGEX") || MpegFrameAt(head)) {
    isAudio = true;
    return true;
  }
  // The tags that sit at the end: an ID3v1 tag, or an APE footer before it
  // (a Lyrics3 block always comes with an ID3v1 tag).
  constexpr std::int64_t kTail = 128 + 32;
  const std::int64_t tailSize = std::min(size, kTail);
  std::string tail(static_cast<std::size_t>(tailSize), '\0');
  if (file->Seek(size - tailSize, SeekOrigin::Begin) < 0 || !file->ReadExact(tail.data(), tailSize)) return false;
  const std::string_view t = tail;
  isAudio = (t.size() >= 128 && t.substr(t.size() - 128, 3) == "TAG") ||
            (t.size() >= 32 && t.substr(t.size() - 32, 8) == "APETAGEX") ||
            (t.size() >= 160 && t.substr(0, 8) == "APETAGEX");
  return true;
}

bool RefuseNewTag(const std::string& path) {
  bool audio = true;
  if (!ReadAudioSignature(path, audio) || audio) return false;
  SetLastErrorText(EINVAL, u"not an MPEG audio file; no tag was written");
  return true;
}

}  // namespace quenlar
