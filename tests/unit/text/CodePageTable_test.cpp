#include "text/CodePageTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/CodePages.h"
#include "text/Detect.h"

namespace quenlar {
namespace {

// The command line, the window and the detector find a row by its code,
// name or button: two rows sharing one would make one of them unreachable.
TEST(CodePageTable, CodesNamesAndButtonsNameOneRowEach) {
  std::set<int> codes;
  std::set<std::string> names, buttons;
  for (const TSourceEntry& e : SourceTable()) {
    EXPECT_TRUE(codes.insert(e.code).second) << e.name;
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_TRUE(buttons.insert(e.button).second) << e.name;
    EXPECT_EQ(SourceNamed(e.name), &e);
    EXPECT_EQ(SourceOfButton(e.button), &e);
  }
  codes.clear();
  names.clear();
  for (const TDestEntry& e : DestTable()) {
    EXPECT_TRUE(codes.insert(e.code).second) << e.name;
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_TRUE(buttons.insert(e.button).second) << e.name;
    EXPECT_EQ(DestNamed(e.name), &e);
  }
  EXPECT_EQ(SourceNamed("auto"), nullptr);  // the command line's own word
}

// Every source the detector names converts with a pair that only decodes
// its bytes, and names its row back.
TEST(CodePageTable, EveryDetectedSourceHasARowAndADecodingPair) {
  for (TSourceKind kind : {TSourceKind::Big5, TSourceKind::Gbk, TSourceKind::ShiftJis, TSourceKind::EucKr,
                           TSourceKind::Koi8r, TSourceKind::Windows, TSourceKind::Utf8}) {
    const TDetectSource source{kind, 1257};
    const TSourceEntry* e = SourceOfCode(source.SourceCode());
    ASSERT_NE(e, nullptr) << source.Name();
    EXPECT_EQ(e->detected, kind);
    EXPECT_STREQ(e->name, source.Name());
    const TPairEntry* pair = DecodingPair(e->code);
    ASSERT_NE(pair, nullptr) << source.Name();
    EXPECT_TRUE(pair->offered) << source.Name();
    EXPECT_NE(CreateConverter(pair->source, pair->dest, 1257), nullptr) << source.Name();
  }
  EXPECT_STREQ(TDetectSource{}.Name(), "none");
  EXPECT_EQ(TDetectSource{}.SourceCode(), 0);
  EXPECT_EQ((TDetectSource{TSourceKind::Windows, 1257}.CodePage()), 1257);
  EXPECT_EQ(TDetectSource{TSourceKind::Koi8r}.CodePage(), 20866);
}

}  // namespace
}  // namespace quenlar
