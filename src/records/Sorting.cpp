#include "Sorting.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "platform/Collate.h"

namespace quenlar {

namespace {

// "12", "12/14", " 7": the leading number; none for text without one.
std::optional<long> LeadingNumber(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos || text[i] < '0' || text[i] > '9') return std::nullopt;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(value * 10 + (text[i] - '0'), 1L << 40);
  return value;
}

WString TextOf(const TTagRec& rec, const TSortSpec& spec) {
  switch (spec.by) {
    case TSortBy::Name: return rec.FileName;
    case TSortBy::Folder: return rec.Folder;
    case TSortBy::RenameState: return rec.RenameState;
    case TSortBy::SaveState: return rec.SaveState;
    case TSortBy::Version: return rec.VersionText;
    case TSortBy::Field: return rec.TagValue(spec.field);
  }
  return {};
}

struct TKey {
  bool hasNumber = false;
  long number = 0;
  std::string text;    // collation key
  std::string second;  // the name's key under a folder sort
};

}  // namespace

bool SortNeedsTags(const TSortSpec& spec) { return spec.by == TSortBy::Version || spec.by == TSortBy::Field; }

std::vector<int> SortedOrder(const TTagList& list, const TSortSpec& spec) {
  const TNameCollator collator;
  const bool numeric = spec.by == TSortBy::Field && (spec.field == tfTrack || spec.field == tfYear);
  std::vector<TKey> keys(static_cast<std::size_t>(list.Count()));
  for (int r = 0; r < list.Count(); ++r) {
    const TTagRec& rec = list.Items(r);
    TKey& k = keys[static_cast<std::size_t>(r)];
    if (numeric) {
      const std::optional<long> n = LeadingNumber(spec.field == tfTrack ? rec.Track : rec.Year);
      k.hasNumber = n.has_value();
      k.number = n.value_or(0);
    }
    k.text = collator.SortKey(TextOf(rec, spec));
    if (spec.by == TSortBy::Folder) k.second = collator.SortKey(rec.FileName);
  }
  // Rows with a number come before those without; then the text decides.
  const auto less = [&](int a, int b) {
    const TKey& x = keys[static_cast<std::size_t>(a)];
    const TKey& y = keys[static_cast<std::size_t>(b)];
    if (numeric) {
      if (x.hasNumber != y.hasNumber) return x.hasNumber;
      if (x.number != y.number) return x.number < y.number;
    }
    if (x.text != y.text) return x.text < y.text;
    return x.second < y.second;
  };
  std::vector<int> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  if (spec.descending) std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
  else std::stable_sort(order.begin(), order.end(), less);
  return order;
}

}  // namespace quenlar
