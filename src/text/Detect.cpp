#include "Detect.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <uchardet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "CodePageUtils.h"
#include "CodePages.h"
#include "platform/CodePage.h"

namespace quenlar {

namespace {

struct TGroupData {
  const char* name;
  double total;
  const char* body;
};

const TGroupData kGroupData[] = {
#include "DetectModel.inc"
};

// In the order the generator writes the groups.
enum TGroup { gZhTW, gZhCN, gJa, gKo, gCyr, gCe, gWe, gEl, gTr, gHe, gAr, gBal, gVi, gCount };
static_assert(std::size(kGroupData) == gCount);

// Character and pair statistics of one language group, as log-probabilities.
struct TModel {
  std::vector<float> uni;                         // log P(c) for the BMP; NaN for unseen
  // P(c | p), and when c has a unigram too the two blends ScoreText uses,
  // worked out once.
  struct TPair {
    float p = 0;
    float blend = std::numeric_limits<float>::quiet_NaN();  // log(0.7 P(c|p) + 0.3 P(c))
    float lift = 0;                                         // log(0.7 P(c|p) / P(c) + 0.3)
  };
  std::unordered_map<std::uint64_t, TPair> pair;
  std::unordered_map<std::uint32_t, float> count;
  double logTotal = 0;
};

std::uint64_t PairKey(std::uint32_t a, std::uint32_t b) { return (std::uint64_t(a) << 32) | b; }

std::vector<TModel> LoadModels() {
  std::vector<TModel> models(gCount);
  for (int g = 0; g < gCount; ++g) {
    TModel& m = models[g];
    const TGroupData& d = kGroupData[g];
    m.logTotal = std::log(d.total);
    m.uni.assign(0x10000, std::numeric_limits<float>::quiet_NaN());
    std::string_view body(d.body);
    bool pairs = false;
    std::size_t i = 0;
    while (i < body.size()) {
      std::size_t end = body.find(' ', i);
      if (end == std::string_view::npos) end = body.size();
      std::string_view tok = body.substr(i, end - i);
      i = end + 1;
      if (tok == "|") {
        pairs = true;
        continue;
      }
      std::size_t colon = tok.find(':');
      if (colon == std::string_view::npos) continue;
      double n = std::strtod(std::string(tok.substr(colon + 1)).c_str(), nullptr);
      std::string key(tok.substr(0, colon));
      if (!pairs) {
        auto c = static_cast<std::uint32_t>(std::strtoul(key.c_str(), nullptr, 16));
        m.count[c] = static_cast<float>(n);
        if (c < 0x10000) m.uni[c] = static_cast<float>(std::log(n) - m.logTotal);
      } else {
        std::size_t comma = key.find(',');
        auto a = static_cast<std::uint32_t>(std::strtoul(key.substr(0, comma).c_str(), nullptr, 16));
        auto b = static_cast<std::uint32_t>(std::strtoul(key.substr(comma + 1).c_str(), nullptr, 16));
        // A string's start has no count of its own; about one in twenty
        // characters of the messages starts a phrase.
        double from = a == 0 ? d.total / 20 : (m.count.count(a) ? m.count[a] : n);
        m.pair[PairKey(a, b)].p = static_cast<float>(std::min(1.0, n / from));
      }
    }
  }
  for (TModel& m : models)
    for (auto& [key, pair] : m.pair) {
      const auto c = static_cast<std::uint32_t>(key & 0xFFFFFFFF);
      if (c >= 0x10000 || std::isnan(m.uni[c])) continue;
      const double uni = std::exp(m.uni[c]);
      pair.blend = static_cast<float>(std::log(0.7 * pair.p + 0.3 * uni));
      pair.lift = static_cast<float>(std::log(0.7 * pair.p / uni + 0.3));
    }
  return models;
}

const std::vector<TModel>& Models() {
  static const std::vector<TModel> models = LoadModels();
  return models;
}

struct TSourceInfo {
  TDetectSource source;
  const char* icuName;
  TGroup group;
  int multi;  // index into the ideograph tables of the multi-byte sources, or -1
};

const TSourceInfo kAllSources[] = {
    {{TSourceKind::Big5, 0}, "windows-950-2000", gZhTW, 0},
    {{TSourceKind::Gbk, 0}, "windows-936-2000", gZhCN, 1},
    {{TSourceKind::ShiftJis, 0}, "windows-31j", gJa, 2},
    {{TSourceKind::EucKr, 0}, "windows-949-2000", gKo, 3},
    {{TSourceKind::Koi8r, 0}, "KOI8-R", gCyr, -1},
    {{TSourceKind::Windows, 1250}, "windows-1250", gCe, -1},
    {{TSourceKind::Windows, 1251}, "windows-1251", gCyr, -1},
    {{TSourceKind::Windows, 1252}, "windows-1252", gWe, -1},
    {{TSourceKind::Windows, 1253}, "windows-1253", gEl, -1},
    {{TSourceKind::Windows, 1254}, "windows-1254", gTr, -1},
    {{TSourceKind::Windows, 1255}, "windows-1255", gHe, -1},
    {{TSourceKind::Windows, 1256}, "windows-1256", gAr, -1},
    {{TSourceKind::Windows, 1257}, "windows-1257", gBal, -1},
    {{TSourceKind::Windows, 1258}, "windows-1258", gVi, -1},
};

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverter = std::unique_ptr<UConverter, TConverterCloser>;

TConverter OpenStrict(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  TConverter c(ucnv_open(name, &err));
  if (U_FAILURE(err)) return nullptr;
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  return c;
}

// How common an ideograph or Hangul syllable is in each multi-byte code
// page: 0 in the first level of its national standard, 1 in the second, 2
// only in the extensions (characters that real text hardly uses, and that
// text of another code page decoded through this one is full of).
constexpr char32_t kHanFirst = 0x4E00, kHanLast = 0x9FFF, kHangulFirst = 0xAC00, kHangulLast = 0xD7A3;
struct TLevels {
  std::array<std::vector<std::uint8_t>, 4> han;
  std::vector<std::uint8_t> hangul;
};

std::uint8_t LevelOf(int multi, unsigned lead, unsigned trail, bool hangul) {
  switch (multi) {
    case 0:  // Big5: frequent A440-C67E, less frequent C940-F9D5
      return lead >= 0xA4 && lead <= 0xC6 ? 0 : lead >= 0xC9 && lead <= 0xF9 ? 1 : 2;
    case 1:  // GB2312 levels 1 and 2 inside GBK
      if (trail < 0xA1) return 2;
      return lead >= 0xB0 && lead <= 0xD7 ? 0 : lead >= 0xD8 && lead <= 0xF7 ? 1 : 2;
    case 2:  // JIS X 0208 levels 1 and 2 inside Shift-JIS
      return lead >= 0x88 && lead <= 0x98 ? 0 : lead >= 0x99 && lead <= 0xEA ? 1 : 2;
    default:  // KS X 1001 inside the unified Hangul code
      if (trail < 0xA1) return 2;
      if (hangul) return lead >= 0xB0 && lead <= 0xC8 ? 0 : 2;
      return lead >= 0xCA && lead <= 0xFD ? 1 : 2;
  }
}

const TLevels& Levels() {
  static const TLevels levels = [] {
    TLevels l;
    for (int m = 0; m < 4; ++m) {
      TConverter c = OpenStrict(kAllSources[m].icuName);
      auto level = [&](char32_t ch, bool hangul) -> std::uint8_t {
        UChar u = static_cast<UChar>(ch);
        char out[8];
        UErrorCode err = U_ZERO_ERROR;
        int n = ucnv_fromUChars(c.get(), out, sizeof out, &u, 1, &err);
        if (U_FAILURE(err) || n != 2) return 3;
        return LevelOf(m, static_cast<unsigned char>(out[0]), static_cast<unsigned char>(out[1]), hangul);
      };
      l.han[m].resize(kHanLast - kHanFirst + 1);
      for (char32_t ch = kHanFirst; ch <= kHanLast; ++ch) l.han[m][ch - kHanFirst] = level(ch, false);
      if (m == 3) {
        l.hangul.resize(kHangulLast - kHangulFirst + 1);
        for (char32_t ch = kHangulFirst; ch <= kHangulLast; ++ch) l.hangul[ch - kHangulFirst] = level(ch, true);
      }
    }
    return l;
  }();
  return levels;
}

constexpr double kImpossible = -std::numeric_limits<double>::infinity();

bool IsLetterOfGroup(UScriptCode script, TGroup g) {
  switch (g) {
    case gZhTW:
    case gZhCN: return script == USCRIPT_HAN;
    case gJa: return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA;
    case gKo: return script == USCRIPT_HANGUL;
    case gCyr: return script == USCRIPT_CYRILLIC;
    case gEl: return script == USCRIPT_GREEK;
    case gHe: return script == USCRIPT_HEBREW;
    case gAr: return script == USCRIPT_ARABIC;
    default: return script == USCRIPT_LATIN;
  }
}

UScriptCode Script(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &err);
}

bool IsCjkGroup(TGroup g) { return g == gZhTW || g == gZhCN || g == gJa || g == gKo; }

// False for characters that no text holds: controls, private use,
// unassigned code points and the replacement character.
bool Printable(char32_t c) {
  if (c == 0xFFFD) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR: return c == u'\t';
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE: return false;
    default: return true;
  }
}

