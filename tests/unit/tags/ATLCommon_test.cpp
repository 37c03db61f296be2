/*
 * Tests the guard in TTagObject: the public operations call protected Do… hooks and turn anything
 * those hooks throw into a failed result plus a last error. bad_alloc gives ENOMEM, a standard
 * exception gives EIO with its message, and anything else gives EIO with "internal error". A
 * SetField that threw also blocks saves until a successful read.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>

#include "platform/CodePage.h"
#include "platform/LastError.h"
#include "tags/ATLCommon.h"

namespace quenlar {
namespace {

// A tag kind whose every operation throws what the test asks: the guard in
// the base is all that stands between it and the caller.
class TThrowingTag final : public TTagObject {
 public:
  // Called by every hook, so it must be set before any operation runs.
  std::function<void()> Throw;
  // Counted before the throw, so a save refused by the base leaves it at 0.
  int Saves = 0;

  TThrowingTag() { ResetData(); }

 protected:
  WString DoGetField(std::uint8_t index) override {
    Throw();
    return TTagObject::DoGetField(index);
  }
  void DoSetField(std::uint8_t index, const WString& value) override {
    Throw();
    TTagObject::DoSetField(index, value);
  }
  bool DoRead(const std::string&) override {
    Throw();
    return true;
  }
  bool DoSave(const std::string&) override {
    ++Saves;
    Throw();
    return true;
  }
  bool DoRemove(const std::string&) override {
    Throw();
    return true;
  }
  bool DoReadOpen(TTagFile&) override {
    Throw();
    return true;
  }
  bool DoSaveOpen(TTagFile&) override {
    ++Saves;
    Throw();
    return true;
  }
};

struct ThrowCase {
  const char* name;
  std::function<void()> raise;
  int error;
  const char16_t* textHas;  // a part of the last error's text
};

// An empty textHas is found in any text, so the allocation case checks only the error code.
const ThrowCase kThrowCases[] = {
    {"allocation", [] { throw std::bad_alloc(); }, ENOMEM, u""},
    {"standard exception", [] { throw std::length_error("frame too long"); }, EIO, u"frame too long"},
    {"anything else", [] { throw 42; }, EIO, u"internal error"},
};

TEST(TagObjectGuard, EveryOperationTurnsAThrowIntoAnError) {
  for (const ThrowCase& c : kThrowCases) {
    SCOPED_TRACE(c.name);
    TThrowingTag tag;
    tag.Throw = c.raise;
    auto expectError = [&] {
      EXPECT_EQ(LastError(), c.error);
      EXPECT_NE(LastErrorText().find(c.textHas), WString::npos) << WideToUtf8(LastErrorText());
    };
    // Clearing the error before each call keeps a stale error from passing for this one.
    SetLastError(0);
    EXPECT_FALSE(tag.ReadFromFile("any.mp3"));
    expectError();
    SetLastError(0);
    EXPECT_FALSE(tag.SaveToFile("any.mp3"));
    expectError();
    SetLastError(0);
    EXPECT_FALSE(tag.RemoveFromFile("any.mp3"));
    expectError();
    SetLastError(0);
    // A thrown field read comes back as an empty string rather than escaping.
    EXPECT_EQ(tag.GetField(tfTitle), WString());
    expectError();
  }
}

// After a SetField throws, the object lacks the value, so SaveToFile fails with ENOMEM without
// calling DoSave. A successful ReadFromFile lifts the block, and the next save reaches DoSave.
TEST(TagObjectGuard, AFailedSetFieldRefusesTheNextSaveUntilARead) {
  TThrowingTag tag;
  tag.Throw = [] { throw std::bad_alloc(); };
  tag.SetField(tfArtist, u"Lost");

  // The object lacks what the caller set: writing it would lose the value.
  tag.Throw = [] {};
  SetLastError(0);
  EXPECT_FALSE(tag.SaveToFile("any.mp3"));
  EXPECT_EQ(LastError(), ENOMEM);
  EXPECT_EQ(tag.Saves, 0);

  ASSERT_TRUE(tag.ReadFromFile("any.mp3"));
  EXPECT_TRUE(tag.SaveToFile("any.mp3"));
  EXPECT_EQ(tag.Saves, 1);
}

}  // namespace
}  // namespace quenlar
