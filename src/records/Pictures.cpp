/*
 * Picture edits share one path: each is a callback run by EditPictures inside ReadEditSave, and
 * any answer but Changed takes the row's tag object away for its save and restores it afterwards.
 * Images to embed pass ReadImageFile or TakeImageBytes, which bound the size and sniff the format;
 * EmbedFolderCovers reads each folder's cover once for all its rows. Reads outside a save ask the
 * tag object for picture bytes from the file, capped at kFactsRead or kMaxPictureFile. Failures
 * travel as the platform's last error and its text.
 */
#include "Pictures.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "Loading.h"
#include "platform/CodePage.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/LastError.h"
#include "platform/Stream.h"

namespace quenlar {

namespace {

// Enough of a picture for its width and height: a JPEG says them after its
// metadata segments, which camera and scanner files make long.
constexpr std::size_t kFactsRead = 256 * 1024;

bool Fail(int error, const WString& text) {
  SetLastErrorText(error, text);
  return false;
}

// ASCII only: bytes outside A to Z, including those of multibyte names, compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Equal length first, then byte by byte with ASCII case folded, so "Cover.JPG" matches
// "cover.jpg".
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Removes the pictures `drop` accepts, last first so indexes hold.
template <class Drop>
void RemoveWhere(TTagObject& tag, Drop&& drop) {
  // The copy lets drop see each picture as first read; going from the last index down, removing
  // picture 3 of 5 leaves pictures 0 to 2 where the copy has them.
  const std::vector<TPictureInfo> pictures = tag.Pictures();
  for (std::size_t i = pictures.size(); i-- > 0;)
    if (drop(pictures[i])) tag.RemovePicture(i);
}

TPictureChange Outcome(bool ok) { return ok ? TPictureChange::Changed : TPictureChange::Failed; }

}  // namespace

// A failed open, an unknown size (below zero) or a short read returns false without a text set
// here; the size checks run before the buffer is allocated.
bool ReadImageFile(const std::string& path, std::uint8_t type, const WString& description, TNewPicture& picture) {
  auto file = TFileStream::OpenRead(path);
  if (!file) return false;
  const std::int64_t size = file->Size();
  if (size < 0) return false;
  if (size == 0) return Fail(EINVAL, u"The image file is empty: nothing was changed");
  if (size > kMaxPictureFile)
    return Fail(EFBIG, u"The image file is larger than 64 MB: nothing was changed");
  Bytes data(static_cast<std::size_t>(size));
  if (!file->ReadExact(data.data(), size)) return false;
  return TakeImageBytes(std::move(data), type, description, picture);
}

// Checks again on the bytes themselves, since dropped or pasted data skips ReadImageFile; the
// picture is filled only after SniffImage names a MIME type, so on false it is left untouched.
bool TakeImageBytes(Bytes data, std::uint8_t type, const WString& description, TNewPicture& picture) {
  if (data.empty()) return Fail(EINVAL, u"The image is empty: nothing was changed");
  if (data.size() > static_cast<std::uint64_t>(kMaxPictureFile))
    return Fail(EFBIG, u"The image is larger than 64 MB: nothing was changed");
  const TImageFacts facts = SniffImage(data);
  if (!facts.mime)
    return Fail(EINVAL, u"Not an image (JPEG, PNG, GIF, BMP or WebP): nothing was changed");
  picture.type = type;
  picture.description = description;
  picture.mime = facts.mime;
  picture.data = std::move(data);
  return true;
}

TBatchResult EditPictures(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings, TLog& log,
                          const TPictureEdit& edit, const TBatchProgress& progress) {
  // A row left as it was has its tag object held aside for the save, which
  // then writes nothing and logs the reason; the object comes back right
  // after, and an unchanged row's log line goes. Saves finish in the rows'
  // order, not in the order of the edits, so the line is found by its file.
  struct Held {
    std::unique_ptr<TTagObject> tag;
    TPictureChange change;
    WString why;
  };
  std::map<int, Held> held;
  // Log lines from this batch start here; only they are searched when unchanged rows' lines are
  // removed.
  const std::size_t logStart = log.Lines.size();
  TBatchResult result = ReadEditSave(list, rows, settings, log, [&](int r) {
    TTagRec& rec = list.Items(r);
    if (!rec.TagObj) return;
    const TPictureChange change = edit(rec, *rec.TagObj);
    if (change == TPictureChange::Changed) return;
    // The error and text are captured before the map insert and set again after it, so the save
    // that follows sees the edit's own reason.
    const int error = LastError();
    const WString text = LastErrorText();
    held[r] = {std::move(rec.TagObj), change, text};
    SetLastErrorText(error, text);
  }, progress);
  // Each held row gets its tag object back and its save state cleared; a Failed row keeps its log
  // line and outcome.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    TTagRec& rec = list.Items(it->first);
    rec.TagObj = std::move(it->second.tag);
    rec.SaveState.clear();
    if (it->second.change == TPictureChange::Failed) continue;
    const std::string file = rec.ShownNativePath();
    // Only the first line after logStart naming the file is erased, from all three vectors at the
    // same index so they stay aligned.
    for (std::size_t line = logStart; line < log.Files.size(); ++line) {
      if (log.Files[line] != file) continue;
      log.Lines.erase(log.Lines.begin() + static_cast<std::ptrdiff_t>(line));
      log.Files.erase(log.Files.begin() + static_cast<std::ptrdiff_t>(line));
      log.Messages.erase(log.Messages.begin() + static_cast<std::ptrdiff_t>(line));
      break;
    }
    for (TRowOutcome& o : result)
      if (o.row == it->first)
        o = it->second.change == TPictureChange::Kept ? TRowOutcome{o.row, TOutcome::Kept, it->second.why}
                                                      : TRowOutcome{o.row, TOutcome::Done, u"No change"};
  }
  return result;
}

