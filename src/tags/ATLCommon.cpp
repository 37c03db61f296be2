/*
 * Turns each tag kind's throwing Do* hooks into noexcept operations: every public call runs its
 * hook under a catch that maps the exception to a last error and a false or empty result. A setter
 * that throws stores its error code in failedSet_, which makes every later save refuse until the
 * next read clears it. Picture edits are checked here before the kind sees them: the index, the
 * image bytes, the type range, the uniqueness of types 1 and 2, and descriptions made unique. The
 * default hooks keep fields in the Fields vector, handle only the seven common slots and hold no
 * pictures.
 */
#include "ATLCommon.h"

#include <cerrno>
#include <exception>
#include <new>

#include "FieldTable.h"
#include "TagFile.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

// Called from a catch block: makes the exception in flight the last error
// and returns its code. Building the text may itself fail; the code stays.
int NoteException() noexcept {
  // Rethrowing the exception in flight is how it gets classified. Outside a catch handler `throw;`
  // calls std::terminate, so this may only be called from one.
  try {
    throw;
  } catch (const std::bad_alloc&) {
    // No text is built for this case, so nothing more is allocated after memory has run out.
    SetLastError(ENOMEM);
    return ENOMEM;
  } catch (const std::exception& e) {
    try {
      SetLastErrorText(EIO, u"The tag operation stopped on an internal error: " + Utf8ToWide(e.what()));
    } catch (...) {
      SetLastError(EIO);
    }
  } catch (...) {
    try {
      SetLastErrorText(EIO, u"The tag operation stopped on an internal error");
    } catch (...) {
      SetLastError(EIO);
    }
  }
  // Every exception other than bad_alloc ends here with EIO.
  return EIO;
}

// The one guard of the tag operations: whatever the format's own call
// throws becomes false and a last error.
template <typename Call>
bool Guarded(Call&& call) noexcept {
  try {
    // The hook's own false passes through unchanged; an exception gives false as well, told apart
    // only by the last error.
    return call();
  } catch (...) {
    NoteException();
    return false;
  }
}

}  // namespace

WString TTagObject::GetField(std::uint8_t index) noexcept {
  try {
    // An empty result after a throw looks the same as an empty field; only the last error tells
    // them apart.
    return DoGetField(index);
  } catch (...) {
    NoteException();
    return WString();
  }
}

void TTagObject::SetField(std::uint8_t index, const WString& value) noexcept {
  try {
    DoSetField(index, value);
  } catch (...) {
    // A later successful set does not clear this code; only ReadFromFile does.
    failedSet_ = NoteException();
  }
}

bool TTagObject::ReadFromFile(const std::string& fileName) noexcept {
  // Cleared before the read, and cleared even when the read then fails.
  failedSet_ = 0;
  return Guarded([&] { return DoRead(fileName); });
}

bool TTagObject::SaveToFile(const std::string& fileName) noexcept {
  return SaveToFile(fileName, AmbientChangeContext());
}

bool TTagObject::SaveToFile(const std::string& fileName, const TChangeContext& context) noexcept {
  if (failedSet_ != 0) {
    // The stored code is set again, so the caller sees the failed set rather than whatever last
    // error came after it.
    SetLastError(failedSet_);
    return false;
  }
  // Stored before DoSave so the kind can read it through ChangeContext(), labelled as a Save of
  // this kind (for example "id3v2").
  context_ = context.Labelled({TChangeAction::Save, KindName()});
  return Guarded([&] { return DoSave(fileName); });
}

bool TTagObject::ReadFromFile(TTagFile& file) noexcept {
  failedSet_ = 0;
  return Guarded([&] { return DoReadOpen(file); });
}

bool TTagObject::SaveToFile(TTagFile& file) noexcept {
  if (failedSet_ != 0) {
    SetLastError(failedSet_);
    return false;
  }
  // The open-file variant labels the file's own change; context_ is left as it was.
  file.Change().SetLabel({TChangeAction::Save, KindName()});
  return Guarded([&] { return DoSaveOpen(file); });
}

WString TTagObject::GetText(const TFieldDef& field) noexcept {
  try {
    return DoGetText(field);
  } catch (...) {
    NoteException();
    return WString();
  }
}

void TTagObject::SetText(const TFieldDef& field, const WString& value) noexcept {
  try {
    DoSetText(field, value);
  } catch (...) {
    // Same rule as SetField: the next save refuses until a read.
    failedSet_ = NoteException();
  }
}

std::vector<TTagItem> TTagObject::Items() noexcept {
  try {
    return DoItems();
  } catch (...) {
    NoteException();
    return {};
  }
}

