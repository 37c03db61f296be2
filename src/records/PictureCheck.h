#pragma once
// The check of the rows' pictures: files with no picture, pictures over a
// size in bytes or pixels, the same picture twice in one file, pictures of
// type Other. The verdict is a pure function of each row's list; gathering
// the lists reads each picture's header (and, for pictures of the same
// size in one file, their bytes).
#include <cstdint>
#include <vector>

#include "AudioTag.h"
#include "Batch.h"

namespace quenlar {

// One picture as the check sees it.
struct TCheckedPicture {
  std::uint8_t type = 0;
  std::uint64_t bytes = 0;
  std::uint32_t width = 0, height = 0;  // 0: not known
  // A digest of the bytes, taken only for pictures whose size another
  // picture of the file shares; 0: not taken.
  std::uint64_t digest = 0;
};

struct TPictureLimits {
  std::uint64_t maxBytes = 0;  // 0: no limit
  std::uint32_t maxSide = 0;   // longest side in pixels; 0: no limit
};

enum TPictureProblem : unsigned {
  ppMissing = 1,     // the file holds no picture
  ppBytes = 2,       // a picture over maxBytes
  ppPixels = 4,      // a picture whose longest side passes maxSide
  ppDuplicate = 8,   // two pictures with the same bytes
  ppTypeOther = 16,  // a picture of type Other
};

// A row with at least one problem, and what each problem found at worst.
struct TPictureFinding {
  int row = 0;
  unsigned problems = 0;
  std::size_t pictures = 0;
  std::uint64_t largestBytes = 0;   // of the pictures over maxBytes
  std::uint32_t longestSide = 0;    // of the pictures over maxSide
  std::size_t duplicates = 0;       // pictures that repeat an earlier one
  std::size_t others = 0;           // pictures of type Other
};

struct TRowPictures {
  int row = 0;
  std::vector<TCheckedPicture> pictures;
};

// The rows with problems, in the order given; rows without are left out.
std::vector<TPictureFinding> CheckPictures(const std::vector<TRowPictures>& rows, const TPictureLimits& limits);

// Reads each row's pictures as the check needs them (rows not read yet are
// read with `kind`), then checks them. A row that cannot be read is Failed
// in the result and not checked.
TBatchResult CheckPictureRows(TTagList& list, const std::vector<int>& rows, std::uint8_t kind,
                              const TPictureLimits& limits, std::vector<TPictureFinding>& findings,
                              const TBatchProgress& progress = {});

}  // namespace quenlar
