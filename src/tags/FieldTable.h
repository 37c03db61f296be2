#pragma once
// The fields Quenlar knows by name, one row each: what the command line,
// JSON, the options and the patterns call it, its caption, where each tag
// kind keeps it and how the list orders it. Every layer above walks this
// table; a field is added by adding a row (and its captions).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace quenlar {

// A frame or item of a tag as a key and its values: every text frame
// ("TPE2"), user text ("TXXX:description"), comment and lyrics
// ("COMM:eng:description", "USLT:eng:"), and APE item (its key). A binary
// one is listed with no values, and kept as it is.
struct TTagItem {
  std::string key;
  std::vector<WString> values;
  bool binary = false;
};

// How a value reads and sorts.
enum class TFieldKind : std::uint8_t {
  Text,
  Number,         // "120"; sorts by number
  NumberOfTotal,  // "3/12"; sorts by the number
  Total,          // the part after "/" of the frame or item of a NumberOfTotal row
  Date,           // "2004" or "2004-05-01"; sorts by the year
  MultiLine,      // kept with its line breaks (comments, lyrics)
  Several,        // a list of values, shown joined by kShownSeparator
};

// No numbered field of the tag objects (see TTagField).
inline constexpr std::uint8_t kNoSlot = 255;

struct TFieldDef {
  const char* key;          // lower case; the command line's, JSON's and the patterns' "/{key}"
  const char16_t* caption;  // English; the language files translate it
  const char* id22;         // ID3v2.2 frame ("" for none)
  const char* id23;         // ID3v2.3 frame
  const char* id24;         // ID3v2.4 frame
  const char* txxx;         // for a user text frame (TXXX) its description, else nullptr
  const char* ape;          // APE item key (compared without regard to case)
  std::uint8_t slot;        // the tag objects' numbered field (TTagField) that holds it, or kNoSlot
  TFieldKind kind;
  bool shown;               // the list shows it until the user chooses otherwise
  char16_t letter;          // the one-letter pattern placeholder "/" + letter, or 0

  bool SortsByNumber() const {
    return kind == TFieldKind::Number || kind == TFieldKind::NumberOfTotal || kind == TFieldKind::Total ||
           kind == TFieldKind::Date;
  }
};

// What the list and the patterns put between the values of a field that
// holds several.
inline constexpr char16_t kShownSeparator[] = u"; ";

// The fields of the table in use. Rows 0..6 are the seven every tag kind
// holds, at the row of their TTagField value; records, patterns and front
// ends address a field by its row.
std::span<const TFieldDef> FieldTable();
inline int FieldCount() { return static_cast<int>(FieldTable().size()); }
// The row of a key (without regard to case), or -1.
int FieldRowOfKey(std::string_view key);
// The zero that separates the values of 2.4 text frames and APE items.
inline constexpr WStringView kNulSeparator{u"\0", 1};
// The values of a text split at each separator, and back.
std::vector<WString> SplitValues(WStringView text, WStringView separator);
inline std::vector<WString> SplitShownValues(WStringView text) { return SplitValues(text, kShownSeparator); }
WString JoinShownValues(const std::vector<WString>& values, WStringView separator = kShownSeparator);

// Puts another table in use for as long as it lives: how a test proves that
// a row added to the table reaches records, patterns and the key/value API.
// The table must begin with the seven rows of the built-in one.
class TFieldTableScope {
 public:
  explicit TFieldTableScope(std::span<const TFieldDef> table);
  ~TFieldTableScope();
  TFieldTableScope(const TFieldTableScope&) = delete;
  TFieldTableScope& operator=(const TFieldTableScope&) = delete;

 private:
  std::span<const TFieldDef> previous_;
};

// The built-in table, for a test that extends it.
std::span<const TFieldDef> BuiltInFieldTable();

}  // namespace quenlar
