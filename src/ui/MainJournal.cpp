#include "MainJournal.h"

#include <cerrno>
#include <string>
#include <unordered_map>

#include "MainContext.h"
#include "FileListModel.h"
#include "journal/UserJournal.h"
#include "platform/LastError.h"
#include "platform/SafeWrite.h"
#include "records/Batch.h"
#include "settings/Options.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {

constexpr const char16_t* kRefused =
    u"the change journal cannot be opened and undo is required (Options); the change was refused";

// With "Require undo" on, a change that could not be taken back must not
// happen: while the journal cannot be opened every change is refused where
// it would have been journaled, before the file is touched.
class TRefusingJournal final : public TChangeJournal {
 public:
  bool BeforeChange(const TByteChange&, std::int64_t&) override { return Refuse(); }
  void AfterChange(std::int64_t, bool, std::uint64_t) override {}
  bool BeforeRename(std::string_view, std::string_view, std::string_view, std::int64_t&) override { return Refuse(); }
  void AfterRename(std::int64_t, bool) override {}

 private:
  static bool Refuse() {
    SetLastErrorText(EPERM, kRefused);
    return false;
  }
};

// The record of a file a rename taken back moved to `path`, inside the
// folder the row was listed from.
void Retarget(TTagRec& rec, const std::string& path) { rec.SetNativeName(path.substr(path.rfind('/') + 1)); }

}  // namespace

TJournalCommands::TJournalCommands(TMainContext& context, const TOptions& options)
    : context_(context), options_(options) {}

TJournalCommands::~TJournalCommands() { Close(); }

void TJournalCommands::Open() {
  if (journal_ || refusing_) return;
  TUserJournal opened = OpenUserJournal(options_.JournalDays, options_.JournalMaxMB, options_.RequireUndo);
  journal_ = std::move(opened.journal);
  if (!journal_) {
    context_.Note(context_.Text(u"JournalNotOpen", u"The change journal cannot be opened: %1").arg(ToQ(LastErrorText())));
    if (opened.refuseChanges) {
      refusing_ = std::make_unique<TRefusingJournal>();
      InstallChangeJournal(refusing_.get());
      context_.Note(context_.Text(u"JournalRequired", u"Undo is required (Options): files will not be changed."));
      context_.ShowStatus(context_.Text(u"JournalRefusing", u"The change journal cannot be opened: files will not be changed"));
    } else {
      context_.Note(context_.Text(u"JournalNoUndo", u"Changes will not be undoable."));
    }
    return;
  }
  // Said before the file is touched, while the command runs.
  journal_->SetWarning([this](const WString& text) { context_.Note(ToQ(text)); });
  InstallChangeJournal(journal_.get());

  // Mended before any row is read, so the rows show the mended files.
  std::vector<TJournalOutcome> recovered;
  context_.RunBatch({}, [&](const TBatchProgress&) {
    const TWriteOptionsScope keep({.keepTime = options_.KeepFileTime});
    recovered = journal_->Recover();
    for (const TJournalOutcome& o : recovered) context_.Log().AddPath(o.path, o.message);
    return TBatchResult{};
  });
  if (!journal_->Error().empty()) {
    context_.Note(QStringLiteral("The change journal cannot be read: ") + ToQ(journal_->Error()));
    context_.ShowStatus(QStringLiteral("The change journal cannot be read (see Log)"));
  }
  if (recovered.empty()) return;
  int mended = 0;
  for (const TJournalOutcome& o : recovered) mended += o.ok ? 1 : 0;
  const int left = static_cast<int>(recovered.size()) - mended;
  QString text = context_.Text(u"JournalMended", u"A change cut short by a crash was mended in %1 file(s)").arg(mended);
  if (left) text += context_.Text(u"JournalNotMended", u"; %1 file(s) could not be mended").arg(left);
  context_.ShowStatus(text + context_.Text(u"SeeLog", u" (see Log)"));
}

void TJournalCommands::Close() {
  TChangeJournal* ours = journal_ ? static_cast<TChangeJournal*>(journal_.get()) : refusing_.get();
  if (ours && InstalledChangeJournal() == ours) InstallChangeJournal(nullptr);
  journal_.reset();
  refusing_.reset();
}