char32_t ModelKey(char32_t c) {
  if (u_isUWhiteSpace(static_cast<UChar32>(c))) return u' ';
  if (c >= u'0' && c <= u'9') return u'0';
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::u32string ToUtf32(const UChar* s, int n) {
  std::u32string out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

constexpr double kMixedAlphabets = 3;

// The log-likelihood of the characters outside ASCII (ASCII decodes alike
// through every candidate), under the statistics of one language group.
// `multi` names the code page whose ideograph levels apply (-1: none).
double ScoreText(const std::u32string& text, TGroup g, int multi) {
  const TModel& m = Models()[g];
  const TLevels* levels = multi >= 0 ? &Levels() : nullptr;
  double score = 0;
  char32_t prev = 0;
  char32_t prevRaw = 0;
  UScriptCode lastAlphabet = USCRIPT_INVALID_CODE;
  char32_t lastRaw = 0;
  for (char32_t raw : text) {
    const char32_t c = ModelKey(raw);
    if (raw >= 0x80 || prevRaw >= 0x80) {
      double logUni = c < 0x10000 ? m.uni[c] : std::numeric_limits<double>::quiet_NaN();
      if (std::isnan(logUni)) {
        // A character the translations never used: how unlikely depends on
        // whether it is a letter of the group's own script, and for
        // ideographs on how common the code page's standard says it is.
        const auto script = Script(raw);
        const int cat = u_charType(static_cast<UChar32>(raw));
        // Absolute log-probabilities: the translations are software text,
        // so a common character they lack is still common in titles and
        // names.
        if (c < 0x80) logUni = -8;
        else if (IsLetterOfGroup(script, g)) {
          logUni = -10;
          if (levels && raw >= kHanFirst && raw <= kHanLast) {
            static constexpr double kByLevel[] = {-9, -11.5, -15, -17};
            logUni = kByLevel[levels->han[multi][raw - kHanFirst]];
          } else if (levels && multi == 3 && raw >= kHangulFirst && raw <= kHangulLast) {
            logUni = levels->hangul[raw - kHangulFirst] == 0 ? -9 : -15;
          }
        } else if (IsCjkGroup(g) && raw >= 0xFF01 && raw <= 0xFF64) logUni = -9;  // full-width forms
        else if (cat == U_NON_SPACING_MARK) logUni = g == gVi ? -8 : -14;
        else if (cat == U_DECIMAL_DIGIT_NUMBER || u_ispunct(static_cast<UChar32>(raw)) || cat == U_SPACE_SEPARATOR)
          logUni = -12;
        else if (cat >= U_DASH_PUNCTUATION && cat <= U_OTHER_SYMBOL) logUni = -12;
        else logUni = -17;  // a letter of another script
      }
      auto p = m.pair.find(PairKey(prev, c));
      double lp;
      static const double kLog03 = std::log(0.3);
      if (p == m.pair.end()) {
        lp = raw >= 0x80 ? kLog03 + logUni : kLog03;
      } else if (!std::isnan(p->second.blend)) {
        lp = raw >= 0x80 ? p->second.blend : p->second.lift;
      } else if (raw >= 0x80) {
        lp = std::log(0.7 * p->second.p + 0.3 * std::exp(logUni));
      } else {
        // ASCII after a character outside it: only what the pair says
        // beyond the ASCII character's own frequency.
        lp = std::log(0.7 * p->second.p / std::exp(logUni) + 0.3);
      }
      score += lp;
      // Case changing inside a word is what text decoded through the wrong
      // single-byte table looks like ("Ïðèâåò" read as KOI8-R, for one).
      if (u_isULowercase(static_cast<UChar32>(prevRaw)) && u_isUUppercase(static_cast<UChar32>(raw))) score -= 3;
      // So is a word whose letters change script ("Italiл").
      if (u_isalpha(static_cast<UChar32>(prevRaw)) && u_isalpha(static_cast<UChar32>(raw))) {
        const auto a = Script(prevRaw);
        const auto b = Script(raw);
        if (a != b && a > USCRIPT_INHERITED && b > USCRIPT_INHERITED &&
            !((a == USCRIPT_HAN || a == USCRIPT_HIRAGANA || a == USCRIPT_KATAKANA) &&
              (b == USCRIPT_HAN || b == USCRIPT_HIRAGANA || b == USCRIPT_KATAKANA)))
          score -= 5;
      }
    }
    // Latin, Cyrillic and Greek words rarely meet in one short value;
    // a wrong single-byte table makes them meet all the time ("и possibile").
    if (u_isalpha(static_cast<UChar32>(raw))) {
      const auto script = Script(raw);
      const bool alphabet = script == USCRIPT_LATIN || script == USCRIPT_CYRILLIC || script == USCRIPT_GREEK;
      if (alphabet && lastAlphabet != USCRIPT_INVALID_CODE && script != lastAlphabet && (raw >= 0x80 || lastRaw >= 0x80))
        score -= kMixedAlphabets;
      if (alphabet) {
        lastAlphabet = script;
        lastRaw = raw;
      }
    }
    prev = c;
    prevRaw = raw;
  }
  return score;
}

bool HasNonAscii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
}

bool HasNonAscii(WStringView text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x80; });
}

