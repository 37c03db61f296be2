#include "Detect.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <uchardet.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "CodePageUtils.h"
#include "DetectModel.h"
#include "DetectSources.h"
#include "platform/CodePage.h"

namespace quenlar {

const char* TDetectSource::Name() const {
  const TSourceEntry* e = SourceOfKind(kind);
  return e ? e->name : "none";
}

int TDetectSource::CodePage() const {
  if (kind == TSourceKind::Windows) return codePage;
  const TSourceEntry* e = SourceOfKind(kind);
  return e ? e->codePage : 0;
}

std::uint8_t TDetectSource::SourceCode() const {
  const TSourceEntry* e = SourceOfKind(kind);
  return e ? e->code : 0;
}

TDetectValue MakeDetectValue(WStringView text, bool unicode, int readerCodePage) {
  TDetectValue v;
  v.text = WString(text);
  v.unicode = unicode;
  v.carried = BytesThrough(text, readerCodePage, v.bytes);
  return v;
}

TDetectValue MakeDetectValueFromBytes(std::string bytes, int readerCodePage) {
  TDetectValue v;
  v.text = CodePageToWide(readerCodePage, bytes);
  v.bytes = std::move(bytes);
  v.carried = true;
  return v;
}

using namespace detect;

namespace {

constexpr double kImplausibleMargin = 10;
constexpr double kRowCap = 30;
constexpr double kNoneLibraryShare = 0.25;
constexpr double kTemperature = 3;

// The valid UTF-8 text of the bytes, with the count of its multi-byte
// sequences; false for bytes that are not UTF-8 or hold no such sequence.
bool DecodeUtf8(const std::string& bytes, WString& out, int& sequences) {
  if (!IsValidUtf8(bytes)) return false;
  sequences = static_cast<int>(
      std::count_if(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) >= 0xC2; }));
  if (sequences == 0) return false;
  out = Utf8ToWide(bytes);
  return true;
}

}  // namespace

struct TSourceDetector::TImpl {
  int reader = 0;
  TDetectOptions options;
  std::vector<TDetectSource> sources;        // [0] is none
  std::vector<const TSourceInfo*> infos;     // parallel to sources; null for none and UTF-8
  std::vector<UConverter*> decoders;         // parallel to sources; null for none and UTF-8
  std::vector<double> prior;                 // parallel to sources: against another through page
  // The code pages text may have been shown through: [0] the reader's own,
  // then the others tried for Unicode fields, each with its range of sources.
  struct TThrough {
    int codePage = 0;
    std::size_t first = 0, last = 0;
  };
  std::vector<TThrough> throughs;
  std::unordered_map<int, TConverter> converters;  // by code page
  uchardet_t uchardet = nullptr;
  UCharsetDetector* icu = nullptr;
  mutable std::mutex libraries;  // the two library detectors keep state
  mutable std::vector<UChar> buffer;

  // The text as already right: plausible in whichever language suits it
  // best. Legacy bytes that read right are text of the reader's code page:
  // `page` names it, and the languages written in other code pages cost
  // more (0: any language, as a Unicode field may hold).
  double AsShown(const std::u32string& shown, int page = 0) const {
    if (!options.own) return 0;
    TGroup own = gCount;
    int multi = -1;
    if (page != 0 && !GroupOfCodePage(page, own, multi)) own = gCount;
    // Only the groups whose script the text uses can read it well.
    std::array<bool, gCount> fits{};
    bool any = false;
    for (char32_t c : shown) {
      if (c < 0x80) continue;
      const auto script = Script(c);
      for (int g = 0; g < gCount; ++g)
        if (!fits[g] && IsLetterOfGroup(script, static_cast<TGroup>(g))) fits[g] = any = true;
    }
    double best = kImpossible;
    for (int g = 0; g < gCount; ++g)
      if (fits[g] || !any)
        best = std::max(best, ScoreText(shown, static_cast<TGroup>(g), -1) -
                                  (own == gCount || g == own ? 0 : options.otherLanguageCost));
    return best;
  }