TBatchResult AddPictures(TTagList& list, const std::vector<int>& rows, const TNewPicture& picture, bool replace,
                         const TTagSettings& settings, TLog& log, const TBatchProgress& progress) {
  return EditPictures(list, rows, settings, log, [&](TTagRec&, TTagObject& tag) {
    if (replace) RemoveWhere(tag, [&](const TPictureInfo& p) { return p.type == picture.type; });
    return Outcome(tag.AddPicture(picture));
  }, progress);
}

TBatchResult RemovePictures(TTagList& list, const std::vector<int>& rows, std::optional<std::uint8_t> type,
                            const TTagSettings& settings, TLog& log, const TBatchProgress& progress) {
  return EditPictures(list, rows, settings, log, [&](TTagRec&, TTagObject& tag) {
    const std::size_t before = tag.Pictures().size();
    RemoveWhere(tag, [&](const TPictureInfo& p) { return !type || p.type == *type; });
    return tag.Pictures().size() == before ? TPictureChange::Unchanged : TPictureChange::Changed;
  }, progress);
}

TBatchResult RemoveAllButFrontCovers(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings,
                                     TLog& log, const TBatchProgress& progress) {
  return EditPictures(list, rows, settings, log, [&](TTagRec&, TTagObject& tag) {
    const std::vector<TPictureInfo> pictures = tag.Pictures();
    const auto front = [](const TPictureInfo& p) { return p.type == kPictureFront; };
    // No front cover: an empty file is Unchanged, any other is Kept with a reason, never stripped.
    if (std::none_of(pictures.begin(), pictures.end(), front)) {
      if (pictures.empty()) return TPictureChange::Unchanged;
      SetLastErrorText(ENOENT, u"No front cover: every picture is kept");
      return TPictureChange::Kept;
    }
    if (std::all_of(pictures.begin(), pictures.end(), front)) return TPictureChange::Unchanged;
    RemoveWhere(tag, [&](const TPictureInfo& p) { return !front(p); });
    return TPictureChange::Changed;
  }, progress);
}

TBatchResult SetPictureTypes(TTagList& list, const std::vector<int>& rows, std::size_t index, std::uint8_t type,
                             const TTagSettings& settings, TLog& log, const TBatchProgress& progress) {
  return EditPictures(list, rows, settings, log,
                      [&](TTagRec&, TTagObject& tag) { return Outcome(tag.SetPictureType(index, type)); }, progress);
}