// The text of a shown value, as the model sees it: composed, so that
// decomposed accents (as code page 1258 stores them) count as letters.
std::u32string Composed(const UChar* s, int n) {
  bool marks = false;
  for (int i = 0; i < n; ++i) marks |= s[i] >= 0x300 && s[i] < 0x370;
  if (!marks) return ToUtf32(s, n);
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err)) return ToUtf32(s, n);
  icu::UnicodeString composed = nfc->normalize(icu::UnicodeString(false, s, n), err);
  if (U_FAILURE(err)) return ToUtf32(s, n);
  return ToUtf32(composed.getBuffer(), composed.length());
}

constexpr double kImplausibleMargin = 10;
constexpr double kRowCap = 30;
constexpr double kNoneLibraryShare = 0.25;
constexpr double kTemperature = 3;

}  // namespace

const char* TDetectSource::Name() const {
  switch (kind) {
    case TSourceKind::None: return "none";
    case TSourceKind::Big5: return "big5";
    case TSourceKind::Gbk: return "gbk";
    case TSourceKind::ShiftJis: return "sjis";
    case TSourceKind::EucKr: return "euckr";
    case TSourceKind::Koi8r: return "koi8r";
    case TSourceKind::Windows: return "windows";
    case TSourceKind::Utf8: return "utf8";
  }
  return "none";
}