  // The code page whose languages text that reads right as shown is in:
  // the reader's for legacy bytes; for a Unicode field whose characters all
  // lie in Latin-1, Latin-1's languages, as text of the others would hold
  // some letter past it (0: any language).
  int NonePage(const TDetectValue& v, const std::u32string& shown) const {
    if (!v.unicode) return reader;
    return std::all_of(shown.begin(), shown.end(), [](char32_t c) { return c < 0x100; }) ? 1252 : 0;
  }

  static std::u32string Text32(const WString& s) {
    return Composed(reinterpret_cast<const UChar*>(s.data()), static_cast<int>(s.size()));
  }

  // The UTF-8 source's reading of the bytes: what `passes` rounds give, and
  // its score (-inf when the bytes are no such text).
  double ScoreUtf8(const std::string& bytes, int throughCodePage, int passes, WString& text) const {
    int sequences = 0, all = 0;
    if (!DecodeUtf8(bytes, text, sequences)) return kImpossible;
    all += sequences;
    for (int p = 1; p < passes; ++p) {
      std::string again;
      if (!BytesThrough(text, throughCodePage, again) || !DecodeUtf8(again, text, sequences)) return kImpossible;
      all += sequences;
    }
    const std::u32string t = Text32(text);
    if (!std::all_of(t.begin(), t.end(), Printable)) return kImpossible;
    return AsShown(t) + options.utf8Sequence * all;
  }