namespace {

// The picture `at` names in a tag, or none (the last error says why).
std::optional<std::size_t> PictureIn(TTagObject& tag, TPictureAt at) {
  const std::vector<TPictureInfo> pictures = tag.Pictures();
  // With an index, one past the end gives -1, e.g. index 5 of 3 pictures; without one, the shown
  // picture, -1 for an empty tag.
  const int index = at ? (*at < pictures.size() ? static_cast<int>(*at) : -1) : ShownPicture(pictures);
  if (index < 0) {
    SetLastErrorText(ENOENT, u"No such picture: the file is kept as it is");
    return std::nullopt;
  }
  return static_cast<std::size_t>(index);
}

}  // namespace

TBatchResult ReplacePictures(TTagList& list, const std::vector<int>& rows, TPictureAt at, const TNewPicture& picture,
                             const TTagSettings& settings, TLog& log, const TBatchProgress& progress) {
  return EditPictures(list, rows, settings, log, [&](TTagRec&, TTagObject& tag) {
    const std::optional<std::size_t> index = PictureIn(tag, at);
    if (!index) return TPictureChange::Kept;
    return Outcome(tag.ReplacePicture(*index, picture));
  }, progress);
}

TBatchResult RemovePictureAt(TTagList& list, const std::vector<int>& rows, TPictureAt at,
                             const TTagSettings& settings, TLog& log, const TBatchProgress& progress) {
  return EditPictures(list, rows, settings, log, [&](TTagRec&, TTagObject& tag) {
    const std::optional<std::size_t> index = PictureIn(tag, at);
    if (!index) return TPictureChange::Kept;
    return Outcome(tag.RemovePicture(*index));
  }, progress);
}

TBatchResult SetPictureFields(TTagList& list, const std::vector<int>& rows, TPictureAt at,
                              std::optional<std::uint8_t> type, std::optional<WString> description,
                              const TTagSettings& settings, TLog& log, const TBatchProgress& progress) {
  return EditPictures(list, rows, settings, log, [&](TTagRec&, TTagObject& tag) {
    const std::optional<std::size_t> index = PictureIn(tag, at);
    if (!index) return TPictureChange::Kept;
    // The old values are copied before any setter runs, so both comparisons see the picture as
    // read.
    const TPictureInfo was = tag.Pictures()[*index];
    const bool newType = type && *type != was.type;
    const bool newDescription = description && *description != was.description;
    if (!newType && !newDescription) return TPictureChange::Unchanged;
    // The type is set first; a failed type change returns Failed without touching the description.
    if (newType && !tag.SetPictureType(*index, *type)) return TPictureChange::Failed;
    return Outcome(!newDescription || tag.SetPictureDescription(*index, *description));
  }, progress);
}

std::vector<TPictureInfo> RowPictures(TTagRec& rec) {
  return rec.Loaded && rec.TagObj ? rec.TagObj->Pictures() : std::vector<TPictureInfo>();
}

bool RowPictureBytes(TTagRec& rec, std::size_t index, std::size_t limit, Bytes& out) {
  if (!rec.TagObj) return Fail(ENOENT, u"The file's tag is not read");
  return rec.TagObj->PictureBytes(index, rec.DiskPath(), limit, out);
}

bool SavePictureFile(TTagRec& rec, std::size_t index, const std::string& path) {
  Bytes bytes;
  if (!RowPictureBytes(rec, index, static_cast<std::size_t>(kMaxPictureFile), bytes)) return false;
  std::string temp;
  auto file = TFileStream::CreateUniqueBeside(path, temp, 0666);
  if (!file) return false;
  bool ok = file->Write(bytes) && file->Flush();
  file.reset();
  if (ok) ok = ReplaceFile(temp, path);
  // On any failure the temporary file is deleted, and the first failure's error is restored over
  // whatever the delete left.
  if (!ok) {
    const int error = LastError();
    const WString text = LastErrorText();
    DeleteFile(temp);
    SetLastErrorText(error, text);
  }
  return ok;
}

std::vector<std::string> DefaultCoverNames() {
  return {"folder.jpg", "cover.jpg", "front.jpg", "folder.png", "cover.png", "front.png", "albumart.jpg"};
}

std::vector<std::string> CoverNamesOr(const std::vector<WString>& names) {
  // An empty option list means the defaults; otherwise each name is converted to its on-disk bytes
  // and the defaults are not added.
  if (names.empty()) return DefaultCoverNames();
  std::vector<std::string> native;
  for (const WString& name : names) native.push_back(NativeFromText(name));
  return native;
}

