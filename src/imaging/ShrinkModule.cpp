// The loadable library's C entry points over ShrinkImage.
#include <cstdlib>
#include <cstring>

#include "ImageShrink.h"

extern "C" {

__attribute__((visibility("default"))) int quenlar_shrink_image(const std::uint8_t* image, std::size_t size,
                                                                 int maxSide, int quality, std::uint8_t** out,
                                                                 std::size_t* outSize) {
  // Null pointers give 0, and *out and *outSize are left unset.
  if (!image || !out || !outSize) return 0;
  quenlar::Bytes shrunk;
  if (!quenlar::ShrinkImage({image, size}, maxSide, quality, shrunk)) return 0;
  *out = static_cast<std::uint8_t*>(std::malloc(shrunk.size()));
  // On allocation failure *out is null and *outSize is left unset.
  if (!*out) return 0;
  std::memcpy(*out, shrunk.data(), shrunk.size());
  *outSize = shrunk.size();
  return 1;
}

// Releases with the same allocator that filled *out.
__attribute__((visibility("default"))) void quenlar_free_image(std::uint8_t* bytes) { std::free(bytes); }
}