  // Scores of every source for one value: -inf where the source cannot
  // produce the bytes. `same` marks sources that decode to the shown text.
  void ScoreValue(const TDetectValue& v, std::vector<double>& out, std::vector<bool>& same) const {
    const std::size_t n = sources.size();
    out.assign(n, kImpossible);
    same.assign(n, false);
    // None: the shown text. Control characters are what a code page's
    // undefined bytes became on the way: they count against it, but do not
    // make every reading impossible.
    std::u32string shown = Text32(v.text);
    const auto controls = std::count_if(shown.begin(), shown.end(), [](char32_t c) { return !Printable(c); });
    out[0] = AsShown(shown, NonePage(v, shown)) - options.controlCost * static_cast<double>(controls) + options.noneBonus +
             (v.unicode ? options.unicodeNoneBonus : 0);
    same[0] = true;
    std::string other;
    for (std::size_t t = 0; t < throughs.size(); ++t) {
      const TThrough& through = throughs[t];
      const std::string* bytes = nullptr;
      if (t == 0) {
        if (v.carried) bytes = &v.bytes;
      } else if (v.unicode && BytesThrough(v.text, through.codePage, other)) {
        bytes = &other;
      }
      if (!bytes) continue;
      for (std::size_t s = through.first; s < through.last; ++s) {
        if (sources[s].kind == TSourceKind::Utf8) {
          WString text;
          out[s] = ScoreUtf8(*bytes, through.codePage, sources[s].passes, text);
          same[s] = out[s] != kImpossible && text == v.text;
        } else {
          if (buffer.size() < bytes->size() + 1) buffer.resize(bytes->size() + 1);
          UErrorCode err = U_ZERO_ERROR;
          int len = ucnv_toUChars(decoders[s], buffer.data(), static_cast<int>(buffer.size()), bytes->data(),
                                  static_cast<int>(bytes->size()), &err);
          if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) continue;
          std::u32string text = Composed(buffer.data(), len);
          if (!std::all_of(text.begin(), text.end(), Printable)) continue;
          same[s] = static_cast<std::size_t>(len) == v.text.size() &&
                    std::equal(v.text.begin(), v.text.end(), reinterpret_cast<const char16_t*>(buffer.data()));
          out[s] = options.own ? ScoreText(text, infos[s]->group, infos[s]->multi) : 0;
        }
        // A source that reads the value as shown tells nothing against
        // "none" for it: only the values it changes weigh.
        if (same[s]) out[s] = out[0];
      }
    }
  }

  // The source a library's charset name means, or -1.
  int SourceOfName(const std::string& name) const {
    const int cp = CodePageOfCharsetName(name);
    if (cp == 0) return -1;
    if (cp == reader) return 0;
    // The libraries see the bytes through the reader's own code page.
    for (std::size_t s = throughs[0].first; s < throughs[0].last; ++s)
      if (sources[s].CodePage() == cp && sources[s].passes == 1) return static_cast<int>(s);
    return -1;
  }

  // What the libraries add to each source for these bytes: `weight` nats
  // times their confidence.
  void LibraryEvidence(const std::string& bytes, const std::vector<double>& weights, std::vector<double>& out) const {
    if (bytes.empty()) return;
    std::lock_guard<std::mutex> lock(libraries);
    if (options.uchardet && uchardet) {
      uchardet_reset(uchardet);
      if (uchardet_handle_data(uchardet, bytes.data(), bytes.size()) == 0) {
        uchardet_data_end(uchardet);
        int s = SourceOfName(uchardet_get_charset(uchardet));
        if (s >= 0) out[static_cast<std::size_t>(s)] += options.uchardetWeight * weights[static_cast<std::size_t>(s)];
      }
    }
    if (options.icu && icu) {
      UErrorCode err = U_ZERO_ERROR;
      ucsdet_setText(icu, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
      int32_t found = 0;
      const UCharsetMatch** matches = ucsdet_detectAll(icu, &found, &err);
      if (U_SUCCESS(err) && found > 0) {
        // The best match only: the others are mostly the same guess under
        // another name.
        int s = SourceOfName(ucsdet_getName(matches[0], &err));
        if (U_SUCCESS(err) && s >= 0)
          out[static_cast<std::size_t>(s)] +=
              options.icuWeight * weights[static_cast<std::size_t>(s)] * ucsdet_getConfidence(matches[0], &err) / 100.0;
      }
    }
  }

  struct TRowScores {
    bool evidence = false;               // some value has bytes outside ASCII
    bool unicode = false;                // and one of them is a Unicode field's
    std::vector<double> score;           // per source, -inf when impossible
    std::vector<bool> same;              // decodes to the shown text
    std::string bytes;                   // the values' bytes, for the libraries
  };

  TRowScores ScoreRow(const TDetectRow& row) const {
    TRowScores r;
    const std::size_t n = sources.size();
    r.score.assign(n, 0);
    r.same.assign(n, true);
    std::vector<double> v;
    std::vector<bool> same;
    for (const TDetectValue& value : row) {
      if (!HasNonAscii(value.bytes) && (value.carried || !HasNonAscii(value.text))) continue;
      r.evidence = true;
      r.unicode = r.unicode || value.unicode;
      ScoreValue(value, v, same);
      for (std::size_t s = 0; s < n; ++s) {
        r.score[s] += v[s];
        r.same[s] = r.same[s] && same[s];
      }
      if (value.carried) {
        if (!r.bytes.empty()) r.bytes += '\n';
        r.bytes += value.bytes;
      }
    }
    return r;
  }

  std::vector<TDetectCandidate> Rank(const std::vector<double>& total, const std::vector<bool>& keep) const {
    std::vector<TDetectCandidate> out;
    double best = kImpossible;
    for (std::size_t s = 0; s < sources.size(); ++s)
      if (keep[s] && total[s] != kImpossible) best = std::max(best, total[s]);
    double sum = 0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
      if (!keep[s] || total[s] == kImpossible) continue;
      TDetectCandidate c;
      c.source = sources[s];
      c.score = total[s];
      c.confidence = std::exp((total[s] - best) / kTemperature);
      sum += c.confidence;
      out.push_back(std::move(c));
    }
    for (TDetectCandidate& c : out) c.confidence /= sum;
    std::stable_sort(out.begin(), out.end(),
                     [](const TDetectCandidate& a, const TDetectCandidate& b) { return a.score > b.score; });
    return out;
  }

  std::vector<TDetectCandidate> OnlyNone() const {
    TDetectCandidate c;
    c.confidence = 1;
    return {c};
  }

  // A pooled source's reading of one row: its own, or the row left as shown
  // when that reads better even at the cost of leaving it. Albums re-tagged
  // in part are mostly Unicode fields beside garbled ones; a legacy field
  // left as shown costs twice as much.
  double PooledScore(const TRowScores& r, std::size_t s, bool* asShown = nullptr) const {
    const double cost = options.asShownCost * (r.unicode ? 1 : 2);
    const double left = r.score[0] == kImpossible ? kImpossible : r.score[0] - cost;
    const bool leave = s != 0 && left > r.score[s];
    if (asShown) *asShown = leave;
    return leave ? left : r.score[s];
  }

  void AddSources(int throughCodePage) {
    TThrough t;
    t.codePage = throughCodePage;
    t.first = sources.size();
    const int page = throughCodePage == 0 ? reader : throughCodePage;
    const double cost = throughCodePage == 0 ? 0 : throughCodePage == 1252 ? options.through1252 : options.throughOther;
    for (const TSourceInfo& info : DecodingSources()) {
      if (info.source.CodePage() == page) continue;  // reading it again changes nothing
      auto it = converters.find(info.source.CodePage());
      if (it == converters.end()) it = converters.emplace(info.source.CodePage(), OpenStrict(info.icuName.c_str())).first;
      if (!it->second) continue;
      TDetectSource source = info.source;
      source.through = throughCodePage;
      sources.push_back(source);
      infos.push_back(&info);
      decoders.push_back(it->second.get());
      prior.push_back(cost);
    }
    for (int passes : {1, 2}) {
      sources.push_back({TSourceKind::Utf8, 0, throughCodePage, passes});
      infos.push_back(nullptr);
      decoders.push_back(nullptr);
      prior.push_back(cost);
    }
    t.last = sources.size();
    throughs.push_back(t);
  }
};

