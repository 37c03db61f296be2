#pragma once
// Filling the record list from folders, paths and the command line (all
// given as the bytes of their paths), and the
// lazy read of a record's tag when its row is first shown.
#include "AudioTag.h"
#include "Batch.h"
#include "Log.h"

namespace quenlar {

// Appends a record for each ".mp3", ".MP3" or ".ape" entry of the folder, in
// the order a file manager shows names (the user's locale, numbers by value;
// the extension test is case-sensitive). With subfolders, each subfolder is
// scanned where it occurs in that order (depth first), each folder once
// (by device and inode), so links that loop end. Returns the number of records appended; a folder
// that cannot be listed adds nothing, and `listed` (when given) tells whether
// the folder itself could be listed, with the platform's last error.
int ScanFolder(TTagList& list, const std::string& folder, bool subfolders, bool* listed = nullptr);
// Clear, then scan without subfolders.
int OpenFolder(TTagList& list, const std::string& folder);
// One record per path (files, dropped paths, command-line arguments); no
// extension test.
void AddPaths(TTagList& list, const std::vector<std::string>& paths);
// Paths as a user gives them: a folder gives its audio files (with
// `subfolders`, those of its subfolders too, depth first), anything else is
// listed as a file. Each folder is listed once, however many names reach
// it. A folder that cannot be listed is logged when a log is given. With
// `eachFileOnce`, a file reached again under another name (a link, a hard
// link, a path given twice) is left out, so that a command changes it once.
void GatherPaths(TTagList& list, const std::vector<std::string>& paths, bool subfolders, TLog* log = nullptr,
                 bool eachFileOnce = false);
// Reads the rows' tags as showing them would (with `readTags` off, only
// asks that each file is there); returns the rows that could be read, in
// order, as done, and the others failed and logged.
TBatchResult ReadRows(TTagList& list, const std::vector<int>& rows, std::uint8_t kind, bool readTags, TLog& log,
                      const TBatchProgress& progress = {});
// Whether this build can make tag objects of the kind.
bool TagKindAvailable(std::uint8_t kind);

// A tag read apart from its record: what a reader thread hands back to the
// thread that owns the records. Reading touches no record, so any thread
// may do it; installing is for the owner alone.
struct TTagRead {
  std::unique_ptr<TTagObject> tag;  // null when this build has no such kind
  bool ok = false;
  int error = 0;  // the platform's last error of a failed read
  WString errorText;
};
TTagRead ReadTagOf(const std::string& path, std::uint8_t kind);
// Makes the read the record's own: marks it read and copies the values when
// the file has such a tag, empties them when it has none.
void InstallRead(TTagRec& rec, TTagRead&& read);

// Reads the record's tag with a new tag object of `kind` unless it is read
// already; copies the values when the file has such a tag and empties them
// when it has none, as showing the row does. False when this
// call read the file and the read failed (the platform's last error says why).
bool EnsureLoaded(TTagRec& rec, std::uint8_t kind);
// The same read through a file opened for a read and then a save.
bool EnsureLoaded(TTagRec& rec, std::uint8_t kind, TTagFile& file);
// Values for display: reads on first request and empties the tag values of
// a record that holds none.
void PrepareRowForDisplay(TTagRec& rec, std::uint8_t kind);
// Drops pending names and marks every record to be read again.
void Reload(TTagList& list);

}  // namespace quenlar
