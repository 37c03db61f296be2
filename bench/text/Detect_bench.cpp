// Ranking the sources of 10,000 rows (artist, title and album of each file),
// pooled and per file, as one "Detect" does: the detector is made anew each
// time, its converters, libraries and tables included.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "text/Detect.h"

namespace quenlar {
namespace {

constexpr int kDetectRows = 10000;

std::vector<TDetectRow> DetectRows(int codePage) {
  const WString artist[] = {u"周杰倫", u"王菲", u"Земфира", u"Noël Coward"};
  const WString title[] = {u"七里香 (國語版) 第", u"紅豆 - 現場版 第", u"Прости меня моя любовь ", u"Für Elise Nr. "};
  const WString album[] = {u"七里香", u"唱遊", u"Вендетта", u"Café del Mar"};
  std::vector<TDetectRow> rows;
  rows.reserve(kDetectRows);
  for (int i = 0; i < kDetectRows; ++i) {
    TDetectRow row;
    for (const WString& text : {artist[i % 4], title[i % 4] + W(std::to_string(i)), album[i % 4]})
      row.push_back(MakeDetectValueFromBytes(WideToCodePage(codePage, text), 1252));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Unicode fields holding UTF-8 shown through 1252, on a Cyrillic machine:
// every value is taken back through each code page tried for Unicode text.
std::vector<TDetectRow> Utf8Rows() {
  std::vector<TDetectRow> rows;
  rows.reserve(kDetectRows);
  for (TDetectRow& legacy : DetectRows(65001)) {
    TDetectRow row;
    for (const TDetectValue& v : legacy) {
      // Windows shows an undefined byte as the C1 control of its value.
      WString shown = v.text;
      for (char16_t& c : shown)
        if (c >= 0xF780 && c <= 0xF79F) c = static_cast<char16_t>(c - 0xF700);
      row.push_back(MakeDetectValue(shown, true, 1251));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void BM_DetectPooled(benchmark::State& state, int codePage) {
  const std::vector<TDetectRow> rows = codePage == 65001 ? Utf8Rows() : DetectRows(codePage);
  for (auto _ : state) {
    TSourceDetector detector(codePage == 65001 ? 1251 : 1252);
    benchmark::DoNotOptimize(detector.RankPooled(rows));
  }
  state.SetItemsProcessed(state.iterations() * kDetectRows);
}

void BM_DetectPerFile(benchmark::State& state, int codePage) {
  const std::vector<TDetectRow> rows = codePage == 65001 ? Utf8Rows() : DetectRows(codePage);
  for (auto _ : state) {
    TSourceDetector detector(codePage == 65001 ? 1251 : 1252);
    benchmark::DoNotOptimize(detector.RankEach(rows));
  }
  state.SetItemsProcessed(state.iterations() * kDetectRows);
}

BENCHMARK_CAPTURE(BM_DetectPooled, Big5, 950)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DetectPooled, Cyrillic, 1251)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DetectPooled, Utf8Unicode, 65001)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DetectPerFile, Big5, 950)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DetectPerFile, Cyrillic, 1251)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DetectPerFile, Utf8Unicode, 65001)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlar
