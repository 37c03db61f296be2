#pragma once
// Pictures made smaller through Qt's image codecs (QImage, QImageWriter):
// the one place Quenlar decodes and encodes images. It needs Qt's GUI
// library but no application object, display or window system, so the
// command line can use it as well as the window; the header names no Qt.
#include <cstdint>
#include <span>

#include "platform/Types.h"

namespace quenlar {

// Decodes `image` (any format Qt's codecs read), scales it to fit
// `maxSide` pixels on its longest side (an image within it keeps its size),
// and encodes it as a JPEG of `quality` (1..100) into `out`, or, for a PNG
// that stays smaller so, as a PNG. Transparent parts of a JPEG become
// white, as JPEG has no transparency; an orientation the image carries
// (EXIF) is applied. False, with `out` untouched, for bytes no codec
// decodes or an image too large to decode within Qt's allocation limit.
bool ShrinkImage(std::span<const std::uint8_t> image, int maxSide, int quality, Bytes& out);

}  // namespace quenlar

// The same as plain C calls of the loadable library libquenlar-imaging.so,
// for a program that loads it at run time (the command line, which links no
// Qt: cli/ImageCodecs). The bytes written are the library's and go back
// through quenlar_free_image. Returns 1 or 0.
extern "C" {
int quenlar_shrink_image(const std::uint8_t* image, std::size_t size, int maxSide, int quality,
                         std::uint8_t** out, std::size_t* outSize);
void quenlar_free_image(std::uint8_t* bytes);
}
