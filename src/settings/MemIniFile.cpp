/*
 * Keeps an INI file in memory as sections of normalized key=value lines. Load decodes the file's
 * bytes (UTF-16, or UTF-8 with an ANSI fallback) and ParseIni splits them. The Value methods read
 * when Mode is 0 and write otherwise, always in the current Section. UpdateFile renders UTF-16 and
 * replaces the file through a temporary file beside it, but refuses after a failed load, so a file
 * that could not be read is not overwritten.
 */
#include "MemIniFile.h"

#include <cerrno>
#include <limits>
#include <random>

#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/Locale.h"
#include "platform/Stream.h"
#include "platform/TextLines.h"

namespace quenlar {

namespace {


// A stored line never holds a line end: it would split into lines (or a
// section header) of its own when the file is read again.
WString OneLine(WStringView s) {
  WString out(s);
  for (char16_t& c : out)
    if (c == u'\r' || c == u'\n') c = u' ';
  return out;
}

}  // namespace

// ---- pure parts ------------------------------------------------------------

WStringView IniTrim(WStringView s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] < 0x21) ++b;
  while (e > b && s[e - 1] < 0x21) --e;
  return s.substr(b, e - b);
}

WString DecodeIniBytes(std::span<const std::uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // UTF-16 text of any length holds a NUL byte (every ASCII character has
  // one) or starts with its byte-order mark; a file without either was
  // written by hand in an editor, which on this system means UTF-8.
  const bool utf16 = raw.starts_with("\xFF\xFE") || raw.find('\0') != std::string_view::npos;
  if (!utf16) {
    std::string_view body = raw;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    return IsValidUtf8(body) ? Utf8ToWide(body) : AnsiToWide(body);
  }
  // Bytes are read as little-endian pairs; an odd last byte is dropped.
  WString text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  // A leading byte-order mark is removed so it does not become part of the first line.
  if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);
  return text;
}

std::vector<WString> SplitIniLines(WStringView text) { return SplitTextLines(text); }

WString IniKeyValueLine(WStringView line) {
  // Only the first '=' splits the line: "a = b = c" becomes "a=b = c"; a line without one is kept
  // as it is.
  std::size_t eq = line.find(u'=');
  if (eq == WStringView::npos) return WString(line);
  WString kept(IniTrim(line.substr(0, eq)));
  kept += u'=';
  kept += IniTrim(line.substr(eq + 1));
  return kept;
}

