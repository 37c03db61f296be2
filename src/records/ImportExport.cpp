/*
 * Moves tag values between records and lines of text. An import file is read whole, decoded and
 * split into lines, and ApplyLines parses each line by the macro into consecutive rows. An export
 * joins lines with CR LF and encodes them as UTF-16LE behind a byte-order mark, written through a
 * temporary file that then replaces the target.
 */
#include "ImportExport.h"

#include <algorithm>
#include <cerrno>

#include "Loading.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/Stream.h"
#include "platform/TextLines.h"

namespace quenlar {

namespace {
// Import lists are text a person wrote; anything larger is not one.
constexpr std::int64_t kMaxImportFileSize = 256LL << 20;
}  // namespace

std::vector<WString> SplitLines(WStringView text) {
  return SplitTextLines(text);
}

WString JoinLines(const std::vector<WString>& lines) {
  WString out;
  for (const WString& l : lines) out += l + u"\r\n";
  return out;
}

TBatchResult ApplyLines(TTagList& list, const std::vector<int>& selected, const std::vector<WString>& lines,
                        WStringView macro, std::uint8_t kind, const TBatchProgress& progress) {
  const int start = std::max(0, FirstSelected(selected));
  std::vector<int> rows;
  for (int row = start; row < list.Count() && static_cast<std::size_t>(row - start) < lines.size(); ++row)
    rows.push_back(row);
  return RunRows(rows, progress, [&](int row) {
    TTagRec& rec = list.Items(row);
    EnsureLoaded(rec, kind);
    ApplyMacroItems(rec, ParseMacro(lines[static_cast<std::size_t>(row - start)], macro));
    return TRowOutcome{row};
  });
}

WString DecodeImportText(std::string_view bytes) { return DecodeText(bytes); }

bool ReadImportFile(const std::string& path, std::vector<WString>& lines) {
  auto file = TFileStream::OpenRead(path);
  if (!file) return false;
  const std::int64_t size = file->Size();
  if (size < 0) return false;
  // EFBIG gives the caller a last error, since no platform call failed.
  if (size > kMaxImportFileSize) {
    SetLastError(EFBIG);
    return false;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!file->ReadExact(bytes.data(), size)) return false;
  lines = SplitLines(DecodeImportText(bytes));
  return true;
}

std::string EncodeExportText(const std::vector<WString>& lines) {
  return "\xFF\xFE" + WideToUtf16LE(JoinLines(lines));
}

bool WriteExportFile(const std::string& path, const std::vector<WString>& lines) {
  std::string temp;
  auto file = TFileStream::CreateUniqueBeside(path, temp, 0666);
  if (!file) return false;
  bool ok = file->Write(EncodeExportText(lines)) && file->Flush();
  // The temporary is closed before it replaces the target.
  file.reset();
  if (ok) ok = ReplaceFile(temp, path);
  if (!ok) {
    // Kept first so that DeleteFile cannot overwrite the error the caller reads.
    const int error = LastError();
    DeleteFile(temp);
    SetLastError(error);
  }
  return ok;
}

}  // namespace quenlar