int TDetectSource::CodePage() const {
  switch (kind) {
    case TSourceKind::None: return 0;
    case TSourceKind::Big5: return 950;
    case TSourceKind::Gbk: return 936;
    case TSourceKind::ShiftJis: return 932;
    case TSourceKind::EucKr: return 949;
    case TSourceKind::Koi8r: return 20866;
    case TSourceKind::Windows: return codePage;
    case TSourceKind::Utf8: return kCodePageUtf8;
  }
  return 0;
}

std::uint8_t TDetectSource::SourceCode() const {
  switch (kind) {
    case TSourceKind::None: return 0;
    case TSourceKind::Big5: return kSourceBig5;
    case TSourceKind::Gbk: return kSourceGbk;
    case TSourceKind::ShiftJis: return kSourceShiftJis;
    case TSourceKind::EucKr: return kSourceEucKr;
    case TSourceKind::Koi8r: return kSourceKoi8r;
    case TSourceKind::Windows: return kWindows;
    case TSourceKind::Utf8: return kSourceUtf8;
  }
  return 0;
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

namespace {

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

  // The text as already right: plausible in whichever language suits it best.
  double AsShown(const std::u32string& shown) const {
    if (!options.own) return 0;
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
      if (fits[g] || !any) best = std::max(best, ScoreText(shown, static_cast<TGroup>(g), -1));
    return best;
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
    out[0] = AsShown(shown) - options.controlCost * static_cast<double>(controls) + options.noneBonus +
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
  int SourceOfName(std::string name) const {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int cp = 0;
    if (name == "BIG5" || name == "BIG-5") cp = 950;
    else if (name == "GB18030" || name == "GBK" || name == "GB2312") cp = 936;
    else if (name == "SHIFT_JIS" || name == "SJIS" || name == "WINDOWS-31J") cp = 932;
    else if (name == "EUC-KR" || name == "UHC" || name == "CP949") cp = 949;
    else if (name == "KOI8-R") cp = 20866;
    else if (name == "UTF-8") cp = kCodePageUtf8;
    else if (name.rfind("WINDOWS-125", 0) == 0) cp = std::atoi(name.c_str() + 8);
    else if (name == "ISO-8859-1" || name == "ISO-8859-15") cp = 1252;
    else if (name == "ISO-8859-2") cp = 1250;
    else if (name == "ISO-8859-5" || name == "IBM855" || name == "IBM866" || name == "MAC-CYRILLIC") cp = 1251;
    else if (name == "ISO-8859-6") cp = 1256;
    else if (name == "ISO-8859-7") cp = 1253;
    else if (name == "ISO-8859-8" || name == "ISO-8859-8-I") cp = 1255;
    else if (name == "ISO-8859-9") cp = 1254;
    else if (name == "ISO-8859-13" || name == "ISO-8859-4") cp = 1257;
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
    for (const TSourceInfo& info : kAllSources) {
      if (info.source.CodePage() == page) continue;  // reading it again changes nothing
      auto it = converters.find(info.source.CodePage());
      if (it == converters.end()) it = converters.emplace(info.source.CodePage(), OpenStrict(info.icuName)).first;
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
