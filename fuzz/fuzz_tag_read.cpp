// Reads a file made of the input with one tag kind (QUENLAR_FUZZ_KIND) and
// asks for every field: no crash, no leak, no undefined behaviour whatever
// the bytes claim.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "platform/CodePage.h"
#include "tags/ID3v2Frames.h"
#include "tags/TagID3v1.h"

using namespace quenlar;

namespace {

// A read steps over the bytes of the pictures a parse leaves in the file
// and never reads them: with garbage in those bytes, the parse of an
// ID3v2 tag must find the very frames it finds in the input (a low
// threshold, so that small inputs have such pictures).
void CheckSteppedOverPictures(const std::uint8_t* data, std::size_t size) {
  if (size < kID3v2HeaderSize) return;
  const TID3v2Header header = ParseID3v2Header(ByteSpan(data, kID3v2HeaderSize), static_cast<std::int64_t>(size));
  if (!header.isID3) return;
  const ByteSpan body(data + kID3v2HeaderSize, std::min<std::size_t>(header.bodySize, size - kID3v2HeaderSize));
  constexpr std::size_t kAbove = 40;
  const std::vector<TBodyGap> gaps = UnlookedPictureBytes(
      header, body.size(),
      [&](std::int64_t at, std::size_t n, std::uint8_t* out) {
        if (at < 0 || static_cast<std::size_t>(at) + n > body.size()) return false;
        std::memcpy(out, body.data() + at, n);
        return true;
      },
      kAbove);
  if (gaps.empty()) return;
  Bytes holed(body.begin(), body.end());
  for (const TBodyGap& gap : gaps) {
    FUZZ_CHECK(gap.from < gap.to && gap.to <= holed.size());
    std::fill(holed.begin() + static_cast<std::ptrdiff_t>(gap.from), holed.begin() + static_cast<std::ptrdiff_t>(gap.to),
              std::uint8_t{0xA5});
  }
  const TID3v2Body a = ParseID3v2Frames(header, body, kAbove), b = ParseID3v2Frames(header, holed, kAbove);
  FUZZ_CHECK(a.frames.size() == b.frames.size() && a.complete == b.complete && a.damage == b.damage);
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    const TID3v2Frame& x = a.frames[i];
    const TID3v2Frame& y = b.frames[i];
    FUZZ_CHECK(x.ID == y.ID && x.Flags == y.Flags && x.Data == y.Data && x.InFileAt == y.InFileAt &&
               x.InFileSize == y.InFileSize && x.Probe == y.Probe);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLegacyCodePage(1252);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (QUENLAR_FUZZ_KIND == tkID3v2) CheckSteppedOverPictures(data, size);
  fuzz::WriteWhole(fuzz::NativeInputPath(), {reinterpret_cast<const char*>(data), size});
  auto tag = NewTagObject(QUENLAR_FUZZ_KIND);
  if (tag->ReadFromFile(fuzz::InputPath())) {
    std::size_t total = 0;
    for (std::uint8_t f = 0; f < kFieldCount; ++f) total += tag->GetField(f).size();
    if (auto* v1 = dynamic_cast<TID3v1Tag*>(tag.get()); v1 && v1->Lyrics)
      for (std::uint8_t f = 0; f < kFieldCount; ++f) total += v1->Lyrics->GetField(f).size();
    FUZZ_CHECK(total < (std::size_t{1} << 31));
  }
  return 0;
}