TSourceDetector::TSourceDetector(int readerCodePage, TDetectOptions options) : impl_(std::make_unique<TImpl>()) {
  TImpl& d = *impl_;
  d.reader = readerCodePage;
  d.options = options;
  d.sources.push_back({});
  d.infos.push_back(nullptr);
  d.decoders.push_back(nullptr);
  d.prior.push_back(0);
  d.AddSources(0);
  // Unicode fields garbled on another machine went through its code page;
  // these three cover most libraries.
  if (options.throughs)
    for (int page : {1252, 1250, 1251})
      if (page != readerCodePage) d.AddSources(page);
  if (options.uchardet) d.uchardet = uchardet_new();
  if (options.icu) {
    UErrorCode err = U_ZERO_ERROR;
    d.icu = ucsdet_open(&err);
    if (U_FAILURE(err)) d.icu = nullptr;
  }
}

TSourceDetector::~TSourceDetector() {
  if (impl_->uchardet) uchardet_delete(impl_->uchardet);
  if (impl_->icu) ucsdet_close(impl_->icu);
}

std::vector<TDetectCandidate> TSourceDetector::RankPooled(const std::vector<TDetectRow>& rows) const {
  const TImpl& d = *impl_;
  const std::size_t n = d.sources.size();
  std::vector<TImpl::TRowScores> scored;
  scored.reserve(rows.size());
  for (const TDetectRow& row : rows) scored.push_back(d.ScoreRow(row));
  std::vector<double> total(n, 0);
  std::vector<int> possibleRows(n, 0);
  std::vector<bool> keep(n, false);
  int evidence = 0;
  std::string bytes;
  for (const TImpl::TRowScores& r : scored) {
    if (!r.evidence) continue;
    ++evidence;
    double best = *std::max_element(r.score.begin(), r.score.end());
    for (std::size_t s = 0; s < n; ++s) {
      // What one row can weigh against a source is capped: a folder may
      // hold a file or two of another kind, and those must not outvote the
      // rest. A row the source cannot produce weighs the most.
      bool asShown = false;
      const double score = d.PooledScore(r, s, &asShown);
      keep[s] = keep[s] || (!r.same[s] && !asShown);
      if (r.score[s] != kImpossible) ++possibleRows[s];
      total[s] += score == kImpossible ? -kRowCap : std::max(score - best, -kRowCap);
    }
    if (bytes.size() < 65536 && !r.bytes.empty()) bytes += r.bytes + "\n";
  }
  if (evidence == 0) return d.OnlyNone();
  keep[0] = true;
  for (std::size_t s = 0; s < n; ++s) {
    if (possibleRows[s] == 0) keep[s] = false;
    total[s] -= d.prior[s];
  }
  // A library's guess counts once per row that its source reads otherwise
  // than shown: rows that read alike under both say nothing between them.
  // A guess of the reader's own code page counts a quarter: the libraries
  // name the common Western pages for most Latin text, garbled or not.
  std::vector<double> weights(n, 0);
  for (const TImpl::TRowScores& r : scored)
    if (r.evidence)
      for (std::size_t s = 0; s < n; ++s) weights[s] += s == 0 ? kNoneLibraryShare : !r.same[s] ? 1 : 0;
  d.LibraryEvidence(bytes, weights, total);
  std::vector<TDetectCandidate> ranked = d.Rank(total, keep);
  // The rows each candidate leaves as shown, and those it leaves unexplained.
  for (TDetectCandidate& c : ranked) {
    std::size_t s = static_cast<std::size_t>(std::find(d.sources.begin(), d.sources.end(), c.source) - d.sources.begin());
    for (std::size_t r = 0; r < scored.size(); ++r) {
      const TImpl::TRowScores& row = scored[r];
      if (!row.evidence) continue;
      double best = *std::max_element(row.score.begin(), row.score.end());
      bool asShown = false;
      const double score = d.PooledScore(row, s, &asShown);
      if (score == kImpossible || score < best - kImplausibleMargin) c.implausible.push_back(static_cast<int>(r));
      else if (asShown) c.asShown.push_back(static_cast<int>(r));
    }
  }
  return ranked;
}

