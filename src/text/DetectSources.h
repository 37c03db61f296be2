#pragma once
// The sources the detector ranks, as the code page table lists them, and
// the names the charset detection libraries give them. Internal to the
// detector.
#include <string>
#include <vector>

#include "DetectSource.h"
#include "DetectModel.h"

namespace quenlar::detect {

struct TSourceInfo {
  TDetectSource source;
  std::string icuName;
  TGroup group;
  int multi;  // index into the ideograph tables of the multi-byte sources, or -1
};

// The sources of one fixed code page in the table's order, then the
// "Windows" list's code pages; UTF-8 is not among them, as it reads bytes
// through a code page rather than being one.
const std::vector<TSourceInfo>& DecodingSources();

// The code page a library's charset name means (65001 for UTF-8), or 0.
int CodePageOfCharsetName(std::string name);

}  // namespace quenlar::detect
