#pragma once
// The code page converters of the conversion page: one small class per pair
// of encodings, each turning a UTF-16 text into another, and the factory
// that picks one for a pair of source and destination buttons.
//
// Text that stands for legacy code page bytes (an ANSI tag field, a file name
// that is not UTF-8) is held as the UTF-16 text those bytes give through the
// legacy code page. A converter whose source is a legacy encoding therefore
// turns its input back into those bytes first, and one whose destination is a
// legacy encoding hands its bytes back decoded through the legacy code page,
// so that writing the result as ANSI text writes exactly the converted bytes.
#include <cstdint>
#include <memory>

#include "platform/Types.h"

namespace quenlar {

// The code page a list's text names: an optional "+" or "-", then the digits
// up to the first other character. A text that does not start that way gives
// 0, the legacy code page.
std::int32_t CodePageFromListText(WStringView text);

// True when the legacy code page carries every character of the text, so
// that it can stand for legacy code page bytes: turning it into those bytes
// and back gives the same text.
bool LegacyCodePageHolds(WStringView text);

class TCodePageConvert {
 public:
  virtual ~TCodePageConvert() = default;
  virtual WString Convert(WStringView text) const = 0;
  // Whether the converter starts by turning the text back into legacy code
  // page bytes (its source is a legacy encoding).
  virtual bool ReadsLegacyBytes() const { return false; }
  // False when the source step would lose characters: text holding
  // characters the legacy code page lacks cannot be text of the source
  // encoding seen through it, and converting it would only give "?".
  virtual bool CanConvert(WStringView text) const { return !ReadsLegacyBytes() || LegacyCodePageHolds(text); }
};

class TUni2GB final : public TCodePageConvert {  // UTF-16 -> GBK
 public:
  WString Convert(WStringView text) const override;
};

class TUni2Chs final : public TCodePageConvert {  // UTF-16 -> UTF-16 in Simplified forms, through GBK
 public:
  WString Convert(WStringView text) const override;
};

class TUni2Big final : public TCodePageConvert {  // UTF-16 -> Big5
 public:
  WString Convert(WStringView text) const override;
};

class TUni2Cht final : public TCodePageConvert {  // UTF-16 -> UTF-16 in Traditional forms, through GBK
 public:
  WString Convert(WStringView text) const override;
};

class TGB2Big final : public TCodePageConvert {  // GBK -> Big5 in Traditional forms
 public:
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
};

class TBig2GB final : public TCodePageConvert {  // Big5 -> GBK in Simplified forms
 public:
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
};

class TBig2Cht final : public TCodePageConvert {  // Big5 -> UTF-16
 public:
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
};

class TGB2Cht final : public TCodePageConvert {  // GBK -> UTF-16 in Traditional forms
 public:
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
};

class TGB2Chs final : public TCodePageConvert {  // GBK -> UTF-16, forms as they are
 public:
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
};

class TBig2Chs final : public TCodePageConvert {  // Big5 -> UTF-16 in Simplified forms
 public:
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
};

class TUni2SJIS final : public TCodePageConvert {  // UTF-16 -> Shift-JIS
 public:
  WString Convert(WStringView text) const override;
};

class TSJIS2Uni final : public TCodePageConvert {  // Shift-JIS -> UTF-16
 public:
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
};

class TKR2Uni final : public TCodePageConvert {  // EUC-KR -> UTF-16
 public:
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
};

class TUni2KR final : public TCodePageConvert {  // UTF-16 -> EUC-KR
 public:
  WString Convert(WStringView text) const override;
};

// Conversions through a code page chosen at run time; each subclass reads
// only the field it names.
class TWinConvert : public TCodePageConvert {
 public:
  std::int32_t ToCodePage = 0;
  std::int32_t FromCodePage = 0;
};

class TAnsi2Uni final : public TWinConvert {  // FromCodePage -> UTF-16
 public:
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
};

class TUni2Ansi final : public TWinConvert {  // UTF-16 -> ToCodePage
 public:
  WString Convert(WStringView text) const override;
};

// Text shown through another code page than the legacy one, or garbled more
// than once: each pass takes the text back to the bytes it was shown from
// through `ThroughCodePage` (0: the legacy code page; C1 controls count as
// the bytes Windows decoded them from) and decodes them from
// `FromCodePage` (65001 for UTF-8). `CanConvert` holds when every pass finds
// its bytes, and for UTF-8 when they are valid UTF-8.
class TThroughConvert final : public TCodePageConvert {
 public:
  std::int32_t FromCodePage = 0;
  std::int32_t ThroughCodePage = 0;
  int Passes = 1;
  WString Convert(WStringView text) const override;
  bool ReadsLegacyBytes() const override { return true; }
  bool CanConvert(WStringView text) const override;

 private:
  bool Run(WStringView text, WString& out) const;
};


}  // namespace quenlar
