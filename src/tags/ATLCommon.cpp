#include "ATLCommon.h"

#include <cerrno>
#include <exception>
#include <new>

#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace quenlar {

namespace {

// Called from a catch block: makes the exception in flight the last error
// and returns its code. Building the text may itself fail; the code stays.
int NoteException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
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
  return EIO;
}

}  // namespace

WString TTagObject::GetField(std::uint8_t index) noexcept {
  try {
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
    failedSet_ = NoteException();
  }
}

bool TTagObject::ReadFromFile(const std::string& fileName) noexcept {
  failedSet_ = 0;
  try {
    return DoRead(fileName);
  } catch (...) {
    NoteException();
    return false;
  }
}

bool TTagObject::SaveToFile(const std::string& fileName) noexcept {
  if (failedSet_ != 0) {
    SetLastError(failedSet_);
    return false;
  }
  try {
    return DoSave(fileName);
  } catch (...) {
    NoteException();
    return false;
  }
}

bool TTagObject::ReadFromFile(TTagFile& file) noexcept {
  failedSet_ = 0;
  try {
    return DoReadOpen(file);
  } catch (...) {
    NoteException();
    return false;
  }
}

bool TTagObject::SaveToFile(TTagFile& file) noexcept {
  if (failedSet_ != 0) {
    SetLastError(failedSet_);
    return false;
  }
  try {
    return DoSaveOpen(file);
  } catch (...) {
    NoteException();
    return false;
  }
}

bool TTagObject::RemoveFromFile(const std::string& fileName) noexcept {
  try {
    return DoRemove(fileName);
  } catch (...) {
    NoteException();
    return false;
  }
}

WString TTagObject::DoGetField(std::uint8_t index) {
  return index < Fields.size() ? Fields[index] : WString();
}

void TTagObject::DoSetField(std::uint8_t index, const WString& value) {
  if (Fields.size() <= index) Fields.resize(index + 1u);
  Fields[index] = value;
}

void TTagObject::SetVersion(std::int32_t value) { Version = value; }

void TTagObject::ResetData() {
  Exists = false;
  GenreIndex = 255;
  Size = 0;
  Fields.assign(kFieldCount, WString());
}

}  // namespace quenlar
