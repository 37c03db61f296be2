#include "Collate.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string>

namespace quenlar {

namespace {

std::string CollationLocaleName() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return {};
}

// "de_DE.UTF-8@euro" -> "de_DE"; the C locale has no language.
std::string IcuLocaleId(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  return std::string(name);
}

}  // namespace

TNameCollator::TNameCollator() : TNameCollator(CollationLocaleName()) {}

TNameCollator::TNameCollator(std::string_view localeName) {
  const std::string id = IcuLocaleId(localeName);
  UErrorCode status = U_ZERO_ERROR;
  // An empty id is ICU's root order.
  collator_.reset(ucol_open(id.c_str(), &status));
  if (U_FAILURE(status)) {
    collator_.reset();
    return;
  }
  ucol_setAttribute(collator_.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  TakeAsciiWeights();
}

// The fast path holds only where the order of ASCII names is the plain
// one of the root collation: each character one weight, letters equal but
// for case (lower first), digits one block ordered by value, nothing
// ignorable, no contraction. The table is read from the collator itself,
// and any surprise switches the fast path off.
void TNameCollator::TakeAsciiWeights() {
  int32_t rulesLength = 0;
  ucol_getRules(collator_.get(), &rulesLength);
  if (rulesLength != 0) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, TClose> primary(ucol_open("", &status));
  if (U_FAILURE(status)) return;
  ucol_setStrength(primary.get(), UCOL_PRIMARY);
  auto order = [&](UCollator* c, char16_t a, char16_t b) {
    return ucol_strcoll(c, reinterpret_cast<const UChar*>(&a), 1, reinterpret_cast<const UChar*>(&b), 1);
  };
  std::vector<char16_t> chars;
  for (char16_t c = 0x20; c < 0x7F; ++c) {
    // Nothing may be ignorable.
    if (ucol_strcoll(primary.get(), reinterpret_cast<const UChar*>(&c), 1, nullptr, 0) != UCOL_GREATER) return;
    chars.push_back(c);
  }
  std::stable_sort(chars.begin(), chars.end(),
                   [&](char16_t a, char16_t b) { return order(primary.get(), a, b) == UCOL_LESS; });
  std::uint8_t rank = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i == 0 || order(primary.get(), chars[i - 1], chars[i]) != UCOL_EQUAL) ++rank;
    rank_[chars[i]] = rank;
  }
  // Digits: one unbroken block of their own, each its own weight.
  for (char16_t d = u'1'; d <= u'9'; ++d)
    if (rank_[d] != rank_[d - 1] + 1) return;
  for (char16_t c = 0x20; c < 0x7F; ++c)
    if ((c < u'0' || c > u'9') && rank_[c] >= rank_[u'0'] && rank_[c] <= rank_[u'9']) return;
  digitRank_ = rank_[u'0'];
  // Letters: equal to their other case, and lower before upper; nothing
  // else equal to anything.
  for (char16_t c = 0x20; c < 0x7F; ++c) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    for (char16_t d = c + 1; d < 0x7F; ++d)
      if (rank_[c] == rank_[d] && !(letter && (d == c + 32))) return;
  }
  for (char16_t c = u'a'; c <= u'z'; ++c)
    if (order(collator_.get(), c, static_cast<char16_t>(c - 32)) != UCOL_LESS) return;
  // Ranks above the digits leave room for the digit run's bytes of a
  // prefix (see FastPrefix): they all stay under 0x80.
  fast_ = rank < 0x60;
}

bool TNameCollator::FastName(std::string_view bytes) const {
  if (!fast_) return false;
  std::size_t run = 0;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c >= 0x7F) return false;
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    // ICU parts longer numbers; such names take the slow way.
    if (run > 200) return false;
  }
  return true;
}

