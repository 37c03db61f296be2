#pragma once
// Batch work on the pictures of the records' tags: embed an image file,
// embed each folder's cover file, remove, retype, resize and extract. Each
// change is a read-edit-save of each row through one open of its file
// (ReadEditSave): journaled and undoable like any save. Decoding and
// encoding images is the front end's (TImageShrink): this layer only reads
// image headers.
#include <functional>
#include <optional>

#include "Editing.h"

namespace quenlar {

// The largest image file taken for embedding, and the most of a picture
// read for a look at it or a copy out of a tag: beyond it a picture is kept
// as it is, never decoded.
inline constexpr std::int64_t kMaxPictureFile = 64 << 20;

// Reads an image file to embed as `type` with `description`. False with the
// last error and a text for a file that cannot be read, is empty, larger
// than kMaxPictureFile, or is no image known here (SniffImage).
bool ReadImageFile(const std::string& path, std::uint8_t type, const WString& description, TNewPicture& picture);
// The same for image bytes at hand (dropped or pasted into the window).
bool TakeImageBytes(Bytes data, std::uint8_t type, const WString& description, TNewPicture& picture);

// The change one row's tag gets. A row Failed or Kept (the last error says
// why) or Unchanged is left as it was: nothing is written to its file. An
// Unchanged one is Done, a Kept one Kept; neither is logged.
enum class TPictureChange : std::uint8_t { Changed, Unchanged, Kept, Failed };
using TPictureEdit = std::function<TPictureChange(TTagRec& rec, TTagObject& tag)>;
TBatchResult EditPictures(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings, TLog& log,
                          const TPictureEdit& edit, const TBatchProgress& progress = {});

// Adds `picture` to each row (see TTagObject::AddPicture); with `replace`, a
// picture of its type goes first, so that the row holds the new one only.
TBatchResult AddPictures(TTagList& list, const std::vector<int>& rows, const TNewPicture& picture, bool replace,
                         const TTagSettings& settings, TLog& log, const TBatchProgress& progress = {});
// Removes the pictures of `type`, or every picture when none is given. A
// row with none to remove is Done without a save.
TBatchResult RemovePictures(TTagList& list, const std::vector<int>& rows, std::optional<std::uint8_t> type,
                            const TTagSettings& settings, TLog& log, const TBatchProgress& progress = {});
// Removes every picture but the front covers. A row without a front cover
// keeps its pictures (Kept: one of them may be the cover under another
// type); one with nothing else is Done without a save.
TBatchResult RemoveAllButFrontCovers(TTagList& list, const std::vector<int>& rows, const TTagSettings& settings,
                                     TLog& log, const TBatchProgress& progress = {});
// Gives picture `index` of each row the type `type`.
TBatchResult SetPictureTypes(TTagList& list, const std::vector<int>& rows, std::size_t index, std::uint8_t type,
                             const TTagSettings& settings, TLog& log, const TBatchProgress& progress = {});

// Which picture of each row an edit is about: picture `index`, or, with
// none, each row's own shown picture (ShownPicture), which is the one a
// selection of several rows shows. A row without it is Kept, unwritten.
using TPictureAt = std::optional<std::size_t>;
// New bytes for that picture; its type and description stay.
TBatchResult ReplacePictures(TTagList& list, const std::vector<int>& rows, TPictureAt at, const TNewPicture& picture,
                             const TTagSettings& settings, TLog& log, const TBatchProgress& progress = {});
TBatchResult RemovePictureAt(TTagList& list, const std::vector<int>& rows, TPictureAt at,
                             const TTagSettings& settings, TLog& log, const TBatchProgress& progress = {});
// A type, a description, or both for that picture; a row that holds them
// already is not written.
TBatchResult SetPictureFields(TTagList& list, const std::vector<int>& rows, TPictureAt at,
                              std::optional<std::uint8_t> type, std::optional<WString> description,
                              const TTagSettings& settings, TLog& log, const TBatchProgress& progress = {});

// A row's pictures as last read or saved: none before it is read, or while
// a batch holds its tag.
std::vector<TPictureInfo> RowPictures(TTagRec& rec);
// Up to `limit` bytes of a row's picture `index`, read on demand.
bool RowPictureBytes(TTagRec& rec, std::size_t index, std::size_t limit, Bytes& out);
// Writes a row's picture `index` to `path` whole, through a file beside it
// that then takes the name (replacing one there: the caller asked).
bool SavePictureFile(TTagRec& rec, std::size_t index, const std::string& path);

// The names of a folder's cover file, tried in order, without regard to case.
std::vector<std::string> DefaultCoverNames();
// The names as the options give them (text), as names on disk; none given:
// DefaultCoverNames.
std::vector<std::string> CoverNamesOr(const std::vector<WString>& names);
// Embeds into each row, as its front cover (replacing one it holds), the
// first cover file of `names` in the row's folder. A row whose folder has
// none is Kept with a message saying so, and not written; one whose cover
// file is no image Failed.
TBatchResult EmbedFolderCovers(TTagList& list, const std::vector<int>& rows, const std::vector<std::string>& names,
                               const TTagSettings& settings, TLog& log, const TBatchProgress& progress = {});

// Scales an image to fit `maxSide` pixels on its longest side and encodes it
// as a JPEG of `quality` (a PNG that stays smaller as a PNG); false for
// bytes it cannot decode.
using TImageShrink = std::function<bool(ByteSpan image, int maxSide, int quality, Bytes& out)>;
// Every picture whose longest side passes `maxSide` is replaced by the
// shrunk one, keeping its type and description. Pictures whose size cannot
// be read, or that `shrink` cannot decode, are kept as they are (the row is
// Kept with a message); a row with nothing to shrink is not written.
TBatchResult ResizePictures(TTagList& list, const std::vector<int>& rows, int maxSide, int quality,
                            const TImageShrink& shrink, const TTagSettings& settings, TLog& log,
                            const TBatchProgress& progress = {});

// The picture a row shows: its first front cover, else its first picture;
// -1 for none.
int ShownPicture(const std::vector<TPictureInfo>& pictures);
// The width and height of a row's picture, read from its first bytes (0, 0
// when they do not say).
TImageFacts PictureFacts(TTagRec& rec, std::size_t index);

// Writes each row's shown picture to a file named by `pattern` in the row's
// folder: a name pattern of the fields ("/b"), with "<ext>" for the
// picture's extension ("cover.<ext>" by default). A name already there is
// never replaced: the rows of one album write one file, and a file there
// before keeps the row Kept with a message. `written` gets the paths made.
TBatchResult ExtractPictures(TTagList& list, const std::vector<int>& rows, const WString& pattern,
                             std::uint8_t kind, TLog& log, std::vector<std::string>* written = nullptr,
                             const TBatchProgress& progress = {});

}  // namespace quenlar
