#include "ATLCommon.h"

namespace quenlar {

WString TTagObject::GetField(std::uint8_t index) {
  return index < Fields.size() ? Fields[index] : WString();
}

void TTagObject::SetField(std::uint8_t index, const WString& value) {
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
