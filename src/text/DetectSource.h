#pragma once
// A source the detector names: which row of the code page table, and how
// the text went through a code page on its way to being garbled.
#include <cstdint>

#include "CodePageTable.h"

namespace quenlar {

struct TDetectSource {
  TSourceKind kind = TSourceKind::None;
  int codePage = 0;  // the Windows code page, for kind Windows only
  // The code page the text was shown through when it was garbled: 0 for the
  // reader's own. Another one only for Unicode fields, garbled elsewhere.
  int through = 0;
  // How many times the text went through that code page (UTF-8 read as a
  // code page, saved as UTF-8 and read so again is garbled twice).
  int passes = 1;

  // As the command line names a source: "none", or the name of its row of
  // the code page table ("big5", "windows", "utf8", ...).
  const char* Name() const;
  // The code page whose bytes the source means (0 for none).
  int CodePage() const;
  // The source button of the conversion page (0 for none).
  std::uint8_t SourceCode() const;
  bool operator==(const TDetectSource&) const = default;
};

}  // namespace quenlar
