#include "DetectModel.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "CodePageTable.h"
#include "CodePageUtils.h"

namespace quenlar::detect {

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
static_assert(std::size(kGroupData) == gCount);

// Character and pair statistics of one language group, as log-probabilities.
struct TModel {
  std::vector<float> uni;                         // log P(c) for the BMP; NaN for unseen
  // P(c | p), and when c has a unigram too the two blends ScoreText uses,
  // worked out once.
  struct TPair {
    float p = 0;
    float blend = std::numeric_limits<float>::quiet_NaN();  // log((1 - s) P(c|p) + s P(c)), s the unigram share
    float lift = 0;                                         // log((1 - s) P(c|p) / P(c) + s)
  };
  std::unordered_map<std::uint64_t, TPair> pair;
  std::unordered_map<std::uint32_t, float> count;
  double logTotal = 0;
};

// What share of a character's probability the pair statistics leave to the
// character's own frequency: little, as pairs are what tell the languages of
// one script apart ("ų " is Lithuanian, "ø " hardly Danish).
constexpr double kUnigramShare = 0.08;
// What a pair of ASCII letters weighs beside one outside ASCII: it decodes
// alike through every code page, but says which language the text is in.
constexpr double kAsciiLetterWeight = 0.6;
// What a word in capitals outside ASCII costs.
constexpr double kCapitalsCost = 2;
const double kLogShare = std::log(kUnigramShare);

bool IsAsciiLetter(char32_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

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
      pair.blend = static_cast<float>(std::log((1 - kUnigramShare) * pair.p + kUnigramShare * uni));
      pair.lift = static_cast<float>(std::log((1 - kUnigramShare) * pair.p / uni + kUnigramShare));
    }
  return models;
}

const std::vector<TModel>& Models() {
  static const std::vector<TModel> models = LoadModels();
  return models;
}


}  // namespace

bool GroupOfCodePage(int codePage, TGroup& group, int& multi) {
  static constexpr struct {
    int codePage;
    TGroup group;
    int multi;
  } kPages[] = {{kCodePageBig5, gZhTW, 0}, {kCodePageGbk, gZhCN, 1}, {kCodePageShiftJis, gJa, 2},
                {kCodePageEucKr, gKo, 3},  {kCodePageKoi8r, gCyr, -1}, {1250, gCe, -1},
                {1251, gCyr, -1},         {1252, gWe, -1},            {1253, gEl, -1},
                {1254, gTr, -1},          {1255, gHe, -1},            {1256, gAr, -1},
                {1257, gBal, -1},         {1258, gVi, -1}};
  for (const auto& p : kPages)
    if (p.codePage == codePage) {
      group = p.group;
      multi = p.multi;
      return true;
    }
  return false;
}

TConverter OpenStrict(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  TConverter c(ucnv_open(name, &err));
  if (U_FAILURE(err)) return nullptr;
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  return c;
}

namespace {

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
      TConverter c = OpenStrict(SourceOfKind(kMultiByte[m])->icuName);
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


}  // namespace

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

namespace {

char32_t ModelKey(char32_t c) {
  // A no-break space is what single-byte tables put where another page has
  // a letter (0x9A in KOI8-R, 0xA0 in the Windows pages); tag text rarely
  // holds one, so it does not count as a space.
  if (c == 0xA0) return c;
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

}  // namespace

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
  int capitals = 0;  // capitals outside ASCII in the word so far; negative once it has a small letter
  for (char32_t raw : text) {
    const char32_t c = ModelKey(raw);
    if (raw < 0x80 && prevRaw < 0x80 && IsAsciiLetter(raw) &&
        (prev == 0 || prev == u' ' || IsAsciiLetter(prevRaw))) {
      // Letters of ASCII read alike through every code page, but not alike
      // in every language: what they say of the language weighs too.
      const float uni = c < 0x10000 ? m.uni[c] : std::numeric_limits<float>::quiet_NaN();
      auto p = m.pair.find(PairKey(prev, c));
      double lp;
      if (p != m.pair.end() && !std::isnan(p->second.blend)) lp = p->second.blend;
      else lp = kLogShare + (std::isnan(uni) ? -10 : uni);
      score += kAsciiLetterWeight * lp;
    }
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
      if (p == m.pair.end()) {
        lp = raw >= 0x80 ? kLogShare + logUni : kLogShare;
      } else if (!std::isnan(p->second.blend)) {
        lp = raw >= 0x80 ? p->second.blend : p->second.lift;
      } else if (raw >= 0x80) {
        lp = std::log((1 - kUnigramShare) * p->second.p + kUnigramShare * std::exp(logUni));
      } else {
        // ASCII after a character outside it: only what the pair says
        // beyond the ASCII character's own frequency.
        lp = std::log((1 - kUnigramShare) * p->second.p / std::exp(logUni) + kUnigramShare);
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
    // Words in capitals: a single-byte table read through another swaps
    // the cases of whole alphabets, so lower-case text comes out in
    // capitals ("ДБФПФЕЛЕ" for KOI8-R "датотеке" read as 1251).
    if (u_isUUppercase(static_cast<UChar32>(raw)) && raw >= 0x80) ++capitals;
    else if (u_isULowercase(static_cast<UChar32>(raw))) capitals = -100;
    else if (!u_isalpha(static_cast<UChar32>(raw))) {
      if (capitals >= 2) score -= kCapitalsCost;
      capitals = 0;
    }
    prev = c;
    prevRaw = raw;
  }
  if (capitals >= 2) score -= kCapitalsCost;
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

}  // namespace quenlar::detect
