#include "DryRun.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/Stream.h"

namespace quenlar {

namespace {

// Copies in 64 KiB chunks into a file that must not exist yet, created with owner-only mode 0600;
// any open, read or write failure returns false.
bool CopyBytes(const std::string& from, const std::string& to) {
  auto in = TFileStream::OpenRead(from);
  if (!in) return false;
  auto out = TFileStream::CreateExclusive(to, 0600);
  if (!out) return false;
  char buffer[1 << 16];
  for (;;) {
    const std::int64_t n = in->Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!out->Write(buffer, n)) return false;
  }
}

}  // namespace

TDryRunFolders::~TDryRunFolders() {
  if (root_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::unique_ptr<TTagList> TDryRunFolders::StandIns(const TTagList& list, bool names, bool needWrite, TLog& log) {
  auto copies = NewTagList();
  // The root is made once per object; later calls reuse it.
  if (root_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR when set and non-empty, else /tmp; mkdtemp replaces the XXXXXX in place, so pattern
    // holds the real folder name on success.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quenlar-dry-run-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      log.AddPathFailure(pattern);
      return copies;
    }
    root_ = pattern + "/";
  }
  std::map<std::string, std::string> standInOf;  // real folder -> its stand-in
  for (int r = 0; r < list.Count(); ++r) {
    const TTagRec& rec = list.Items(r);
    const std::string real = rec.DiskPath();
    // The save opens the file for writing: ask the same of the file itself.
    if (needWrite && !TFileStream::OpenReadWrite(real)) {
      log.AddPathFailure(real);
      continue;
    }
    auto [at, added] = standInOf.try_emplace(rec.NativeFolder);
    if (added) {
      at->second = root_ + std::to_string(standInOf.size()) + "/";
      if (!CreateFolders(at->second)) {
        log.AddPathFailure(at->second);
        continue;
      }
      folders_.emplace_back(at->second, rec.NativeFolder);
      std::vector<TDirName> entries;
      if (names && ListFolderNames(rec.NativeFolder, entries)) {
        for (const TDirName& e : entries) {
          const std::string name = at->second + e.native;
          if (e.isFolder) CreateFolders(name);
          else TFileStream::CreateExclusive(name, 0600);
        }
      }
    }
    const std::string copy = at->second + rec.NativeName;
    // With names, an empty entry for this very file was made above; it must go for the exclusive
    // create in CopyBytes to succeed.
    DeleteFile(copy);  // the empty entry that stood for it
    if (!CopyBytes(real, copy)) {
      // Logging may change the platform's last error, so the copy's error is saved and put back
      // for the caller.
      const int error = LastError();
      log.AddPathFailure(real);
      SetLastError(error);
      continue;
    }
    copies->Add(NewTagRecFromPath(copy));
  }
  return copies;
}

}  // namespace quenlar
