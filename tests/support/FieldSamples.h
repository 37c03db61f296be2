#pragma once
// A value for each field of the table that shows what its kind keeps: a
// list of two, a number with its total, lines, text beyond Latin-1.
#include "platform/CodePage.h"
#include "tags/FieldTable.h"

namespace quenlar::test {

inline WString SampleOf(const TFieldDef& f) {
  switch (f.kind) {
    case TFieldKind::Several: return u"First \u00E9; Second \u03A9";
    case TFieldKind::NumberOfTotal: return u"2/3";
    case TFieldKind::Total: return u"12";
    case TFieldKind::Number: return u"128";
    case TFieldKind::Date: return u"1971";
    case TFieldKind::MultiLine: return u"Line one\nLine \u4E2D";
    default: return u"Value of " + Utf8ToWide(f.key);
  }
}

}  // namespace quenlar::test
