// Measures the source detector on a corpus made by detect_corpus.py: how
// often the top candidate is the source the values were written in, per
// source, per value length, for single files and for albums, and how often
// text that is already right would be converted.
//
//   python3 bench/detect_corpus.py corpus /tmp/detect.tsv
//   quenlar-detect-eval /tmp/detect.tsv [--no-own] [--no-uchardet] [--no-icu]
//       [--no-throughs] [--no-mixed] [--none=N] [--unicode=N] [--uchardet=N]
//       [--icu=N] [--row=N] [--utf8=N] [--asshown=N] [--other-language=N]
// The --no-* switches leave a part out (what each adds is the difference):
// --no-throughs the code pages a Unicode field may have gone through other
// than the reader's, --no-mixed leaving the already-right files of an album
// as they are; the others set the weights of TDetectOptions. A file of an
// album counts as right when the pooled top candidate converts it to the
// right text or leaves it and it was right; "pooled, already-right files
// converted" counts right files whose text the album's conversion changes. SHOW=<source> prints the
// files of that source it gets wrong, SHOW_ALBUMS=1 the albums.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/normalizer2.h>

#include "platform/CodePage.h"
#include "text/CodePageTable.h"
#include "text/CodePages.h"
#include "text/Detect.h"

using namespace quenlar;

namespace {

struct TEntry {
  int album = 0;
  std::string source;  // "none", "big5", ..., or a Windows code page number
  int reader = 0;
  bool unicode = false;
  std::string bytes;
  std::string written;  // the source as the corpus names it
  std::string right;    // UTF-8
  WString rightText;
  WString shown;        // the value as the reader shows it
};

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string NameOf(const TDetectSource& s) {
  std::string name = s.kind == TSourceKind::Windows ? std::to_string(s.codePage) : s.Name();
  if (s.passes > 1) name += "x" + std::to_string(s.passes);
  return name;
}

WString Nfc(const WString& s) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  icu::UnicodeString out = nfc->normalize(icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.data()),
                                                             static_cast<int32_t>(s.size())), err);
  return WString(reinterpret_cast<const char16_t*>(out.getBuffer()), static_cast<std::size_t>(out.length()));
}

