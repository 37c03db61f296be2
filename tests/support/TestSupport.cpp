/*
 * Implements the test helpers: a uniquely named folder under the system temp directory, removed
 * with all its contents on destruction, binary whole-file reads and writes, and a run of identical
 * silent MPEG frames.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/CodePage.h"

namespace quenlar::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quenlar-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in tmpl itself, so tmpl then holds the created folder's name.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // The trailing slash lets File() append a name directly.
  path_ = tmpl + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable to clean up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                          std::filesystem::perm_options::add, ec);
  // The walk covers only entries below the root, so the root gets owner rights separately.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  // Errors go into ec, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}


std::string ReadAll(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  std::ostringstream out;
  // A file that could not be opened yields an empty string.
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const std::string& nativePath, std::string_view bytes) {
  std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string MpegFrames(int frames) {
  // FF FB 90 44: MPEG-1 layer III, 128 kbit/s, 44100 Hz, no padding, joint stereo.
  std::string frame(417, '\0');
  // Frame length is 144 * 128000 / 44100 = 417.96, floored to 417 since padding is off.
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x44';
  std::string out;
  // For example, 3 frames reserve 1251 bytes.
  out.reserve(static_cast<std::size_t>(frames) * frame.size());
  for (int i = 0; i < frames; ++i) out += frame;
  return out;
}

}  // namespace quenlar::test