TBatchResult EmbedFolderCovers(TTagList& list, const std::vector<int>& rows, const std::vector<std::string>& names,
                               const TTagSettings& settings, TLog& log, const TBatchProgress& progress) {
  // Each folder's cover file is found and read once for all its rows.
  struct Cover {
    bool found = false;
    TNewPicture picture;
    int error = 0;
    WString text;
  };
  std::map<std::string, Cover> covers;
  // try_emplace makes the folder's entry on its first request only; later rows of that folder
  // reuse it, a failure included, so a folder is listed once.
  auto coverOf = [&](const std::string& folder) -> Cover& {
    auto [it, fresh] = covers.try_emplace(folder);
    if (!fresh) return it->second;
    Cover& c = it->second;
    std::vector<TDirName> entries;
    if (!ListFolderNames(folder, entries)) {
      c.error = LastError();
      c.text = LastErrorText();
      return c;
    }
    // The first name in `names` found among the folder's files wins; folders of that name are
    // skipped.
    for (const std::string& name : names) {
      const auto entry = std::find_if(entries.begin(), entries.end(),
                                      [&](const TDirName& e) { return !e.isFolder && SameName(e.native, name); });
      if (entry == entries.end()) continue;
      c.found = true;
      // Only the first found name is tried: if it cannot be read or is no image, later names are
      // not.
      if (!ReadImageFile(folder + entry->native, kPictureFront, WString(), c.picture)) {
        c.error = LastError();
        c.text = PathFromNative(entry->native) + u": " + LastErrorText();
      }
      break;
    }
    if (!c.found) c.text = u"No cover file in the folder";
    return c;
  };
  return EditPictures(list, rows, settings, log, [&](TTagRec& rec, TTagObject& tag) {
    const Cover& c = coverOf(rec.NativeFolder);
    // A listing failure leaves found false, so it too is Kept, with ENOENT instead of the
    // listing's own error but with its text.
    if (!c.found || c.error != 0) {
      SetLastErrorText(c.found ? c.error : ENOENT, c.text);
      return c.found ? TPictureChange::Failed : TPictureChange::Kept;
    }
    // Existing front covers go before the add, so the row ends with the folder's cover as its one
    // front cover.
    RemoveWhere(tag, [](const TPictureInfo& p) { return p.type == kPictureFront; });
    return Outcome(tag.AddPicture(c.picture));
  }, progress);
}

// E.g. types Other, Front, Front give 1, the first front cover; Other alone gives 0; no pictures
// give -1.
int ShownPicture(const std::vector<TPictureInfo>& pictures) {
  for (std::size_t i = 0; i < pictures.size(); ++i)
    if (pictures[i].type == kPictureFront) return static_cast<int>(i);
  return pictures.empty() ? -1 : 0;
}

TImageFacts PictureFacts(TTagRec& rec, std::size_t index) {
  Bytes head;
  // Only the first kFactsRead bytes are asked for; a missing tag object or a failed read gives
  // default facts.
  if (!rec.TagObj || !rec.TagObj->PictureBytes(index, rec.DiskPath(), kFactsRead, head)) return {};
  return SniffImage(head);
}