void TJournalCommands::UndoLast() {
  if (!journal_) {
    context_.ShowStatus(context_.Text(u"UndoNoJournal", u"Nothing can be undone: the change journal is not open"));
    return;
  }
  const std::int64_t last = journal_->LastUndoableBatch();
  if (!journal_->Error().empty()) {
    context_.ShowStatus(QStringLiteral("The change journal cannot be read: ") + ToQ(journal_->Error()));
    return;
  }
  if (!last) {
    context_.ShowStatus(context_.Text(u"NothingToUndo", u"Nothing to undo"));
    return;
  }
  Undo({last});
}

std::vector<TJournalOutcome> TJournalCommands::Undo(const std::vector<std::int64_t>& batches) {
  std::vector<TJournalOutcome> outcomes;
  if (!journal_ || batches.empty()) return outcomes;
  std::vector<int> reread;
  // No batch of the window's own: the journal files the undo as one that
  // takes these batches back, which Undo Last Change then passes over.
  context_.RunBatch({}, [&](const TBatchProgress& progress) {
    const TWriteOptionsScope keep({.keepTime = options_.KeepFileTime});
    outcomes = journal_->Undo(batches, false, [&](const std::vector<std::string>& files, const auto& putBack) {
      // Files are put back on the batch's workers, several at once; the
      // status line names the row of the file under way when the list
      // holds it.
      const std::unordered_multimap<std::string, int> rowsOf = RowsByFile();
      TBatchProgress each = progress;
      each.starting = [&](int file) {
        const auto row = rowsOf.find(files[static_cast<std::size_t>(file)]);
        if (progress.starting && row != rowsOf.end()) progress.starting(row->second);
      };
      RunJobs(static_cast<int>(files.size()), each, putBack);
    });
    for (const TJournalOutcome& o : outcomes)
      if (!o.ok) context_.Log().AddPath(o.path, o.message);
    reread = FollowOutcomes(outcomes);
    for (const int r : reread) {
      TTagRec& rec = context_.List().Items(r);
      rec.RenameState.clear();
      rec.SaveState.clear();
    }
    return TBatchResult{};
  });
  // The files put back are read again by the reader threads (a new
  // generation of reads: these rows were read before), the window free
  // meanwhile; rows the user gives up on are read when next drawn.
  if (!reread.empty()) context_.Model().ReadAgain();
  context_.ReadRows(reread);
  int restored = 0;
  for (const TJournalOutcome& o : outcomes) restored += o.ok ? 1 : 0;
  const int left = static_cast<int>(outcomes.size()) - restored;
  QString text = context_.Text(u"UndoRestored", u"Undo: %1 file(s) restored").arg(restored);
  if (left) text += context_.Text(u"UndoNotRestored", u", %1 not restored (see Log)").arg(left);
  context_.ShowStatus(outcomes.empty() ? context_.Text(u"NothingToUndo", u"Nothing to undo") : text);
  return outcomes;
}

// The rows by the name the journal gives their file (a row listed from a
// relative path too).
std::unordered_multimap<std::string, int> TJournalCommands::RowsByFile() {
  TTagList& list = context_.List();
  std::unordered_multimap<std::string, int> rowsOf;
  for (int r = 0; r < list.Count(); ++r) rowsOf.emplace(JournalPath(list.Items(r).DiskPath()), r);
  return rowsOf;
}

// The rows of the files put back, each pointed at where its file is now;
// outcomes come newest change first, so a file renamed twice is followed
// back step by step.
std::vector<int> TJournalCommands::FollowOutcomes(const std::vector<TJournalOutcome>& outcomes) {
  TTagList& list = context_.List();
  std::unordered_multimap<std::string, int> rowsOf = RowsByFile();
  std::vector<bool> changed(static_cast<std::size_t>(list.Count()), false);
  for (const TJournalOutcome& o : outcomes) {
    if (!o.ok) continue;
    const auto [first, last] = rowsOf.equal_range(o.was);
    std::vector<int> rows;
    for (auto it = first; it != last; ++it) rows.push_back(it->second);
    if (o.path != o.was) rowsOf.erase(first, last);
    for (const int r : rows) {
      TTagRec& rec = list.Items(r);
      if (o.path != o.was) {
        Retarget(rec, o.path);
        rowsOf.emplace(o.path, r);
      }
      rec.Loaded = false;
      changed[static_cast<std::size_t>(r)] = true;
    }
  }
  std::vector<int> rows;
  for (int r = 0; r < list.Count(); ++r)
    if (changed[static_cast<std::size_t>(r)]) rows.push_back(r);
  return rows;
}

}  // namespace quenlar