std::vector<TIniSection> ParseIni(WStringView text) {
  std::vector<TIniSection> sections;
  for (const WString& raw : SplitIniLines(text)) {
    WStringView line = IniTrim(raw);
    if (line.empty() || line.front() == u';') continue;
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
      // "[ Main ]" names the section "Main"; a repeated header starts another section with the
      // same name, which FindSection never reaches.
      sections.push_back({WString(IniTrim(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    if (sections.empty()) continue;  // text before the first header
    sections.back().Lines.push_back(IniKeyValueLine(line));
  }
  return sections;
}

std::string RenderIni(const std::vector<TIniSection>& sections) {
  std::string out = "\xFF\xFE";
  auto put = [&out](WStringView line) {
    for (char16_t c : line) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    // Each line ends in CR LF, with each character written as two little-endian bytes; a blank
    // line follows every section.
    out.append("\r\0\n\0", 4);
  };
  for (const TIniSection& s : sections) {
    put(u"[" + s.Name + u"]");
    for (const WString& line : s.Lines) put(line);
    put(u"");
  }
  return out;
}

bool IniLineHasKey(WStringView line, WStringView lowerKey) {
  if (lowerKey.empty() || line.size() < lowerKey.size() + 1) return false;
  // The key must be followed directly by '=', which the trimming in IniKeyValueLine ensures for
  // parsed lines: "size" matches "Size=3" but not "Sizes=3". lowerKey must already be lower case.
  if (line[lowerKey.size()] != u'=') return false;
  return LowerCaseSimple(line.substr(0, lowerKey.size())) == lowerKey;
}

std::int32_t IniStrToIntDef(WStringView text, std::int32_t defaultValue) {
  std::size_t i = 0;
  bool hex = false;
  // "0x" is taken only at the very start, before any space or sign; elsewhere spaces, a sign and
  // then "$" may lead. "-$10" gives -16 and "$FF" gives 255.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    hex = true;  // "0x" stands for "$" and is taken only at the very start
    i = 2;
  } else {
    while (i < text.size() && text[i] == u' ') ++i;
  }
  bool negative = false;
  if (!hex && i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  if (!hex && i < text.size() && text[i] == u'$') {
    hex = true;
    ++i;
  }
  // Empty text, or a sign or prefix with no digits after it, gives the default.
  if (i >= text.size()) return defaultValue;
  // The limit allows -2147483648 but not +2147483648; any digit past it, or any other character
  // (trailing spaces included), gives the default.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else return defaultValue;
    value = value * (hex ? 16 : 10) + digit;
    if (value > limit) return defaultValue;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// ---- the object ------------------------------------------------------------

TMemIniFile::TMemIniFile(WString path) : IniPath(std::move(path)) { Load(); }

void TMemIniFile::Load() {
  Sections.clear();
  loadError_ = 0;
  if (IniPath.empty()) return;
  auto fail = [this](int error) {
    Sections.clear();
    loadError_ = error ? error : EIO;
    SetLastError(loadError_);
  };
  auto stream = TFileStream::OpenRead(NativeFromText(IniPath));
  if (!stream) {
    // A missing file leaves empty sections and no error, so UpdateFile may create it.
    if (LastError() != ENOENT) fail(LastError());  // a missing file is a first start
    return;
  }
  std::int64_t size = stream->Size();
  if (size < 0) return fail(LastError());
  if (size > kMaxIniFileSize) return fail(EFBIG);
  Bytes bytes(static_cast<std::size_t>(size));
  if (!stream->ReadExact(bytes.data(), size)) return fail(LastError());
  Sections = ParseIni(DecodeIniBytes(bytes));
}

TIniSection* TMemIniFile::FindSection(WStringView name) {
  for (TIniSection& s : Sections)
    if (s.Name == name) return &s;
  return nullptr;
}

const TIniSection* TMemIniFile::FindSection(WStringView name) const {
  for (const TIniSection& s : Sections)
    if (s.Name == name) return &s;
  return nullptr;
}

TIniSection& TMemIniFile::SectionForWrite() {
  if (TIniSection* s = FindSection(Section)) return *s;
  Sections.push_back({OneLine(Section), {}});
  return Sections.back();
}

WString TMemIniFile::ValueString(WStringView key, WStringView value) {
  // The key is lower-cased for IniLineHasKey; when writing it also loses any line ends, as the
  // stored line will.
  WString lowerKey = LowerCaseSimple(Mode == 0 ? WString(key) : OneLine(key));
  if (Mode == 0) {
    if (const TIniSection* s = FindSection(Section))
      for (const WString& line : s->Lines)
        if (IniLineHasKey(line, lowerKey)) return line.substr(lowerKey.size() + 1);
    return WString(value);
  }
  TIniSection& s = SectionForWrite();
  WString line = OneLine(key) + u"=" + OneLine(value);
  for (WString& existing : s.Lines) {
    if (IniLineHasKey(existing, lowerKey)) {
      // Writing replaces the first line with this key, or else appends one; the return value is
      // empty when writing.
      existing = std::move(line);
      return {};
    }
  }
  s.Lines.push_back(std::move(line));
  return {};
}

std::int32_t TMemIniFile::ValueInteger(WStringView key, std::int32_t value) {
  if (Mode == 0) return IniStrToIntDef(ValueString(key, u""), value);
  std::u16string text;
  for (char c : std::to_string(value)) text += static_cast<char16_t>(c);
  ValueString(key, text);
  return value;
}

bool TMemIniFile::ValueBoolean(WStringView key, bool value) {
  // Any nonzero integer reads as true; text that is not an integer gives the default.
  if (Mode == 0) return ValueInteger(key, value ? 1 : 0) != 0;
  ValueString(key, value ? u"1" : u"0");
  return value;
}

void TMemIniFile::ReadSection(std::vector<WString>& list) const {
  list.clear();
  if (const TIniSection* s = FindSection(Section)) list = s->Lines;
}

void TMemIniFile::EraseSection() {
  for (auto it = Sections.begin(); it != Sections.end(); ++it) {
    if (it->Name == Section) {
      Sections.erase(it);
      return;
    }
  }
}

void TMemIniFile::AppendValue(WStringView key, WStringView value) {
  // No check for an existing key: an appended duplicate is never found by ValueString, which stops
  // at the first match.
  SectionForWrite().Lines.push_back(OneLine(key) + u"=" + OneLine(value));
}

bool TMemIniFile::UpdateFile() {
  if (IniPath.empty()) {
    SetLastError(ENOENT);
    return false;
  }
  if (loadError_ != 0) {
    SetLastError(loadError_);
    return false;
  }
  const std::string bytes = RenderIni(Sections);

  // Keep the old file's permissions: a file the user made private stays so.
  // The options file's path is text the user can see and choose; it is
  // written as UTF-8, as every name Quenlar makes.
  const std::string path = NativeFromText(IniPath);
  int mode = -1;
  // The old file's mode is kept; only an absent file may have none, and any other failure to open
  // it ends the update with its error.
  if (auto old = TFileStream::OpenRead(path)) mode = old->Mode();
  else if (LastError() != ENOENT) return false;

  std::string temp;
  std::unique_ptr<TFileStream> out = TFileStream::CreateUniqueBeside(path, temp, 0666);
  if (!out) return false;

  bool ok = (mode < 0 || out->SetMode(static_cast<unsigned>(mode))) && out->Write(bytes) && out->Flush();
  // The stream is closed before the replace, so the temporary file is complete when it takes the
  // path.
  out.reset();
  if (ok) ok = ReplaceFile(temp, path);
  if (!ok) {
    int error = LastError();
    // The error is saved before DeleteFile so the caller sees why the write failed, not whether
    // the cleanup did.
    DeleteFile(temp);
    SetLastError(error);
  }
  return ok;
}

}  // namespace quenlar
