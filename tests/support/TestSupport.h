#pragma once
// Helpers for tests that work on files: a scoped temporary folder, whole-file
// reads and writes, and small audio files made of real MPEG frame headers.
#include <string>
#include <string_view>

#include "platform/Types.h"

namespace quenlar::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder's path as UTF-8 bytes, ending with "/".
  const std::string& Path() const { return path_; }
  // A file inside the folder: the bytes of its path, as every call that
  // touches a file takes it.
  std::string File(std::string_view name) const { return path_ + std::string(name); }
  std::string NativeFile(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& nativePath);
void WriteAll(const std::string& nativePath, std::string_view bytes);
// `frames` MPEG-1 layer III frames of silence (128 kbit/s, 44.1 kHz), 417
// bytes each, so files look like real audio to every reader.
std::string MpegFrames(int frames);
// The bytes of a literal, for byte tables: Bin("TAG\0\x01", 5).
inline std::string Bin(const char* s, std::size_t n) { return std::string(s, n); }

}  // namespace quenlar::test
