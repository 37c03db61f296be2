#pragma once
// ICU transliterators (Traditional and Simplified Chinese forms and any other
// ICU id). Each thread opens a transliterator the first time it needs it and
// keeps it: opening one parses its rules and costs far more than using it,
// and an opened one must not be shared between threads.
#include "Types.h"

namespace quenlar {

// The text run through the ICU transliterator `id` (for instance
// "Traditional-Simplified"). False with the last error EINVAL when ICU has no
// such transliterator; `out` is then empty.
bool Transliterate(std::string_view id, WStringView text, WString& out);

// Every Chinese character in its Simplified (Traditional) form, all other
// characters unchanged. ICU maps these one character to one character, so
// the result always has as many characters as the text.
WString ToSimplifiedChinese(WStringView text);
WString ToTraditionalChinese(WStringView text);

}  // namespace quenlar
