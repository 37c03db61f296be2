#include "Collate.h"

#include <unicode/ucol.h>

#include <cstdlib>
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