struct TTally {
  int right = 0, total = 0;
  void Add(bool ok) {
    right += ok;
    ++total;
  }
  std::string Text() const {
    char buf[64];
    if (total == 0) return "     -";
    std::snprintf(buf, sizeof buf, "%5.1f%% (%d)", 100.0 * right / total, total);
    return buf;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS.tsv [--no-own] [--no-uchardet] [--no-icu]\n", argv[0]);
    return 2;
  }
  TDetectOptions options;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--no-own")) options.own = false;
    else if (!std::strcmp(argv[i], "--no-uchardet")) options.uchardet = false;
    else if (!std::strcmp(argv[i], "--no-icu")) options.icu = false;
    else if (!std::strncmp(argv[i], "--none=", 7)) options.noneBonus = std::atof(argv[i] + 7);
    else if (!std::strncmp(argv[i], "--unicode=", 10)) options.unicodeNoneBonus = std::atof(argv[i] + 10);
    else if (!std::strncmp(argv[i], "--uchardet=", 11)) options.uchardetWeight = std::atof(argv[i] + 11);
    else if (!std::strncmp(argv[i], "--row=", 6)) options.singleRowLibraryScale = std::atof(argv[i] + 6);
    else if (!std::strncmp(argv[i], "--icu=", 6)) options.icuWeight = std::atof(argv[i] + 6);
    else if (!std::strncmp(argv[i], "--utf8=", 7)) options.utf8Sequence = std::atof(argv[i] + 7);
    else if (!std::strncmp(argv[i], "--asshown=", 10)) options.asShownCost = std::atof(argv[i] + 10);
    else if (!std::strncmp(argv[i], "--other-language=", 17)) options.otherLanguageCost = std::atof(argv[i] + 17);
    else if (!std::strcmp(argv[i], "--no-throughs")) options.throughs = false;
    else if (!std::strcmp(argv[i], "--no-mixed")) options.asShownCost = 1e9;
  }
  std::ifstream in(argv[1]);
  std::vector<TEntry> entries;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string album, reader, unicode, hex;
    TEntry e;
    if (!std::getline(f, album, '\t') || !std::getline(f, e.source, '\t') || !std::getline(f, reader, '\t') ||
        !std::getline(f, unicode, '\t') || !std::getline(f, hex, '\t'))
      continue;
    std::getline(f, e.right);
    e.album = std::stoi(album);
    e.reader = std::stoi(reader);
    e.unicode = unicode == "1";
    e.bytes = FromHex(hex);
    e.rightText = Nfc(Utf8ToWide(e.right));
    e.written = e.source;
    // "mixed:utf8@1252" is a garbled row of a mixed album, "1251w" widened
    // bytes: the source is what remains of the label.
    if (e.source.rfind("mixed:", 0) == 0) e.source = e.source.substr(6);
    e.source = e.source.substr(0, e.source.find('@'));
    if (!e.source.empty() && e.source.back() == 'w') e.source.pop_back();
    // A Unicode field's bytes are its text in UTF-8.
    e.shown = e.unicode ? Utf8ToWide(e.bytes) : CodePageToWide(e.reader, e.bytes);
    if (e.source != "none" && Nfc(e.shown) == e.rightText) e.source = "none";
    entries.push_back(std::move(e));
  }

  std::map<int, std::unique_ptr<TSourceDetector>> detectors;
  auto detector = [&](int reader) -> TSourceDetector& {
    auto& d = detectors[reader];
    if (!d) d = std::make_unique<TSourceDetector>(reader, options);
    return *d;
  };
  // Right when the top candidate's conversion gives the right text: two
  // code pages that agree on every byte of a value are both right for it.
  auto Gives = [](const TDetectSource& s, const TEntry& e) {
    if (s.kind == TSourceKind::None) return e.source == "none";
    SetLegacyCodePage(e.reader);
    TThroughConvert c;
    c.FromCodePage = s.CodePage();
    c.ThroughCodePage = s.through;
    c.Passes = s.passes;
    // A value the converter cannot read is left as it is.
    if (!c.CanConvert(e.shown)) return e.source == "none";
    return Nfc(c.Convert(e.shown)) == e.rightText;
  };
  TTally strictFile;
  auto value = [](const TEntry& e) {
    return e.unicode ? MakeDetectValue(e.shown, true, e.reader) : MakeDetectValueFromBytes(e.bytes, e.reader);
  };

  std::map<std::string, TTally> perSourceFile, perSourceAlbum, perLength;
  std::map<std::string, TTally> perReaderFile;
  std::map<std::string, int> confusion;
  // How far the top candidate's confidence can be trusted: of the files
  // whose top has at least this confidence, how many it gets right.
  const double kThresholds[] = {0.5, 0.8, 0.9, 0.99};
  TTally above[std::size(kThresholds)];
  TTally file, album, noneFile, noneAlbum, garbledFile, garbledAlbum;
  int falseFile = 0, falseAlbum = 0, missedAlbum = 0, rightFilesConverted = 0, rightFiles = 0;

  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i;
    while (j < entries.size() && entries[j].album == entries[i].album) ++j;
    const TEntry& first = entries[i];
    TSourceDetector& d = detector(first.reader);
    std::vector<TDetectRow> rows;
    for (std::size_t k = i; k < j; ++k) rows.push_back({value(entries[k])});
    // Albums go by the source they were written in; a file whose bytes the
    // reader already shows right counts as already right.
    const std::string key = first.written.rfind("mixed:", 0) == 0 ? "mixed albums (unicode)"
                                                                 : first.written + (first.unicode ? " (unicode)" : "");
    auto each = d.RankEach(rows);
    for (std::size_t k = i; k < j; ++k) {
      const TEntry& e = entries[k];
      if (each[k - i].empty()) each[k - i].push_back({});
      bool ok = Gives(each[k - i][0].source, e);
      strictFile.Add(!each[k - i].empty() && NameOf(each[k - i][0].source) == e.source);
      file.Add(ok);
      if (!each[k - i].empty()) {
        const double conf = each[k - i][0].confidence;
        for (std::size_t t = 0; t < std::size(kThresholds); ++t)
          if (conf >= kThresholds[t]) above[t].Add(ok);
      }
      if (!ok && std::getenv("SHOW") && (e.source == std::getenv("SHOW") || e.written == std::getenv("SHOW")))
        std::printf("MISS %s via %d -> %s: %s | %s\n", e.source.c_str(), e.reader, NameOf(each[k - i][0].source).c_str(),
                    WideToUtf8(e.shown).c_str(), e.right.c_str());
      if (!ok && !each[k - i].empty()) ++confusion[e.source + " -> " + NameOf(each[k - i][0].source)];
      const std::string fileKey = e.written + (e.unicode ? " (unicode)" : "");
      perSourceFile[fileKey].Add(ok);
      perReaderFile[fileKey + " via " + std::to_string(e.reader)].Add(ok);
      std::size_t n = e.unicode ? e.right.size() : e.bytes.size();
      const char* bucket = n <= 10 ? "5-10" : n <= 20 ? "11-20" : n <= 30 ? "21-30" : "31-40+";
      perLength[bucket].Add(ok);
      if (e.source == "none") {
        ++rightFiles;
        noneFile.Add(ok);
        falseFile += !ok;
      } else {
        garbledFile.Add(ok);
      }
    }
    auto pooled = d.RankPooled(rows);
    // No candidate at all converts nothing.
    if (pooled.empty()) pooled.push_back({});
    bool ok = true;
    // The rows the top candidate leaves stay as shown, as a conversion
    // from it leaves them.
    auto leaves = [&](std::size_t k) {
      const auto& c = pooled[0];
      const int r = static_cast<int>(k - i);
      return std::find(c.asShown.begin(), c.asShown.end(), r) != c.asShown.end() ||
             std::find(c.implausible.begin(), c.implausible.end(), r) != c.implausible.end();
    };
    int convertedRight = 0;
    for (std::size_t k = i; k < j && ok; ++k)
      ok = leaves(k) ? entries[k].source == "none" : Gives(pooled[0].source, entries[k]);
    // An already-right file whose text the conversion changes.
    for (std::size_t k = i; k < j; ++k)
      if (entries[k].source == "none" && !leaves(k) && !Gives(pooled[0].source, entries[k])) ++convertedRight;
    rightFilesConverted += convertedRight;
    album.Add(ok);
    if (!ok && std::getenv("SHOW_ALBUMS"))
      std::printf("ALBUM %d %s via %d -> %s %.2f: %s\n", first.album, first.written.c_str(), first.reader,
                  NameOf(pooled[0].source).c_str(), pooled[0].confidence,
                  WideToUtf8(CodePageToWide(first.reader, first.bytes)).c_str());
    perSourceAlbum[key].Add(ok);
    bool allRight = true;
    for (std::size_t k = i; k < j; ++k) allRight = allRight && entries[k].source == "none";
    if (allRight) {
      noneAlbum.Add(ok);
      falseAlbum += !ok;
    } else {
      garbledAlbum.Add(ok);
      missedAlbum += !ok && pooled[0].source.kind == TSourceKind::None;
    }
    i = j;
  }

  std::printf("parts: own %s, uchardet %s, icu %s\n", options.own ? "on" : "off", options.uchardet ? "on" : "off",
              options.icu ? "on" : "off");
  std::printf("%-18s %-16s %-16s\n", "source", "per file", "per album");
  for (auto& [k, t] : perSourceFile) std::printf("%-18s %-16s %-16s\n", k.c_str(), t.Text().c_str(), perSourceAlbum[k].Text().c_str());
  for (auto& [k, t] : perSourceAlbum)
    if (!perSourceFile.count(k)) std::printf("%-18s %-16s %-16s\n", k.c_str(), "", t.Text().c_str());
  std::printf("\nper reader (files)\n");
  for (auto& [k, t] : perReaderFile) std::printf("%-26s %s\n", k.c_str(), t.Text().c_str());
  std::printf("\nper length in bytes (files)\n");
  for (auto& [k, t] : perLength) std::printf("%-8s %s\n", k.c_str(), t.Text().c_str());
  std::vector<std::pair<int, std::string>> worst;
  for (auto& [k, n] : confusion) worst.push_back({n, k});
  std::sort(worst.rbegin(), worst.rend());
  std::printf("\nmost frequent mistakes (files)\n");
  for (std::size_t i = 0; i < worst.size() && i < 15; ++i) std::printf("  %-16s %d\n", worst[i].second.c_str(), worst[i].first);
  std::printf("\nfiles whose top candidate has at least this confidence: right / files\n");
  for (std::size_t t = 0; t < std::size(kThresholds); ++t)
    std::printf("  %.2f  %s\n", kThresholds[t], above[t].Text().c_str());
  std::printf("\nall: per file %s, per album %s; the very source named per file %s\n", file.Text().c_str(),
              album.Text().c_str(), strictFile.Text().c_str());
  std::printf("garbled: per file %s, per album %s (albums left as none: %d)\n", garbledFile.Text().c_str(),
              garbledAlbum.Text().c_str(), missedAlbum);
  std::printf("already right converted: %d of %d files, %d of %d albums; pooled, already-right files converted: %d of %d\n",
              falseFile, noneFile.total, falseAlbum, noneAlbum.total, rightFilesConverted, rightFiles);
  return 0;
}
