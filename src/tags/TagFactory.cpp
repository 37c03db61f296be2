/*
 * Builds an empty tag object for an ID3v1, ID3v2 or APE kind code; any other code gives null.
 */
#include "ATLCommon.h"
#include "TagAPE.h"
#include "TagID3v1.h"
#include "TagID3v2.h"

namespace quenlar {

std::unique_ptr<TTagObject> NewTagObject(std::uint8_t kind) {
  switch (kind) {
    case tkID3v1: return NewID3v1Tag();
    case tkID3v2: return NewID3v2Tag();
    case tkAPE: return NewAPETag();
    default: return nullptr;
  }
}

}  // namespace quenlar
