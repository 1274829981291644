#include "common/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/bstr_holder.h"

namespace tessel {
namespace {

TEST(Errors, InvalidArgumentCarriesExactlyItsText) {
  for (const char* text : {message::kInvalidNamespacePath, message::kIncorrectDateTimeLength,
                           message::kLoadStringFailed, message::kNoClassObject}) {
    try {
      throwInvalidArgument(text);
      FAIL() << "nothing thrown";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), text);
    }
  }
}

TEST(Errors, OwnOutOfRangeHasEmptyText) {
  try {
    throwOutOfRange();
    FAIL() << "nothing thrown";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "");
  }
}

TEST(Errors, PlatformFailureCarriesTheStatus) {
  EXPECT_NO_THROW(throwIfFailed(S_FALSE));
  try {
    throwIfFailed(DISP_E_TYPEMISMATCH);
    FAIL() << "nothing thrown";
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), DISP_E_TYPEMISMATCH);
  }
}

// A BSTR the platform refuses to allocate surfaces as E_OUTOFMEMORY, not as
// an invalid-argument error.
TEST(Errors, FailedBstrAllocationIsOutOfMemory) {
  try {
    BstrHolder huge(nullptr, 0x7FFFFFFFu);
    FAIL() << "allocation of 2^31 units succeeded";
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), E_OUTOFMEMORY);
  }
}

}  // namespace
}  // namespace tessel
