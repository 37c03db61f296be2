#include "FileNames.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "CodePage.h"

namespace quenlar {

namespace {

// Names decoded through the legacy code page, keyed by the text handed out.
// Shared with the folder tree's probe threads, hence the lock.
struct NameMemory {
  std::shared_mutex mutex;
  std::unordered_map<WString, std::string> bytesOf;
};

NameMemory& Memory() {
  static NameMemory memory;
  return memory;
}

}  // namespace

WString NameFromNative(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return Utf8ToWide(bytes);
  WString name = AnsiToWide(bytes);
  NameMemory& m = Memory();
  std::unique_lock lock(m.mutex);
  m.bytesOf[name] = std::string(bytes);
  return name;
}

WString PathFromNative(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return Utf8ToWide(bytes);
  WString out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = bytes.find('/', start);
    out += NameFromNative(bytes.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    out += u'/';
    start = slash + 1;
  }
  return out;
}

std::string NativePath(WStringView path) {
  NameMemory& m = Memory();
  std::shared_lock lock(m.mutex);
  if (m.bytesOf.empty()) return WideToUtf8(path);
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find(u'/', start);
    WString part(path.substr(start, slash == WStringView::npos ? slash : slash - start));
    auto it = m.bytesOf.find(part);
    out += it != m.bytesOf.end() ? it->second : WideToUtf8(part);
    if (slash == WStringView::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

}  // namespace quenlar
