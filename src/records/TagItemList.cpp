/*
 * Lists a record's tag items and fills in the stored byte size of each binary one, taken from the
 * ID3v2 frames or the APE extra items.
 */
#include "TagItemList.h"

#include <algorithm>

#include "tags/TagAPE.h"
#include "tags/TagID3v2.h"

namespace quenlar {

namespace {

bool SameKeyIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only ASCII letters are folded; other bytes must match exactly.
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

}  // namespace

std::vector<TListedItem> ListTagItems(TTagRec& rec) {
  std::vector<TListedItem> listed;
  for (TTagItem& item : TagItems(rec)) listed.push_back({std::move(item), 0});
  if (auto* v2 = dynamic_cast<TID3v2Tag*>(rec.TagObj.get())) {
    // One item per frame, in the frames' order.
    if (v2->Frames.size() == listed.size())
      for (std::size_t i = 0; i < listed.size(); ++i)
        if (listed[i].item.binary) listed[i].size = v2->Frames[i].Data.size();
  } else if (auto* ape = dynamic_cast<TAPETag*>(rec.TagObj.get())) {
    // Binary items are never among the known ones; keys are unique.
    const std::vector<TFieldRec> extra = ape->ExtraItems();
    for (TListedItem& l : listed) {
      if (!l.item.binary) continue;
      for (const TFieldRec& e : extra)
        if (SameKeyIgnoringCase(e.Name, l.item.key)) l.size = e.Value.size() + e.TailSize;
    }
  }
  return listed;
}

}  // namespace quenlar
