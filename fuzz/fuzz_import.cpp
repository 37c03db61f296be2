// Import files of any bytes: decoded and split into lines; lines written as
// an export file read back as the same lines.
#include "FuzzSupport.h"
#include "platform/CodePage.h"
#include "records/ImportExport.h"

using namespace quenlar;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLegacyCodePage(1252);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WString text = DecodeImportText({reinterpret_cast<const char*>(data), size});
  const std::vector<WString> lines = SplitLines(text);
  const std::string exported = EncodeExportText(lines);
  FUZZ_CHECK(SplitLines(DecodeImportText(exported)) == lines);
  FUZZ_CHECK(SplitLines(JoinLines(lines)) == lines);
  return 0;
}
