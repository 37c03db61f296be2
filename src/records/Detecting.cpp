/*
 * Gathers, for each target row, the texts that can show a garbling source (the word-holding tag
 * fields as stored in the file, or the name on disk), each marked with whether it came from a
 * Unicode field, and hands them to the source detector. The detector's candidates become
 * descriptions whose row indices are mapped back to list rows, with a preview made by the same
 * converter a real conversion would build. AutoConvertSource takes the pooled top candidate and
 * either builds a request, splitting the rows into those converted and those left, or returns a
 * refusal text.
 */
#include "Detecting.h"

#include <algorithm>
#include <cstdio>

#include "Loading.h"
#include "platform/CodePage.h"
#include "tags/TagAPE.h"
#include "tags/TagID3v2.h"

namespace quenlar {

namespace {

// The fields whose text tells the source: words, not numbers, dates or ids
// (digits read alike through every code page).
bool TellsTheSource(const TFieldDef& f) {
  // Only free-text kinds count; any other kind is dropped before its key is looked at.
  if (f.kind != TFieldKind::Text && f.kind != TFieldKind::MultiLine && f.kind != TFieldKind::Several) return false;
  const std::string_view key = f.key;
  return f.slot != tfGenre && !key.starts_with("musicbrainz_") && !key.starts_with("replaygain_") && key != "isrc" &&
         key != "barcode" && key != "catalognumber";
}

// The fields read for detection, in the order a preview shows them: the
// four of the seven that hold words, then the others of the table.
std::vector<TFieldDef> SourceFields() {
  const std::span<const TFieldDef> table = FieldTable();
  std::vector<TFieldDef> fields;
  // The four word-holding common slots come first, so a preview lists them before the table's
  // further fields, which start at kTagFieldCount.
  for (std::uint8_t slot : {tfArtist, tfTitle, tfAlbum, tfComment}) fields.push_back(table[slot]);
  for (std::size_t row = kTagFieldCount; row < table.size(); ++row)
    if (TellsTheSource(table[row])) fields.push_back(table[row]);
  return fields;
}

// Whether the stored value of a field came from a Unicode field: APE text is
// UTF-8, ID3v1 text legacy bytes, and an ID3v2 frame says by its first byte.
bool UnicodeField(TTagObject& tag, const TFieldDef& field) {
  // In an ID3v2 frame the first data byte is the text encoding: 0 is the legacy single-byte one,
  // any other value a Unicode encoding; no frame or an empty one counts as legacy.
  if (auto* id3v2 = dynamic_cast<TID3v2Tag*>(&tag)) {
    int frame = id3v2->FieldFrame(field);
    if (frame < 0) return false;
    const Bytes& data = id3v2->Frames[static_cast<std::size_t>(frame)].Data;
    return !data.empty() && data[0] != 0;
  }
  // Of the other tag kinds, only APE counts as Unicode.
  return dynamic_cast<TAPETag*>(&tag) != nullptr;
}

// One value given to the detector, kept with its row and caption so the preview can show it; a
// row's values and its detect row are filled in the same order.
struct TValue {
  int row;
  const char16_t* field;
  WString text;
};

std::vector<TValue> RowValues(TTagList& list, int r, TConvertTarget target, std::uint8_t kind, TDetectRow& detect,
                              int reader) {
  std::vector<TValue> values;
  TTagRec& rec = list.Items(r);
  if (target == TConvertTarget::Filename) {
    // A disk name counts as Unicode only when its native bytes are valid UTF-8 and hold a byte of
    // 0x80 or above, so a pure-ASCII name such as "track.mp3" is marked legacy.
    const bool unicode = IsValidUtf8(rec.NativeName) &&
                         std::any_of(rec.NativeName.begin(), rec.NativeName.end(),
                                     [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
    detect.push_back(MakeDetectValue(rec.DiskName, unicode, reader));
    values.push_back({r, u"Filename", rec.DiskName});
    return values;
  }
  // The tag is loaded on demand; a row without a tag object adds no values, and its detect row
  // stays empty.
  EnsureLoaded(rec, kind);
  if (!rec.TagObj) return values;
  for (const TFieldDef& f : SourceFields()) {
    WString text = rec.TagObj->GetText(f);
    // Empty fields are skipped in both lists, keeping detect values and preview values in step.
    if (text.empty()) continue;
    detect.push_back(MakeDetectValue(text, UnicodeField(*rec.TagObj, f), reader));
    values.push_back({r, f.caption, std::move(text)});
  }
  return values;
}

// Candidate indices count rows of the ranking input; rowOfIndex turns them into list rows. The
// preview uses the converter that ConvertRequestFor and MakeConverter give, so it matches what a
// conversion with the candidate writes.
TDetectedSource Describe(const TDetectCandidate& c, const std::vector<int>& rowOfIndex,
                         const std::vector<TValue>& previewValues, TConvertTarget target) {
  TDetectedSource out;
  out.source = c.source;
  out.confidence = c.confidence;
  for (int i : c.implausible) out.implausible.push_back(rowOfIndex[static_cast<std::size_t>(i)]);
  for (int i : c.asShown) out.asShown.push_back(rowOfIndex[static_cast<std::size_t>(i)]);
  std::unique_ptr<TCodePageConvert> converter;
  // No converter for the "none" source, so each preview's after text equals its before text.
  if (c.source.kind != TSourceKind::None) converter = MakeConverter(ConvertRequestFor(c.source, target));
  auto left = [&](int row) {
    return std::find(out.asShown.begin(), out.asShown.end(), row) != out.asShown.end() ||
           std::find(out.implausible.begin(), out.implausible.end(), row) != out.implausible.end();
  };
  for (const TValue& v : previewValues) {
    // A value the converter cannot read as legacy bytes is one a
    // conversion leaves as it is, and so is a row the source leaves.
    WString after = converter && !left(v.row) && converter->CanConvert(v.text) ? converter->Convert(v.text) : v.text;
    out.preview.push_back({v.row, v.field, v.text, std::move(after)});
  }
  return out;
}

}  // namespace

TConvertRequest ConvertRequestFor(const TDetectSource& source, TConvertTarget target) {
  TConvertRequest request;
  request.target = target;
  // Off: the conversion starts from the stored values, the same ones detection read.
  request.displayValue = false;
  request.source = source.SourceCode();
  // The pair that only decodes the source's bytes: Big5 keeps its
  // Traditional forms and GBK its Simplified ones.
  const TPairEntry* pair = DecodingPair(request.source);
  request.dest = pair ? pair->dest : kDestUnicode;
  if (const TSourceEntry* entry = SourceOfCode(request.source)) {
    // The detected code page, as decimal text, fills the source list for a List source; a Through
    // source puts the through page there instead.
    if (entry->page == TPageFrom::List) request.sourceWinCodePage = Utf8ToWide(std::to_string(source.codePage));
    if (entry->page == TPageFrom::Through) request.sourceWinCodePage = Utf8ToWide(std::to_string(source.through));
  }
  request.throughCodePage = source.through;
  request.passes = source.passes;
  return request;
}

std::vector<TDetectOutcome> DetectSource(TTagList& list, const std::vector<int>& rows, TConvertTarget target,
                                         std::uint8_t kind, bool perFile, int previewRows) {
  const int reader = LegacyCodePage();
  TSourceDetector detector(reader);
  std::vector<TDetectRow> detectRows;
  std::vector<std::vector<TValue>> values;
  for (int r : rows) {
    // The detect row is added before RowValues fills it in place, so detectRows[i] and values[i]
    // stay paired with rows[i].
    detectRows.emplace_back();
    values.push_back(RowValues(list, r, target, kind, detectRows.back(), reader));
  }
  std::vector<TDetectOutcome> out;
  if (perFile) {
    auto ranked = detector.RankEach(detectRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      TDetectOutcome o;
      o.row = rows[i];
      const std::vector<int> self = {rows[i]};
      for (const TDetectCandidate& c : ranked[i]) {
        TDetectCandidate one = c;
        // Per file, every implausible index refers to the one row, so each becomes 0, which `self`
        // maps back to rows[i].
        one.implausible.assign(c.implausible.size(), 0);  // the row's own index
        o.candidates.push_back(Describe(one, self, values[i], target));
      }
      out.push_back(std::move(o));
    }
    return out;
  }
  std::vector<TValue> preview;
  // Only the values of the first previewRows rows are previewed; with 0, as AutoConvertSource
  // passes, no preview is built.
  for (std::size_t i = 0; i < values.size() && static_cast<int>(i) < previewRows; ++i)
    preview.insert(preview.end(), values[i].begin(), values[i].end());
  TDetectOutcome o;
  for (const TDetectCandidate& c : detector.RankPooled(detectRows)) o.candidates.push_back(Describe(c, rows, preview, target));
  out.push_back(std::move(o));
  return out;
}

TAutoSource AutoConvertSource(TTagList& list, const std::vector<int>& rows, TConvertTarget target,
                              std::uint8_t kind) {
  TAutoSource out;
  // Pooled ranking, one outcome, no preview.
  std::vector<TDetectOutcome> ranked = DetectSource(list, rows, target, kind, false, 0);
  if (ranked.empty() || ranked[0].candidates.empty()) {
    out.refusal = u"no source can produce this text; nothing converted";
    return out;
  }
  out.top = ranked[0].candidates[0];
  char confidence[16];
  // Two decimals, e.g. a confidence of 0.8 prints as "0.80".
  std::snprintf(confidence, sizeof confidence, "%.2f", out.top->confidence);
  const WString named = Utf8ToWide(out.top->source.Name()) +
                        (out.top->source.kind == TSourceKind::Windows
                             ? u" " + Utf8ToWide(std::to_string(out.top->source.codePage))
                             : WString()) +
                        u" (confidence " + Utf8ToWide(confidence) + u")";
  if (out.top->source.kind == TSourceKind::None) {
    out.refusal = u"the text already reads right: top candidate " + named + u"; nothing converted";
  } else if (out.top->confidence < kAutoConvertConfidence) {
    char threshold[16];
    std::snprintf(threshold, sizeof threshold, "%.2f", kAutoConvertConfidence);
    out.refusal = u"top candidate " + named + u" is below the threshold " + Utf8ToWide(threshold) +
                  u"; nothing converted";
  } else {
    out.request = ConvertRequestFor(out.top->source, target);
    // Every input row lands in exactly one of rows or left: left when the top candidate lists it
    // as already reading right or as unexplained.
    for (int r : rows) {
      const bool left = std::find(out.top->asShown.begin(), out.top->asShown.end(), r) != out.top->asShown.end() ||
                        std::find(out.top->implausible.begin(), out.top->implausible.end(), r) !=
                            out.top->implausible.end();
      (left ? out.left : out.rows).push_back(r);
    }
    // E.g. 3 rows left, 2 read right and 1 unexplained gives "3 files left as they are (2 already
    // read right, 1 not explained by the source)".
    if (!out.left.empty())
      out.note = Utf8ToWide(std::to_string(out.left.size())) + (out.left.size() == 1 ? u" file" : u" files") +
                 u" left as they are (" + Utf8ToWide(std::to_string(out.top->asShown.size())) +
                 u" already read right, " + Utf8ToWide(std::to_string(out.top->implausible.size())) +
                 u" not explained by the source)";
  }
  return out;
}

}  // namespace quenlar
