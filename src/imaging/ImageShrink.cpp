/*
 * Decodes a picture held in memory through Qt's image reader, scales it down to fit a square of
 * maxSide pixels, and re-encodes it as a JPEG, keeping a PNG encoding instead when the source was
 * a PNG and that one comes out smaller.
 */
#include "ImageShrink.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>

namespace quenlar {

bool ShrinkImage(std::span<const std::uint8_t> image, int maxSide, int quality, Bytes& out) {
  if (image.empty() || maxSide < 1) return false;
  // fromRawData wraps the caller's bytes without copying them, so `image` must stay alive while
  // the reader uses `data`.
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(image.data()),
                                            static_cast<qsizetype>(image.size()));
  QBuffer in(&data);
  if (!in.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&in);
  reader.setAutoTransform(true);
  const bool png = reader.format() == "png";
  QImage picture = reader.read();
  if (picture.isNull()) return false;
  // The aspect ratio is kept inside a maxSide square: 3000x1500 with maxSide 600 becomes 600x300.
  if (std::max(picture.width(), picture.height()) > maxSide)
    picture = picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // Drawings, scans of text and flat artwork come as PNGs that JPEG makes
  // several times larger: such a picture stays a PNG where that is smaller.
  QByteArray asPng;
  // The PNG is encoded before the flattening below, so it keeps its transparency.
  if (png) {
    QBuffer sink(&asPng);
    if (!sink.open(QIODevice::WriteOnly) || !QImageWriter(&sink, "png").write(picture)) asPng.clear();
  }
  if (picture.hasAlphaChannel()) {
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture);
    painter.end();
    picture = flat;
  }
  QByteArray encoded;
  QBuffer sink(&encoded);
  if (!sink.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&sink, "jpeg");
  writer.setQuality(std::clamp(quality, 1, 100));
  if (!writer.write(picture)) encoded.clear();
  // The PNG wins only when it is strictly smaller: a 40 KB PNG beats a 90 KB JPEG, and it also
  // stands when the JPEG write failed.
  if (!asPng.isEmpty() && (encoded.isEmpty() || asPng.size() < encoded.size())) encoded = asPng;
  if (encoded.isEmpty()) return false;
  out.assign(reinterpret_cast<const std::uint8_t*>(encoded.constData()),
             reinterpret_cast<const std::uint8_t*>(encoded.constData()) + encoded.size());
  return true;
}

}  // namespace quenlar
