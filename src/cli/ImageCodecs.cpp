#include "ImageCodecs.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

#include "InstallLayout.h"
#include "platform/Files.h"

namespace quenlar::cli {

namespace {

constexpr const char* kModule = "libquenlar-imaging.so";
// The library's C entry points (imaging/ImageShrink.h).
using TShrinkCall = int (*)(const std::uint8_t*, std::size_t, int, int, std::uint8_t**, std::size_t*);
using TFreeCall = void (*)(std::uint8_t*);

}  // namespace

TImageShrink LoadImageShrink(std::string& why) {
  // Beside the program (the build tree), where the install layout puts it
  // relative to the program (a tree installed under another prefix), then
  // the prefix built in.
  const std::string program = ProgramFolder();
  const std::string places[] = {program + kModule, program + QUENLAR_MODULE_FROM_PROGRAM + "/" + kModule,
                                std::string(QUENLAR_MODULE_DIR) + "/" + kModule};
  why.clear();
  for (const std::string& path : places) {
    if (!FileExists(path)) continue;
    // Kept loaded for the rest of the run: the call below lives in it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* error = dlerror();
      why = error ? error : path;
      return {};
    }
    auto shrink = reinterpret_cast<TShrinkCall>(dlsym(module, "quenlar_shrink_image"));
    auto release = reinterpret_cast<TFreeCall>(dlsym(module, "quenlar_free_image"));
    if (!shrink || !release) {
      why = path + ": not Quenlar's image library";
      return {};
    }
    return [shrink, release](ByteSpan image, int maxSide, int quality, Bytes& out) {
      std::uint8_t* bytes = nullptr;
      std::size_t size = 0;
      if (!shrink(image.data(), image.size(), maxSide, quality, &bytes, &size)) return false;
      out.assign(bytes, bytes + size);
      release(bytes);
      return true;
    };
  }
  why = "not found (looked for " + places[1] + " and " + places[2] + ")";
  return {};
}

}  // namespace quenlar::cli
