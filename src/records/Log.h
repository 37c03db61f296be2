#pragma once
// The log of failed saves and renames: one line per failure, made from the
// row's outcome: the file's path, ": " and the message.
#include <vector>

#include "AudioTag.h"
#include "Batch.h"

namespace quenlar {

struct TLog {
  std::vector<WString> Lines;
  // For each line, the bytes of the path it names and the message alone, so
  // that a front end can show names that decode alike apart.
  std::vector<std::string> Files;
  std::vector<WString> Messages;
  // Appends the outcome's line.
  const WString& Add(const TRowOutcome& outcome);
  // Appends Folder + FileName + ": " + the text of the platform's last error.
  const WString& AddFailure(const TTagRec& rec);
  // Appends Folder + FileName + ": " + text.
  const WString& Add(const TTagRec& rec, WStringView text);
  // For a path that has no record (a folder given to list, a file to read).
  const WString& AddPath(const std::string& native, WStringView text);
  const WString& AddPathFailure(const std::string& native);
  void Clear() {
    Lines.clear();
    Files.clear();
    Messages.clear();
  }
};

}  // namespace quenlar