std::vector<std::vector<TDetectCandidate>> TSourceDetector::RankEach(const std::vector<TDetectRow>& rows) const {
  const TImpl& d = *impl_;
  std::vector<std::vector<TDetectCandidate>> out;
  out.reserve(rows.size());
  for (const TDetectRow& row : rows) {
    TImpl::TRowScores r = d.ScoreRow(row);
    if (!r.evidence) {
      out.push_back(d.OnlyNone());
      continue;
    }
    std::vector<bool> keep(d.sources.size());
    for (std::size_t s = 0; s < keep.size(); ++s) {
      keep[s] = s == 0 || !r.same[s];
      if (r.score[s] != kImpossible) r.score[s] -= d.prior[s];
    }
    // The libraries cost more than the model; they are asked only when
    // their guess could change the order of the first two.
    double first = kImpossible, second = kImpossible;
    for (std::size_t s = 0; s < keep.size(); ++s) {
      if (!keep[s]) continue;
      if (r.score[s] > first) second = first, first = r.score[s];
      else if (r.score[s] > second) second = r.score[s];
    }
    const double reach = (d.options.uchardetWeight + d.options.icuWeight) * d.options.singleRowLibraryScale;
    if (!d.options.own || first - second <= reach)
      d.LibraryEvidence(r.bytes, std::vector<double>(d.sources.size(), d.options.singleRowLibraryScale), r.score);
    out.push_back(d.Rank(r.score, keep));
  }
  return out;
}

}  // namespace quenlar