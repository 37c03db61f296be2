#include "Converting.h"

#include <algorithm>

#include "Loading.h"
#include "text/CharUtils.h"

namespace quenlar {

namespace {
constexpr std::uint8_t kConvertedFields[] = {tfArtist, tfTitle, tfAlbum, tfComment};
}

std::int32_t RequestCodePage(const TConvertRequest& request) {
  if (request.source == kWindows) return CodePageFromListText(request.sourceWinCodePage);
  if (request.dest == kWindows) return CodePageFromListText(request.destWinCodePage);
  return 0;
}

std::unique_ptr<TCodePageConvert> ConvertRows(TTagList& list, const std::vector<int>& rows,
                                              const TConvertRequest& request, std::uint8_t kind) {
  std::unique_ptr<TCodePageConvert> converter =
      CreateConverter(request.source, request.dest, RequestCodePage(request));
  if (!converter) return nullptr;
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    if (request.target == TConvertTarget::Filename) {
      rec.FileName = converter->Convert(request.displayValue ? rec.FileName : rec.DiskName);
      continue;
    }
    EnsureLoaded(rec, kind);
    for (std::uint8_t f : kConvertedFields) {
      WString from = request.displayValue ? rec.TagValue(f) : rec.TagObj ? rec.TagObj->GetField(f) : WString();
      rec.SetTagValue(f, converter->Convert(from));
    }
  }
  return converter;
}

void FullToHalfRows(TTagList& list, const std::vector<int>& rows) {
  for (int r : rows) {
    TTagRec& rec = list.Items(r);
    rec.FileName = FullToHalf(rec.FileName);
  }
}

TDestinations EnableDestinations(std::uint8_t source) {
  switch (source) {
    case kSourceBig5: return {{kDestGbk, kDestTraditional, kDestSimplified}, false, kDestGbk};
    case kSourceGbk: return {{kDestBig5, kDestTraditional, kDestSimplified}, false, kDestBig5};
    case kSourceUnicode:
      return {{kDestShiftJis, kDestTraditional, kDestSimplified, kDestEucKr, kWindows}, true, kDestShiftJis};
    case kSourceShiftJis:
    case kSourceEucKr:
    case kWindows:
    case kSourceKoi8r:
    case kSourceCyrillic: return {{kDestUnicode}, false, kDestUnicode};
    default: return {};
  }
}

std::uint8_t DestinationAfterSource(std::uint8_t source, std::uint8_t current) {
  TDestinations d = EnableDestinations(source);
  if (std::find(d.enabled.begin(), d.enabled.end(), current) != d.enabled.end()) return current;
  return d.fallback;
}

}  // namespace quenlar
