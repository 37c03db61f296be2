/*
 * Finds picture problems in two stages: CheckPictureRows reads each row's tag through RunRows and
 * gathers one TRowPictures per row that could be read, then CheckPictures judges those lists
 * against the limits with no further reading. Bytes are read and digested only for pictures whose
 * byte size another picture of the same file shares, so the duplicate test compares size and
 * digest alone.
 */
#include "PictureCheck.h"

#include <algorithm>
#include <map>

#include "Loading.h"
#include "Pictures.h"

namespace quenlar {

namespace {

// FNV-1a: enough to tell pictures of the same size apart.
std::uint64_t Digest(const Bytes& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h | 1;  // never 0, which means "not taken"
}

}  // namespace

std::vector<TPictureFinding> CheckPictures(const std::vector<TRowPictures>& rows, const TPictureLimits& limits) {
  std::vector<TPictureFinding> findings;
  for (const TRowPictures& r : rows) {
    TPictureFinding f;
    f.row = r.row;
    f.pictures = r.pictures.size();
    if (r.pictures.empty()) f.problems |= ppMissing;
    for (std::size_t i = 0; i < r.pictures.size(); ++i) {
      const TCheckedPicture& p = r.pictures[i];
      // A limit of 0 turns the test off; largestBytes keeps the worst case, e.g. pictures of 3 MB
      // and 5 MB against a 2 MB limit give 5 MB.
      if (limits.maxBytes && p.bytes > limits.maxBytes) {
        f.problems |= ppBytes;
        f.largestBytes = std::max(f.largestBytes, p.bytes);
      }
      const std::uint32_t side = std::max(p.width, p.height);
      if (limits.maxSide && side > limits.maxSide) {
        f.problems |= ppPixels;
        f.longestSide = std::max(f.longestSide, side);
      }
      if (p.type == kPictureOther) {
        f.problems |= ppTypeOther;
        ++f.others;
      }
      // Only earlier pictures are compared, so three identical pictures count the second and
      // third, giving duplicates 2; a digest of 0 (not taken) never matches.
      const bool repeats = p.digest != 0 && std::any_of(r.pictures.begin(), r.pictures.begin() + i, [&](const auto& q) {
                             return q.bytes == p.bytes && q.digest == p.digest;
                           });
      if (repeats) {
        f.problems |= ppDuplicate;
        ++f.duplicates;
      }
    }
    if (f.problems) findings.push_back(f);
  }
  return findings;
}

TBatchResult CheckPictureRows(TTagList& list, const std::vector<int>& rows, std::uint8_t kind,
                              const TPictureLimits& limits, std::vector<TPictureFinding>& findings,
                              const TBatchProgress& progress) {
  std::vector<TRowPictures> gathered;
  TBatchResult result = RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    if (!EnsureLoaded(rec, kind)) return FailureOf(rec, r);
    TRowPictures row{r, {}};
    const std::vector<TPictureInfo> pictures = rec.TagObj ? rec.TagObj->Pictures() : std::vector<TPictureInfo>();
    std::map<std::uint64_t, int> sizes;
    for (const TPictureInfo& p : pictures) ++sizes[p.size];
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const TImageFacts facts = PictureFacts(rec, i);
      TCheckedPicture c{pictures[i].type, pictures[i].size, facts.width, facts.height, 0};
      Bytes bytes;
      // The size map counts pictures per byte size, so a digest is taken only when the size
      // repeats and fits kMaxPictureFile; a failed byte read leaves it 0.
      if (sizes[pictures[i].size] > 1 && pictures[i].size <= static_cast<std::uint64_t>(kMaxPictureFile) &&
          rec.TagObj->PictureBytes(i, rec.DiskPath(), static_cast<std::size_t>(kMaxPictureFile), bytes))
        c.digest = Digest(bytes);
      row.pictures.push_back(c);
    }
    gathered.push_back(std::move(row));
    return TRowOutcome{r};
  });
  findings = CheckPictures(gathered, limits);
  return result;
}

}  // namespace quenlar
