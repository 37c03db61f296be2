#pragma once
// The options file held in memory: read whole once, answered and changed in
// memory, written whole when the owner asks. The file is UTF-16 little-endian
// text with CR LF line ends (one written by hand in UTF-8 is read too);
// section names compare exactly, keys without regard to letter case.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Types.h"

namespace quenlar {

// A file larger than this is no options file of ours: it is taken as
// unreadable (all defaults) and never overwritten.
inline constexpr std::int64_t kMaxIniFileSize = 8 << 20;

struct TIniSection {
  WString Name;
  std::vector<WString> Lines;
};

class TMemIniFile {
 public:
  // Sets the path and reads the file at once; read mode, no section.
  explicit TMemIniFile(WString path);

  WString IniPath;
  std::uint8_t Mode = 0;  // 0 read, anything else write
  WString Section;
  std::vector<TIniSection> Sections;

  void Load();
  WString ValueString(WStringView key, WStringView value);
  std::int32_t ValueInteger(WStringView key, std::int32_t value);
  bool ValueBoolean(WStringView key, bool value);
  void ReadSection(std::vector<WString>& list) const;
  void EraseSection();
  // Appends the line key, "=", value to the current section (creating it)
  // without looking for an existing key: for lists whose keys may differ
  // only in letter case, such as folder paths.
  void AppendValue(WStringView key, WStringView value);
  // Writes every section to IniPath through a temporary file beside it that
  // replaces the old file only once it is complete, so a failure at any step
  // leaves the old file whole. False (with the last error) on failure;
  // the options save ignores it, as a failed save stays silent.
  bool UpdateFile();

  // True when the file existed but could not be read (or was too large):
  // UpdateFile then leaves it alone rather than replace what it never saw.
  bool LoadFailed() const { return loadError_ != 0; }

 private:
  TIniSection* FindSection(WStringView name);
  const TIniSection* FindSection(WStringView name) const;
  TIniSection& SectionForWrite();
  int loadError_ = 0;
};

// ---- pure parts, over text and bytes --------------------------------------

// Removes every character below U+0021 at both ends.
WStringView IniTrim(WStringView s);
// The file's bytes as text: UTF-16 little-endian, one leading U+FEFF
// dropped, a last odd byte ignored, when the bytes start with FF FE or hold
// a NUL byte. Anything else is a file written by hand: UTF-8 (a leading
// byte-order mark dropped), or the legacy code page where it is not valid
// UTF-8.
WString DecodeIniBytes(std::span<const std::uint8_t> bytes);
// CR LF, a lone CR and a lone LF each end a line; a last line without an end
// counts; a text that ends with a line end gives no extra empty line.
std::vector<WString> SplitIniLines(WStringView text);
// A "key = value" line with the blanks around key and value removed; a line
// without "=" as it is.
WString IniKeyValueLine(WStringView line);
std::vector<TIniSection> ParseIni(WStringView text);
// The whole file: FF FE, then each header and line followed by CR LF, and an
// empty line after every section.
std::string RenderIni(const std::vector<TIniSection>& sections);
// True when `line` is a value line of `key`: its first length(key) + 1
// characters, lower-cased, are `lowerKey` followed by "=". `lowerKey` is the
// key already lower-cased; an empty key never matches.
bool IniLineHasKey(WStringView line, WStringView lowerKey);
// A stored number: "0x"/"0X" at the start reads as hexadecimal (as "$"
// does), leading blanks and a sign are allowed, anything else or a value
// outside the 32-bit signed range gives `defaultValue`.
std::int32_t IniStrToIntDef(WStringView text, std::int32_t defaultValue);

}  // namespace quenlar
