#pragma once
// A dry run that is the real run: the command runs its own path, reads,
// changes, renders and writes, on stand-ins of the files in folders of its
// own, so that what it shows is what the files would hold, with the same
// failures (names refused, names taken, tags that cannot hold a value). The
// files themselves are not written; only whether they could be is asked.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioTag.h"
#include "Log.h"

namespace quenlar {

class TDryRunFolders {
 public:
  TDryRunFolders() = default;
  TDryRunFolders(const TDryRunFolders&) = delete;
  TDryRunFolders& operator=(const TDryRunFolders&) = delete;
  ~TDryRunFolders();  // removes the stand-ins

  // A list of stand-ins for the rows of `list`: each row's file copied into
  // a folder that stands for its folder, and, with `names`, every other
  // entry of that folder there by name (empty), so that a rename meets the
  // names it would meet. A row whose file could not be opened for writing
  // is logged under its own path and left out, as its save would fail.
  std::unique_ptr<TTagList> StandIns(const TTagList& list, bool names, bool needWrite, TLog& log);
  // Pairs of stand-in folder and real folder, both ending with "/".
  const std::vector<std::pair<std::string, std::string>>& Folders() const { return folders_; }

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::string>> folders_;
};

}  // namespace quenlar
