/*
 * Converts the text of tag fields or file names between code pages for the given rows, puts back
 * the values the file holds, and works out which destinations a source offers. MakeConverter
 * builds one converter from the request, and ConvertRows runs it over each row through RunRows. A
 * value the converter cannot take is left as it is and marks its row Kept. RestoreStoredValues
 * undoes unsaved edits by reading the tag object or the name on disk again. EnableDestinations and
 * DestinationAfterSource keep the destination choice within what the pair table offers for the
 * source.
 */
#include "Converting.h"

#include <algorithm>
#include <string>

#include "Loading.h"
#include "platform/CodePage.h"
#include "text/CharUtils.h"
#include "text/CodePageUtils.h"

namespace quenlar {

namespace {
// The value as the file holds it, before any edit of the list.
WString StoredValue(const TTagRec& rec, const TFieldDef& f) { return rec.TagObj ? rec.TagObj->GetText(f) : WString(); }

WString KeptText(const TCodePageConvert& converter) {
  if (const auto* through = dynamic_cast<const TThroughConvert*>(&converter)) {
    // A through page of 0 means the legacy code page, so the message names the page that was
    // actually used.
    const std::int32_t page = through->ThroughCodePage ? through->ThroughCodePage : LegacyCodePage();
    return u"is not text of the source seen through code page " + Utf8ToWide(std::to_string(page)) +
           u"; left unchanged";
  }
  return u"holds characters that the legacy code page " + Utf8ToWide(std::to_string(LegacyCodePage())) +
         u" lacks, so it is not text of the source code page seen through it; left unchanged";
}
}

// A source whose page is not Fixed takes the source list's page even when the destination is
// Windows. An unknown source falls through to the destination check, and anything else gets 0.
std::int32_t RequestCodePage(const TConvertRequest& request) {
  const TSourceEntry* source = SourceOfCode(request.source);
  if (source && source->page != TPageFrom::Fixed) return CodePageFromListText(request.sourceWinCodePage);
  if (request.dest == kWindows) return CodePageFromListText(request.destWinCodePage);
  return 0;
}

std::unique_ptr<TCodePageConvert> MakeConverter(const TConvertRequest& request) {
  const std::int32_t codePage = RequestCodePage(request);
  // With no through page and at most one pass, the plain converter serves; otherwise a
  // TThroughConvert is built below.
  if (request.throughCodePage == 0 && request.passes <= 1) return CreateConverter(request.source, request.dest, codePage);
  // Through another code page, only the plain decodings: the Chinese form
  // mappings read the legacy code page's bytes.
  const TSourceEntry* source = SourceOfCode(request.source);
  const TPairEntry* pair = PairOf(request.source, request.dest);
  if (!source || !pair || !pair->decodes) return nullptr;
  // A List source uses the page chosen in the list, and any other source uses its own fixed page.
  // If that gives 0, there is no page to decode from, so no converter is made.
  const std::int32_t from = source->page == TPageFrom::List ? codePage : source->codePage;
  if (from == 0) return nullptr;
  auto c = std::make_unique<TThroughConvert>();
  c->FromCodePage = from;
  c->ThroughCodePage = request.throughCodePage;
  // Passes is at least 1: a request with 0 passes and a through page still runs one pass.
  c->Passes = std::max(1, request.passes);
  return c;
}

TConvertOutcome ConvertRows(TTagList& list, const std::vector<int>& rows, const TConvertRequest& request,
                            std::uint8_t kind, TLog& log, const TBatchProgress& progress) {
  TConvertOutcome outcome;
  outcome.converter = MakeConverter(request);
  const TCodePageConvert* converter = outcome.converter.get();
  // With no converter the outcome holds no rows, so no row counts as reached.
  if (!converter) return outcome;
  // A value the converter would lose stays as it is; converting it would
  // report "?" as a repair.
  auto convert = [&](TTagRec& rec, const WString& from, WStringView field, WString& to, TRowOutcome& row) {
    if (converter->CanConvert(from)) {
      to = converter->Convert(from);
      return true;
    }
    log.Add(rec, WString(field) + u": " + KeptText(*converter));
    // Only the first kept field sets the row's message; later kept fields are still logged but
    // leave the row as it is.
    if (row.outcome == TOutcome::Done) row = {row.row, TOutcome::Kept, log.Messages.back()};
    return false;
  };
  outcome.rows = RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    TRowOutcome row{r};
    if (request.target == TConvertTarget::Filename) {
      // The source is the shown name (which may be a pending one) or the name on disk. The result
      // only sets FileName; the file is renamed later, not here.
      convert(rec, request.displayValue ? rec.FileName : rec.DiskName, u"Filename", rec.FileName, row);
      return row;
    }
    EnsureLoaded(rec, kind);
    // Every text field of the table: the sort names and lyrics of a garbled
    // album are as garbled as its titles.
    const std::span<const TFieldDef> table = FieldTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
      const auto code = static_cast<std::uint8_t>(i);
      // Stored values come from the tag object and ignore edits in the list. Empty values are
      // skipped and never set.
      const WString from = request.displayValue ? rec.TagValue(code) : StoredValue(rec, table[i]);
      if (from.empty()) continue;
      WString to;
      if (convert(rec, from, table[i].caption, to, row)) rec.SetTagValue(code, to);
    }
    return row;
  });
  return outcome;
}

TBatchResult RestoreStoredValues(TTagList& list, const std::vector<int>& rows, TConvertTarget target,
                                 std::uint8_t kind, const TBatchProgress& progress) {
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    if (target == TConvertTarget::Filename) {
      rec.FileName = rec.DiskName;
    } else {
      EnsureLoaded(rec, kind);
      const std::span<const TFieldDef> table = FieldTable();
      // Every row of the table is reset; with no tag object, each field becomes empty.
      for (std::size_t i = 0; i < table.size(); ++i) rec.SetTagValue(static_cast<std::uint8_t>(i), StoredValue(rec, table[i]));
    }
    return TRowOutcome{r};
  });
}

TBatchResult FullToHalfRows(TTagList& list, const std::vector<int>& rows, const TBatchProgress& progress) {
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    rec.FileName = FullToHalf(rec.FileName);
    return TRowOutcome{r};
  });
}

TDestinations EnableDestinations(std::uint8_t source) {
  TDestinations d;
  for (const TPairEntry& pair : PairTable()) {
    if (pair.source != source || !pair.offered) continue;
    d.enabled.push_back(pair.dest);
    // The fallback is the first offered destination in table order, or 0 when none is offered.
    if (d.fallback == 0) d.fallback = pair.dest;
    if (pair.dest == kWindows) d.windowsList = true;
  }
  return d;
}

std::uint8_t DestinationAfterSource(std::uint8_t source, std::uint8_t current) {
  TDestinations d = EnableDestinations(source);
  // The current destination stays if it is still offered; otherwise the fallback is used, which
  // may be 0.
  if (std::find(d.enabled.begin(), d.enabled.end(), current) != d.enabled.end()) return current;
  return d.fallback;
}

}  // namespace quenlar