// Primary level first (numbers by value, leading zeros dropped, letters
// without case), then case; names equal in both fall back to their code
// units, as Less does.
int TNameCollator::FastCompare(std::string_view a, std::string_view b, bool tertiary) const {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    const bool dx = x >= '0' && x <= '9', dy = y >= '0' && y <= '9';
    if (dx && dy) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && a[ei] >= '0' && a[ei] <= '9') ++ei;
      while (ej < b.size() && b[ej] >= '0' && b[ej] <= '9') ++ej;
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
      if (c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const std::uint8_t rx = dx ? digitRank_ : rank_[x], ry = dy ? digitRank_ : rank_[y];
    if (rx != ry) return rx < ry ? -1 : 1;
    if (tertiary && x != y) {
      // Same letter, other case: lower first.
      return x > y ? -1 : 1;
    }
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return 0;
}

bool TNameCollator::FastLess(std::string_view a, std::string_view b) const {
  int c = FastCompare(a, b, false);
  if (c == 0) c = FastCompare(a, b, true);
  if (c != 0) return c < 0;
  return a < b;
}

// FastName and FastPrefix in one walk over the bytes, for listings.
bool TNameCollator::FastKey(std::string_view s, std::uint64_t& prefix) const {
  if (!fast_) return false;
  std::uint64_t key = 0;
  int bytes = 0;
  auto put = [&](std::uint8_t b) {
    if (bytes < 8) key |= std::uint64_t{b} << (8 * (7 - bytes++));
  };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7F) return false;
    if (c >= '0' && c <= '9') {
      std::size_t e = i;
      while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
      if (e - i > 200) return false;
      if (bytes < 8) {
        std::size_t start = i;
        while (start + 1 < e && s[start] == '0') ++start;
        put(digitRank_);
        put(static_cast<std::uint8_t>(e - start));
        for (std::size_t k = start; k < e && bytes < 8; ++k) put(static_cast<std::uint8_t>(s[k]));
      }
      i = e;
    } else {
      put(rank_[c]);
      ++i;
    }
  }
  prefix = key;
  return true;
}

// The primary level as bytes: a character's rank, or for a number the
// digits' rank, its length without leading zeros and its first digits.
// The first eight bytes compare as the names' primary order does.
std::uint64_t TNameCollator::FastPrefix(std::string_view s) const {
  std::uint64_t key = 0;
  int bytes = 0;
  auto put = [&](std::uint8_t b) {
    if (bytes < 8) key |= std::uint64_t{b} << (8 * (7 - bytes++));
  };
  for (std::size_t i = 0; i < s.size() && bytes < 8;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= '0' && c <= '9') {
      std::size_t e = i;
      while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
      std::size_t start = i;
      while (start + 1 < e && s[start] == '0') ++start;
      put(digitRank_);
      put(static_cast<std::uint8_t>(e - start));
      for (std::size_t k = start; k < e; ++k) put(static_cast<std::uint8_t>(s[k]));
      i = e;
    } else {
      put(rank_[c]);
      ++i;
    }
  }
  return key;
}

TNameCollator::~TNameCollator() = default;

void TNameCollator::TClose::operator()(UCollator* c) const { ucol_close(c); }

bool TNameCollator::Less(WStringView a, WStringView b) const {
  if (collator_) {
    const UCollationResult r =
        ucol_strcoll(collator_.get(), reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                     reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
    if (r != UCOL_EQUAL) return r == UCOL_LESS;
  }
  return a < b;
}

std::string TNameCollator::SortKey(WStringView text) const {
  if (!collator_) return {};
  std::string key(text.size() * 2 + 16, '\0');
  const auto make = [&] {
    return ucol_getSortKey(collator_.get(), reinterpret_cast<const UChar*>(text.data()),
                           static_cast<int32_t>(text.size()), reinterpret_cast<uint8_t*>(key.data()),
                           static_cast<int32_t>(key.size()));
  };
  int32_t needed = make();
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(needed));
    needed = make();
  }
  // The key ends with a NUL that adds nothing to the order.
  key.resize(needed > 0 ? static_cast<std::size_t>(needed - 1) : 0);
  return key;
}

}  // namespace quenlar
