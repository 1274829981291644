#include "common/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/bstr_holder.h"

namespace tessel {
namespace {

// The texts callers see, written out literally: every other test compares
// with the named constants, so a typo in a constant would pass there.
TEST(Errors, InvalidArgumentCarriesExactlyItsText) {
  struct Row {
    const char* constant;
    const char* literal;
  };
  const Row rows[] = {
      {message::kInvalidNamespacePath, "invalid namespace path value."},
      {message::kInvalidModelClass, "invalid model class value."},
      {message::kPropertyNotFound, "property not found."},
      {message::kIllegalPropertyName, "illegal property name."},
      {message::kFailedToGetClassName, "failed to get class name."},
      {message::kCouldNotGetKeyValue, "could not get key value."},
      {message::kNoClassObject, ""},
      {message::kTimeTooSmall, "t is too small."},
      {message::kIncorrectDateTimeLength, "incorrect CIM datetime length."},
      {message::kIncorrectDateTimeFormat, "incorrect CIM datetime format."},
      {message::kLoadLibraryFailed, "::LoadLibrary() failed."},
      {message::kLoadStringFailed, "::LoadString() failed."},
  };
  for (const Row& row : rows) {
    try {
      throwInvalidArgument(row.constant);
      FAIL() << "nothing thrown";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), row.literal);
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