TBatchResult ResizePictures(TTagList& list, const std::vector<int>& rows, int maxSide, int quality,
                            const TImageShrink& shrink, const TTagSettings& settings, TLog& log,
                            const TBatchProgress& progress) {
  // Keyed by the record's address; it counts each picture left unshrunk, even in a row that later
  // fails.
  std::map<const TTagRec*, int> kept;  // pictures left as they are, by row
  TBatchResult result = EditPictures(list, rows, settings, log, [&](TTagRec& rec, TTagObject& tag) {
    const std::vector<TPictureInfo> pictures = tag.Pictures();
    bool changed = false;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const TImageFacts facts = PictureFacts(rec, i);
      // Skipped only when a known image reports a nonzero width and fits, e.g. 400 by 300 under
      // maxSide 500; an unknown width is tried.
      if (facts.mime && std::max(facts.width, facts.height) <= static_cast<std::uint32_t>(maxSide) &&
          facts.width > 0)
        continue;
      Bytes bytes, small;
      // The checks short-circuit: a picture of unknown format or over kMaxPictureFile is never
      // read.
      const bool shrunk = facts.mime && pictures[i].size <= static_cast<std::uint64_t>(kMaxPictureFile) &&
                          tag.PictureBytes(i, rec.DiskPath(), static_cast<std::size_t>(kMaxPictureFile), bytes) &&
                          shrink(bytes, maxSide, quality, small);
      if (!shrunk) {
        ++kept[&rec];
        continue;
      }
      TNewPicture picture;
      picture.data = std::move(small);
      // Only the data is given, so type and description stay; one failed replace fails the whole
      // row.
      if (!tag.ReplacePicture(i, picture)) return TPictureChange::Failed;
      changed = true;
    }
    return changed ? TPictureChange::Changed : TPictureChange::Unchanged;
  }, progress);
  // Only an ok row with pictures counted in kept changes: it becomes Kept with the count, e.g. "2
  // picture(s) kept as they are...".
  for (TRowOutcome& o : result) {
    const auto it = kept.find(&list.Items(o.row));
    if (it == kept.end() || !o.ok()) continue;
    o.outcome = TOutcome::Kept;
    o.message = Utf8ToWide(std::to_string(it->second)) +
                u" picture(s) kept as they are: not an image that can be decoded, or too large";
  }
  return result;
}

TBatchResult ExtractPictures(TTagList& list, const std::vector<int>& rows, const WString& pattern, std::uint8_t kind,
                             TLog& log, std::vector<std::string>* written, const TBatchProgress& progress) {
  // Lets later rows of one album that name the same file report Done without writing it again.
  std::map<std::string, int> made;  // paths written by this batch, and by which row
  return RunRows(rows, progress, [&](int r) {
    TTagRec& rec = list.Items(r);
    if (!EnsureLoaded(rec, kind)) {
      log.AddPathFailure(rec.DiskPath());
      return TRowOutcome{r, TOutcome::Failed, log.Messages.back()};
    }
    const std::vector<TPictureInfo> pictures = rec.TagObj ? rec.TagObj->Pictures() : std::vector<TPictureInfo>();
    const int shown = ShownPicture(pictures);
    if (shown < 0) return TRowOutcome{r, TOutcome::Kept, u"No picture"};
    Bytes bytes;
    if (!rec.TagObj->PictureBytes(static_cast<std::size_t>(shown), rec.DiskPath(),
                                  static_cast<std::size_t>(kMaxPictureFile), bytes))
      return TRowOutcome{r, TOutcome::Failed, LastErrorText()};
    const TImageFacts facts = SniffImage(bytes);
    // The extension sniffed from the bytes wins; otherwise it comes from the MIME type the tag
    // records.
    const std::string ext = facts.ext ? facts.ext : ExtensionOfMime(pictures[static_cast<std::size_t>(shown)].mime);
    WString name = ExpandNameMacro(rec, pattern, 2);
    // Every "<ext>" (5 characters) is replaced, e.g. "cover.<ext>" with extension png becomes
    // "cover.png".
    for (std::size_t at; (at = name.find(u"<ext>")) != WString::npos;) name.replace(at, 5, Utf8ToWide(ext));
    const std::string path = rec.NativeFolder + WideToUtf8(name);
    if (made.count(path)) return TRowOutcome{r, TOutcome::Done, u"Written with another file: " + name};
    // Exclusive creation never replaces a file: EEXIST, or any other open error, leaves the row
    // Kept with its reason.
    auto out = TFileStream::CreateExclusive(path, 0644);
    if (!out) {
      const WString why = LastError() == EEXIST ? u"A file of that name is there already, and is kept: " + name
                                                : name + u": " + LastErrorText();
      return TRowOutcome{r, TOutcome::Kept, why};
    }
    // A failed write closes and deletes the partial file, so no truncated picture keeps the name.
    if (!out->Write(bytes)) {
      const WString why = name + u": " + LastErrorText();
      out.reset();
      DeleteFile(path);
      return TRowOutcome{r, TOutcome::Failed, why};
    }
    made[path] = r;
    if (written) written->push_back(path);
    return TRowOutcome{r, TOutcome::Done, name};
  });
}

}  // namespace quenlar
