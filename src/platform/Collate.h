#pragma once
// Ordering names the way the user's file manager does: ICU collation of the
// user's locale with numbers in numeric order ("2" before "10").
#include <memory>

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

 private:
  struct TClose {
    void operator()(UCollator* c) const;
  };
  std::unique_ptr<UCollator, TClose> collator_;
};

}  // namespace quenlar
