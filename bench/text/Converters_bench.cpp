// Converting the four text fields of 10,000 rows, as one "Change" on the
// conversion page does: one converter per request, every field through it.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "text/CodePageTable.h"
#include "text/CodePages.h"

namespace quenlar {
namespace {

constexpr int kRows = 10000;

struct TFields {
  WString artist, title, album, comment;
};

// Fields as a 1252 system shows tags written in `codePage` (or, for 0, as
// UTF-16 text), each title numbered so that no two rows are alike.
std::vector<TFields> Rows(int codePage) {
  const WString artist[] = {u"周杰倫", u"王菲", u"鄧麗君", u"張學友"};
  const WString title[] = {u"七里香 (國語版) 第", u"紅豆 - 現場版 第", u"月亮代表我的心 第", u"吻別 第"};
  const WString album[] = {u"七里香", u"唱遊", u"淡淡幽情", u"吻別"};
  std::vector<TFields> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    TFields f{artist[i % 4], title[i % 4] + W(std::to_string(i)), album[i % 4], u"Ripped 2004 " + W(std::to_string(i))};
    if (codePage != 0)
      for (WString* s : {&f.artist, &f.title, &f.album, &f.comment}) *s = AnsiToWide(WideToCodePage(codePage, *s));
    rows.push_back(std::move(f));
  }
  return rows;
}

void ConvertRows(std::uint8_t source, std::uint8_t destination, std::int32_t codePage, std::vector<TFields>& rows) {
  std::unique_ptr<TCodePageConvert> converter = CreateConverter(source, destination, codePage);
  for (TFields& f : rows)
    for (WString* s : {&f.artist, &f.title, &f.album, &f.comment}) *s = converter->Convert(*s);
}

void BM_ConvertRows(benchmark::State& state, std::uint8_t source, std::uint8_t destination, std::int32_t codePage,
                    int storedIn) {
  SetLegacyCodePage(1252);
  const std::vector<TFields> original = Rows(storedIn);
  std::vector<TFields> rows;
  for (auto _ : state) {
    state.PauseTiming();
    rows = original;
    state.ResumeTiming();
    ConvertRows(source, destination, codePage, rows);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * 4);
}

// The worst case: a thread that has never converted opens its ICU
// converters and transliterators first.
void BM_ConvertRowsOnFreshThread(benchmark::State& state) {
  SetLegacyCodePage(1252);
  const std::vector<TFields> original = Rows(950);
  std::vector<TFields> rows;
  for (auto _ : state) {
    state.PauseTiming();
    rows = original;
    state.ResumeTiming();
    std::thread worker([&] { ConvertRows(kSourceBig5, kDestSimplified, 0, rows); });
    worker.join();
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * 4);
}

BENCHMARK_CAPTURE(BM_ConvertRows, Big5ToTraditional, kSourceBig5, kDestTraditional, 0, 950)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertRows, Big5ToSimplified, kSourceBig5, kDestSimplified, 0, 950)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertRows, Big5ToGbk, kSourceBig5, kDestGbk, 0, 950)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertRows, GbkToBig5, kSourceGbk, kDestBig5, 0, 936)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertRows, GbkToTraditional, kSourceGbk, kDestTraditional, 0, 936)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertRows, UnicodeToSimplified, kSourceUnicode, kDestSimplified, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertRows, UnicodeToShiftJis, kSourceUnicode, kDestShiftJis, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertRows, WindowsCyrillic, kSourceCyrillic, kDestUnicode, 0, 1251)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertRowsOnFreshThread)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlar
