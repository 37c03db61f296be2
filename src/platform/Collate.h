#pragma once
// Ordering names the way the user's file manager does: ICU collation of the
// user's locale with numbers in numeric order ("2" before "10").
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Types.h"

struct UCollator;

namespace quenlar {

class TNameCollator {
 public:
  // Opening a collator loads its rules; make one per listing, not per name.
  // The locale comes from LC_ALL, LC_COLLATE or LANG, the first one set;
  // none, "C" or "POSIX" give ICU's root order.
  TNameCollator();
  explicit TNameCollator(std::string_view localeName);
  ~TNameCollator();
  TNameCollator(const TNameCollator&) = delete;
  TNameCollator& operator=(const TNameCollator&) = delete;

  // Names the collation holds equal ("a" and "a" in another normal form)
  // fall back to their code units, so that the order is total and repeatable.
  bool Less(WStringView a, WStringView b) const;
  // Bytes whose plain comparison gives the collation's order (without the
  // fall-back of Less): for sorting many texts, each made into a key once.
  std::string SortKey(WStringView text) const;

  // Names of printable ASCII alone are ordered without ICU, by a table of
  // the collator's own weights taken when it opens: the same order as
  // Less, at a fraction of the cost. Only for a collator whose locale does
  // not tailor the order (root, English, German ...); `FastName` says
  // whether a name's bytes qualify.
  bool FastName(std::string_view bytes) const;
  // For two names that qualify: the order of Less.
  bool FastLess(std::string_view a, std::string_view b) const;
  // A number whose order is that of FastLess where two differ (equal
  // prefixes say nothing): a cheap first comparison when sorting many.
  std::uint64_t FastPrefix(std::string_view bytes) const;
  // FastName and FastPrefix in one pass: false when the name does not
  // qualify (`prefix` is then undefined).
  bool FastKey(std::string_view bytes, std::uint64_t& prefix) const;

 private:
  struct TClose {
    void operator()(UCollator* c) const;
  };
  void TakeAsciiWeights();
  int FastCompare(std::string_view a, std::string_view b, bool tertiary) const;

  std::unique_ptr<UCollator, TClose> collator_;
  // Primary rank of each printable ASCII character (digits share one), 0
  // for one that leaves the fast path; empty when there is none.
  std::array<std::uint8_t, 128> rank_{};
  bool fast_ = false;
  std::uint8_t digitRank_ = 0;
};

}  // namespace quenlar
