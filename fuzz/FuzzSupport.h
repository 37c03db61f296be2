#pragma once
// Shared by the fuzz targets: a file made of the input in a private folder
// (on /dev/shm when there is one, so iterations stay fast), whole-file reads
// for the checks, and a hard stop that libFuzzer reports as a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/FileNames.h"
#include "platform/Types.h"

namespace quenlar::fuzz {

inline const std::string& WorkFolder() {
  static const std::string folder = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/quenlar-fuzz-" + std::to_string(getpid());
    std::string command = "mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    static std::string removal = "rm -rf '" + dir + "'";
    std::atexit([] { (void)!std::system(removal.c_str()); });
    return dir;
  }();
  return folder;
}

inline std::string NativeInputPath() { return WorkFolder() + "/input.mp3"; }
inline std::string InputPath() { return NativeInputPath(); }

inline void WriteWhole(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();  // the harness, not the code under test, failed
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A broken promise of the code under test: libFuzzer saves the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) ::quenlar::fuzz::Fail(#condition); \
  } while (0)

// UTF-16 text from input bytes, two bytes a unit (lone surrogates included).
inline WString Utf16FromBytes(std::string_view bytes) {
  WString text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                         (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
  return text;
}

}  // namespace quenlar::fuzz
