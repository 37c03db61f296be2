// Reads a file made of the input with one tag kind (QUENLAR_FUZZ_KIND) and
// asks for every field: no crash, no leak, no undefined behaviour whatever
// the bytes claim.
#include "FuzzSupport.h"
#include "platform/CodePage.h"
#include "tags/TagID3v1.h"

using namespace quenlar;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLegacyCodePage(1252);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
