/*
 * Turns tag-built or typed names into proposals on each record, refusing invalid ones at once. It
 * then performs the moves as batch jobs and records each row's outcome. Folder renames are applied
 * on disk and then mirrored in the records listed from that folder. A refusal is kept as
 * NameRefused with FileName reset to DiskName, which is how RenameFiles tells a refused row from
 * one left unchanged.
 */
#include "Renaming.h"

#include <cerrno>
#include <deque>

#include "Loading.h"
#include "platform/ChangeContext.h"
#include "platform/LastError.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "text/CharUtils.h"

namespace quenlar {

namespace {
std::string WithSlash(std::string s) {
  // Empty gives "/", "a/" stays as it is, "a" becomes "a/".
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}
}  // namespace

WString NameRefusal(const WString& name, const WString& ext) {
  if (name.find(u'/') != WString::npos) return u"A file name cannot hold \"/\"";
  if (name.find(u'\0') != WString::npos) return u"A file name cannot hold a NUL character";
  // name includes ext, so a name no longer than ext has no stem: "x.mp3" passes, while ".mp3" with
  // ext ".mp3" is refused.
  if (name.size() <= ext.size() || name == u"." || name == u"..") return u"The name would be empty";
  // Measured in bytes of the native form, not in characters.
  if (NativeFromText(name).size() > kMaxNameBytes) return u"The name is longer than a file name may be";
  return {};
}

TBatchResult ProposeNames(TTagList& list, const std::vector<int>& rows, WStringView macro, int digits,
                          std::uint8_t kind, const TBatchProgress& progress) {
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    // The row is prepared for kind before its extension and the macro's values are taken from it.
    PrepareRowForDisplay(rec, kind);
    const WString ext = rec.ExtWide();
    const WString name = ExpandNameMacro(rec, macro, digits) + ext;
    // Refused now, with its reason, rather than by the move at Rename File.
    if (WString refusal = NameRefusal(name, ext); !refusal.empty()) {
      rec.FileName = rec.DiskName;
      rec.RenameState = refusal;
      rec.NameRefused = true;
      return TRowOutcome{r, TOutcome::Failed, std::move(refusal)};
    }
    rec.FileName = name;
    rec.RenameState.clear();
    rec.NameRefused = false;
    return TRowOutcome{r};
  });
}

void ProposeOneName(TTagList& list, int row, const WString& text) {
  if (row < 0 || row >= list.Count()) return;
  TTagRec& rec = list.Items(row);
  const WString ext = rec.ExtWide();
  if (WString refusal = NameRefusal(text + ext, ext); !refusal.empty()) {
    rec.FileName = rec.DiskName;
    rec.RenameState = std::move(refusal);
    rec.NameRefused = true;
    return;
  }
  rec.FileName = text + ext;
  rec.RenameState.clear();
  rec.NameRefused = false;
}

TBatchResult RenameFiles(TTagList& list, const std::vector<int>& rows, TLog& log, const TBatchProgress& progress) {
  // One row's move as a job carries it.
  struct TMove {
    std::string folder, from, to;
    bool refused = false, ok = false;
    WString errorText;
  };
  const TChangeContext context = BatchContext({});
  // A deque, because the jobs hold references to its elements and adding at the back keeps them
  // valid; the finishing step takes moves from the front in the order they were queued, so it must
  // see the rows in that order.
  std::deque<TMove> moves;
  return RunRowJobs(
      rows, progress,
      [&](int r) {
        TTagRec& rec = list.Items(r);
        TMove& move = moves.emplace_back();
        // Its proposal was refused; the reason stays shown and is logged.
        move.refused = rec.NameRefused && rec.FileName == rec.DiskName;
        // A refused row still gets its TMove, so the finishing step's queue stays paired with the
        // rows.
        if (move.refused) return TRowJob{};
        rec.NameRefused = false;
        move.folder = rec.NativeFolder;
        move.from = rec.NativeName;
        // A name proposed equal to the one shown for the file asks for
        // nothing: the file is not touched (its bytes stay, UTF-8 or not),
        // only asked to be there.
        const bool same = rec.FileName == rec.DiskName;
        move.to = same ? rec.NativeName : NativeFromText(rec.FileName);
        return TRowJob{[&move, same, &context] {
                         if (same) {
                           move.ok = PathExists(move.folder + move.from);
                           // ENOENT is set so that LastErrorText has a reason when the file is
                           // gone.
                           if (!move.ok) SetLastError(ENOENT);
                         } else {
                           move.ok = RenameAudioFile(move.folder, move.from, move.to, context);
                         }
                         // Taken inside the job, right after the failing call, before any later
                         // call can change the last error.
                         if (!move.ok) move.errorText = LastErrorText();
                       },
                       {}};
      },
      [&](int r) {
        TMove move = std::move(moves.front());
        moves.pop_front();
        TTagRec& rec = list.Items(r);
        if (move.refused) {
          TRowOutcome refused = OutcomeOf(rec, r, TOutcome::Failed, rec.RenameState);
          log.Add(refused);
          return refused;
        }
        if (move.ok) {
          rec.NativeName = move.to;
          rec.DiskName = rec.FileName;
          TRowOutcome done = OutcomeOf(rec, r, TOutcome::Done);
          rec.RenameState = done.State();
          return done;
        }
        TRowOutcome failed = OutcomeOf(rec, r, TOutcome::Failed, move.errorText);
        log.Add(failed);
        // The failure stays shown and the proposal is withdrawn; NameRefused is already false, so
        // a later run treats the row as unchanged rather than refused.
        rec.RenameState = failed.message;
        rec.FileName = rec.DiskName;
        return failed;
      });
}

bool EditFilename(TTagList& list, int row, const WString& text) {
  if (row < 0 || row >= list.Count()) return false;
  if (!list.RenameItem(row, text)) return false;
  list.Items(row).RenameState = u"OK";
  return true;
}

std::vector<int> RetargetFolder(TTagList& list, const std::string& oldFolder, const std::string& newFolder) {
  const std::string from = WithSlash(oldFolder);
  const std::string to = WithSlash(newFolder);
  const WString shown = PathFromNative(to);
  std::vector<int> changed;
  for (int i = 0; i < list.Count(); ++i) {
    TTagRec& rec = list.Items(i);
    // Exact match only: rows listed from a subfolder keep their path. "/a/b" and "/a/b/" both
    // match records whose folder is "/a/b/".
    if (rec.NativeFolder == from) {
      rec.NativeFolder = to;
      rec.Folder = shown;
      changed.push_back(i);
    }
  }
  return changed;
}

bool RenameFolder(TTagList& list, const std::string& oldFolder, const WString& newName, std::string& newFolder) {
  std::string_view old = oldFolder;
  while (old.size() > 1 && old.back() == '/') old.remove_suffix(1);
  const std::size_t slash = old.rfind('/');
  const std::string parent = slash == std::string_view::npos ? std::string() : std::string(old.substr(0, slash + 1));
  // "/music/old/" gives parent "/music/" and oldName "old"; a path without a slash gives an empty
  // parent and the whole path as the name.
  const std::string oldName(old.substr(slash == std::string_view::npos ? 0 : slash + 1));
  const std::string native = NativeFromText(newName);
  if (!RenameInFolder(parent, oldName, native)) return false;
  newFolder = parent + native + '/';
  // Records change only after the rename on disk has succeeded.
  RetargetFolder(list, oldFolder, newFolder);
  return true;
}

}  // namespace quenlar
