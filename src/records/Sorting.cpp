/*
 * Computes a permutation of the list's rows for one sort order. Name and folder orders build keys
 * from the listed names and folder texts, using a record only where one already exists. Every
 * other order reads each row's record and compares collation keys, and numeric fields compare
 * first by their leading number. Both paths use stable_sort with the comparison swapped for
 * descending, so equal rows keep their present order.
 */
#include "Sorting.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "platform/CodePage.h"
#include "platform/Collate.h"
#include "platform/FileNames.h"

namespace quenlar {

namespace {

// "12", "12/14", " 7": the leading number; none for text without one.
std::optional<long> LeadingNumber(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos || text[i] < '0' || text[i] > '9') return std::nullopt;
  long value = 0;
  // Clamped at 2^40 so long digit runs cannot overflow; all such numbers then compare equal and
  // the text decides. "12/14" gives 12, " 7" gives 7, while "x1" and "" give none.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(value * 10 + (text[i] - '0'), 1L << 40);
  return value;
}

WString TextOf(const TTagRec& rec, const TSortOrder& how) {
  switch (how.by) {
    case TSortBy::Name: return rec.FileName;
    case TSortBy::Folder: return rec.Folder;
    case TSortBy::RenameState: return rec.RenameState;
    case TSortBy::SaveState: return rec.SaveState;
    case TSortBy::Version: return rec.VersionText;
    case TSortBy::Field: return rec.TagValue(how.field);
  }
  return {};
}

struct TKey {
  bool hasNumber = false;
  long number = 0;
  std::string text;  // collation key
};

}  // namespace

bool SortNeedsTags(const TSortOrder& how) { return how.by == TSortBy::Version || how.by == TSortBy::Field; }

namespace {

// A row's name for the order: the bytes of a name on disk when they take
// the collator's fast path, else the shown text (a pending new name too).
struct TNameKey {
  std::string_view bytes;
  bool fast = false;
  std::uint64_t prefix = 0;
  WString text;
};

TNameKey NameKeyOf(const TTagList& list, int r, const TNameCollator& collator) {
  TNameKey key;
  const TTagRec* rec = list.Made(r);
  // A record with a pending new name sorts by that name, as the list shows it.
  if (rec && rec->FileName != rec->DiskName) {
    key.text = rec->FileName;
    return key;
  }
  key.bytes = list.ListedName(r);
  key.fast = collator.FastName(key.bytes);
  if (key.fast) key.prefix = collator.FastPrefix(key.bytes);
  else key.text = rec ? rec->DiskName : NameFromNative(key.bytes);
  return key;
}

// -1, 0, 1 as the file manager orders the two names.
int CompareNames(const TNameKey& a, const TNameKey& b, const TNameCollator& collator) {
  if (a.fast && b.fast) {
    // The prefix decides when it differs; only equal prefixes reach the full byte comparison.
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    if (a.bytes == b.bytes) return 0;
    return collator.FastLess(a.bytes, b.bytes) ? -1 : 1;
  }
  // When only one side is fast, its bytes are widened one byte per character and both sides go
  // through the general collator.
  const WString ta = a.fast ? WString(a.bytes.begin(), a.bytes.end()) : a.text;
  const WString tb = b.fast ? WString(b.bytes.begin(), b.bytes.end()) : b.text;
  if (collator.Less(ta, tb)) return -1;
  if (collator.Less(tb, ta)) return 1;
  return 0;
}

}  // namespace

std::vector<int> SortedOrder(const TTagList& list, const TSortOrder& how) {
  const TNameCollator collator;
  std::vector<int> order(static_cast<std::size_t>(list.Count()));
  std::iota(order.begin(), order.end(), 0);
  // Names and folders come from the list without making records.
  if (how.by == TSortBy::Name || how.by == TSortBy::Folder) {
    std::vector<TNameKey> names;
    names.reserve(order.size());
    for (int r = 0; r < list.Count(); ++r) names.push_back(NameKeyOf(list, r, collator));
    std::vector<std::string> folders;
    if (how.by == TSortBy::Folder) {
      folders.reserve(order.size());
      const WString* last = nullptr;
      for (int r = 0; r < list.Count(); ++r) {
        const WString& folder = list.FolderText(r);
        // Neighbouring rows of one folder reuse the previous key instead of computing it again.
        folders.push_back(last && *last == folder ? folders.back() : collator.SortKey(folder));
        last = &folder;
      }
    }
    auto less = [&](int a, int b) {
      if (!folders.empty()) {
        const std::string& fa = folders[static_cast<std::size_t>(a)];
        const std::string& fb = folders[static_cast<std::size_t>(b)];
        // Folder keys compare as bytes; within one folder the names decide.
        if (fa != fb) return fa < fb;
      }
      return CompareNames(names[static_cast<std::size_t>(a)], names[static_cast<std::size_t>(b)], collator) < 0;
    };
    if (how.descending) std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
    else std::stable_sort(order.begin(), order.end(), less);
    return order;
  }
  const bool numeric =
      how.by == TSortBy::Field && how.field < FieldCount() && FieldTable()[how.field].SortsByNumber();
  std::vector<TKey> keys(static_cast<std::size_t>(list.Count()));
  for (int r = 0; r < list.Count(); ++r) {
    const TTagRec& rec = list.Items(r);
    TKey& k = keys[static_cast<std::size_t>(r)];
    if (numeric) {
      const std::optional<long> n = LeadingNumber(WideToUtf8(rec.TagValue(how.field)));
      k.hasNumber = n.has_value();
      k.number = n.value_or(0);
    }
    k.text = collator.SortKey(TextOf(rec, how));
  }
  // Rows with a number come before those without; then the text decides.
  const auto less = [&](int a, int b) {
    const TKey& x = keys[static_cast<std::size_t>(a)];
    const TKey& y = keys[static_cast<std::size_t>(b)];
    if (numeric) {
      // In ascending order rows with a number come first; descending swaps the comparison, so rows
      // without one come first.
      if (x.hasNumber != y.hasNumber) return x.hasNumber;
      if (x.number != y.number) return x.number < y.number;
    }
    return x.text < y.text;
  };
  if (how.descending) std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
  else std::stable_sort(order.begin(), order.end(), less);
  return order;
}

}  // namespace quenlar