bool TTagObject::SetItem(std::string_view key, const std::vector<WString>& values) noexcept {
  try {
    // A false from DoSetItem, such as an unknown key, does not mark failedSet_; only a throw does.
    return DoSetItem(key, values);
  } catch (...) {
    failedSet_ = NoteException();
    return false;
  }
}

namespace {

// These helpers set the error and return false, so callers can write `return NoSuchPicture();`.
bool NoPictures() {
  SetLastErrorText(ENOTSUP, u"This kind of tag holds no pictures");
  return false;
}

bool NoSuchPicture() {
  SetLastErrorText(ENOENT, u"The tag holds no such picture");
  return false;
}

bool SecondOfType(std::uint8_t type) {
  SetLastErrorText(EEXIST, u"The tag holds a picture of the type " + Utf8ToWide(PictureTypeName(type)) +
                               u" already, which may occur only once");
  return false;
}

// The MIME type a new picture is stored with: the one given, else its
// bytes'; none for bytes that are no image known here.
bool CheckImage(const TNewPicture& picture, TNewPicture& checked) {
  // Only the sniffed facts decide whether the bytes are an image; the caller's MIME text is not
  // checked against them.
  const TImageFacts facts = SniffImage(picture.data);
  if (!facts.mime) {
    SetLastErrorText(EINVAL, u"Not an image (JPEG, PNG, GIF, BMP or WebP): nothing was changed");
    return false;
  }
  checked.type = picture.type;
  checked.description = picture.description;
  // A given MIME type wins even when it differs from the sniffed one. The bytes are not copied
  // here; callers copy them once their other checks pass.
  checked.mime = picture.mime.empty() ? facts.mime : picture.mime;
  return true;
}

}  // namespace

std::vector<TPictureInfo> TTagObject::Pictures() noexcept {
  try {
    return DoPictures();
  } catch (...) {
    NoteException();
    return {};
  }
}

bool TTagObject::PictureBytes(std::size_t index, const std::string& fileName, std::size_t limit, Bytes& out) noexcept {
  // A read only, so it goes through Guarded and does not mark failedSet_.
  return Guarded([&] {
    // Cleared first, so any failure leaves `out` empty.
    out.clear();
    // For a kind without pictures DoPictures is empty, so every index fails with ENOENT here, not
    // ENOTSUP.
    if (index >= DoPictures().size()) return NoSuchPicture();
    return DoPictureBytes(index, fileName, limit, out);
  });
}

// The edits below note what they throw as a failed set, so that the next
// save refuses rather than write a tag short of the change.
bool TTagObject::AddPicture(const TNewPicture& picture) noexcept {
  try {
    TNewPicture checked;
    // The image check comes first, so bytes that are no image are refused as such even when the
    // type is out of range too.
    if (!CheckImage(picture, checked)) return false;
    if (picture.type >= kPictureTypeCount) {
      SetLastErrorText(EINVAL, u"Picture types are 0 to 20");
      return false;
    }
    const std::vector<TPictureInfo> pictures = DoPictures();
    std::vector<WString> taken;
    for (const TPictureInfo& p : pictures) {
      // Stops at the first picture that already has a type allowed only once. Descriptions of all
      // existing pictures are gathered for UniqueDescription, so adding "Cover" beside an existing
      // "Cover" gets " (2)" appended.
      if (SinglePictureType(picture.type) && p.type == picture.type) return SecondOfType(picture.type);
      taken.push_back(p.description);
    }
    checked.description = UniqueDescription(picture.description, taken);
    checked.data = picture.data;
    return DoAddPicture(checked);
  } catch (...) {
    failedSet_ = NoteException();
    return false;
  }
}

bool TTagObject::ReplacePicture(std::size_t index, const TNewPicture& picture) noexcept {
  try {
    TNewPicture checked;
    if (!CheckImage(picture, checked)) return false;
    // Neither type nor description is checked here.
    if (index >= DoPictures().size()) return NoSuchPicture();
    checked.data = picture.data;
    return DoReplacePicture(index, checked);
  } catch (...) {
    failedSet_ = NoteException();
    return false;
  }
}

bool TTagObject::RemovePicture(std::size_t index) noexcept {
  try {
    if (index >= DoPictures().size()) return NoSuchPicture();
    return DoRemovePicture(index);
  } catch (...) {
    failedSet_ = NoteException();
    return false;
  }
}

