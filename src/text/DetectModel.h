#pragma once
// The detector's knowledge of languages: character and pair statistics of
// each language group, learnt from message translations, and how plausible
// a text is under them. Internal to the detector.
#include <unicode/ucnv.h>
#include <unicode/uscript.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "CodePageTable.h"
#include "platform/Types.h"

namespace quenlar::detect {

// In the order the generator writes the groups.
enum TGroup { gZhTW, gZhCN, gJa, gKo, gCyr, gCe, gWe, gEl, gTr, gHe, gAr, gBal, gVi, gCount };

inline constexpr double kImpossible = -std::numeric_limits<double>::infinity();

// The multi-byte sources, in the order of their ideograph tables.
inline constexpr std::array<TSourceKind, 4> kMultiByte = {TSourceKind::Big5, TSourceKind::Gbk,
                                                          TSourceKind::ShiftJis, TSourceKind::EucKr};

// The languages written in a code page, and the index of its ideograph
// table (-1: none). False for a code page the detector has no model for.
bool GroupOfCodePage(int codePage, TGroup& group, int& multi);

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverter = std::unique_ptr<UConverter, TConverterCloser>;

// An ICU converter that stops at the first byte or character it cannot map.
TConverter OpenStrict(const char* name);

bool IsLetterOfGroup(UScriptCode script, TGroup g);
UScriptCode Script(char32_t c);
bool IsCjkGroup(TGroup g);
// False for characters that no text holds: controls, private use,
// unassigned code points and the replacement character.
bool Printable(char32_t c);

// The log-likelihood of a text under the statistics of one language group:
// the characters outside ASCII and their neighbours in full, pairs of ASCII
// letters (which decode alike through every candidate) at a lower weight,
// less what its case and script changes say of a wrong table. `multi` names
// the code page whose ideograph levels apply (-1: none).
double ScoreText(const std::u32string& text, TGroup g, int multi);

bool HasNonAscii(std::string_view bytes);
bool HasNonAscii(WStringView text);

// The text of a shown value, as the model sees it: composed, so that
// decomposed accents (as code page 1258 stores them) count as letters.
std::u32string Composed(const UChar* s, int n);

}  // namespace quenlar::detect
