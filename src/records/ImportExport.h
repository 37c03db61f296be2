#pragma once
// Tag values as lines of text: splitting and applying lines, and the import
// and export text files (written as UTF-16 with byte-order mark and CR LF).
#include "AudioTag.h"
#include "Batch.h"

namespace quenlar {

// Splits at CR LF, CR or LF; a break at the very end adds no empty line.
std::vector<WString> SplitLines(WStringView text);
// Each line followed by CR LF, as the clipboard and the import box take them.
WString JoinLines(const std::vector<WString>& lines);

// Applies line k to row s+k from the first selected row s (0 when none),
// whether those rows are selected or not; one outcome per row changed.
TBatchResult ApplyLines(TTagList& list, const std::vector<int>& selected, const std::vector<WString>& lines,
                        WStringView macro, std::uint8_t kind, const TBatchProgress& progress = {});

// The text of an import file, as DecodeText reads any text: by its byte
// order mark, else UTF-8 when its bytes are UTF-8 without NUL, else UTF-16LE
// (legacy code page text when the length is odd).
WString DecodeImportText(std::string_view bytes);
bool ReadImportFile(const std::string& path, std::vector<WString>& lines);
// Replaces the file through a temporary file beside it, so a failed write
// leaves an existing file whole. False with the platform's last error.
bool WriteExportFile(const std::string& path, const std::vector<WString>& lines);
std::string EncodeExportText(const std::vector<WString>& lines);

}  // namespace quenlar