bool TTagObject::SetPictureType(std::size_t index, std::uint8_t type) noexcept {
  try {
    const std::vector<TPictureInfo> pictures = DoPictures();
    if (index >= pictures.size()) return NoSuchPicture();
    // Setting a picture's current type succeeds without calling the kind, before the range check.
    if (pictures[index].type == type) return true;
    if (type >= kPictureTypeCount) {
      SetLastErrorText(EINVAL, u"Picture types are 0 to 20");
      return false;
    }
    // The picture being changed is skipped. With pictures of types [3, 1], setting picture 0 to
    // type 1 fails with EEXIST.
    for (std::size_t i = 0; i < pictures.size(); ++i)
      if (i != index && SinglePictureType(type) && pictures[i].type == type) return SecondOfType(type);
    return DoSetPictureFields(index, type, pictures[index].description);
  } catch (...) {
    failedSet_ = NoteException();
    return false;
  }
}

bool TTagObject::SetPictureDescription(std::size_t index, const WString& description) noexcept {
  try {
    const std::vector<TPictureInfo> pictures = DoPictures();
    if (index >= pictures.size()) return NoSuchPicture();
    // An unchanged description returns true without a write.
    if (pictures[index].description == description) return true;
    std::vector<WString> taken;
    for (std::size_t i = 0; i < pictures.size(); ++i)
      if (i != index) taken.push_back(pictures[i].description);
    return DoSetPictureFields(index, pictures[index].type, UniqueDescription(description, taken));
  } catch (...) {
    failedSet_ = NoteException();
    return false;
  }
}

// The defaults for a kind without pictures: an empty list, and every edit refused with ENOTSUP.
std::vector<TPictureInfo> TTagObject::DoPictures() { return {}; }
bool TTagObject::DoPictureBytes(std::size_t, const std::string&, std::size_t, Bytes&) { return NoPictures(); }
bool TTagObject::DoAddPicture(const TNewPicture&) { return NoPictures(); }
bool TTagObject::DoReplacePicture(std::size_t, const TNewPicture&) { return NoPictures(); }
bool TTagObject::DoRemovePicture(std::size_t) { return NoPictures(); }
bool TTagObject::DoSetPictureFields(std::size_t, std::uint8_t, const WString&) { return NoPictures(); }

bool TTagObject::RemoveFromFile(const std::string& fileName) noexcept {
  return RemoveFromFile(fileName, AmbientChangeContext());
}

bool TTagObject::RemoveFromFile(const std::string& fileName, const TChangeContext& context) noexcept {
  // Same order as the save: the context is labelled as a Remove before DoRemove runs.
  context_ = context.Labelled({TChangeAction::Remove, KindName()});
  return Guarded([&] { return DoRemove(fileName); });
}

WString TTagObject::DoGetField(std::uint8_t index) {
  // Indexes past the vector give an empty text rather than an error.
  return index < Fields.size() ? Fields[index] : WString();
}

void TTagObject::DoSetField(std::uint8_t index, const WString& value) {
  // Grows the vector to fit: index 18 on an empty vector makes it 19 long.
  if (Fields.size() <= index) Fields.resize(index + 1u);
  Fields[index] = value;
}

WString TTagObject::DoGetText(const TFieldDef& field) {
  // Slots past the common seven read as empty, and sets to them are dropped with no error.
  return field.slot < kCommonFieldCount ? DoGetField(field.slot) : WString();
}

void TTagObject::DoSetText(const TFieldDef& field, const WString& value) {
  if (field.slot < kCommonFieldCount) DoSetField(field.slot, value);
}

// Lists the common fields in field-table order, skipping empty ones, each as a single value.
std::vector<TTagItem> TTagObject::DoItems() {
  std::vector<TTagItem> items;
  for (const TFieldDef& f : FieldTable()) {
    if (f.slot >= kCommonFieldCount) continue;
    WString value = DoGetField(f.slot);
    if (!value.empty()) items.push_back({f.key, {std::move(value)}, false});
  }
  return items;
}

bool TTagObject::DoSetItem(std::string_view key, const std::vector<WString>& values) {
  const int row = FieldRowOfKey(key);
  // Keys missing from the field table, and keys whose slot lies past the common seven, are refused
  // with EINVAL.
  if (row < 0 || FieldTable()[static_cast<std::size_t>(row)].slot >= kCommonFieldCount) {
    SetLastErrorText(EINVAL, u"This tag has no place for the field " + Utf8ToWide(std::string(key)));
    return false;
  }
  DoSetField(FieldTable()[static_cast<std::size_t>(row)].slot, JoinShownValues(values));
  return true;
}

void TTagObject::SetVersion(std::int32_t value) { Version = value; }

void TTagObject::ResetData() {
  Exists = false;
  // Back to an empty tag of kFieldCount (19) empty fields and genre index 255. Encoding, Version
  // and ListSeparator keep their values.
  GenreIndex = 255;
  Size = 0;
  Fields.assign(kFieldCount, WString());
}

}  // namespace quenlar
