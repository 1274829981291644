// The kinds of error the support library raises, and the fixed message texts
// of its invalid-argument errors.  Every library failure is an exception
// thrown by value; the servers' COM entry points catch them all and answer
// with a status code.
//
//   invalid argument  std::invalid_argument  one of the texts below
//   out of range      std::out_of_range      empty text
//   platform failure  _com_error             the failing HRESULT
#pragma once

#include "platform/platform.h"

namespace tessel {

// The complete set of invalid-argument texts, exactly as callers see them
// through what().
namespace message {
inline constexpr char kInvalidNamespacePath[] = "invalid namespace path value.";
inline constexpr char kInvalidModelClass[] = "invalid model class value.";
inline constexpr char kPropertyNotFound[] = "property not found.";
inline constexpr char kIllegalPropertyName[] = "illegal property name.";
inline constexpr char kFailedToGetClassName[] = "failed to get class name.";
inline constexpr char kCouldNotGetKeyValue[] = "could not get key value.";
inline constexpr char kNoClassObject[] = "";
inline constexpr char kTimeTooSmall[] = "t is too small.";
inline constexpr char kIncorrectDateTimeLength[] = "incorrect CIM datetime length.";
inline constexpr char kIncorrectDateTimeFormat[] = "incorrect CIM datetime format.";
inline constexpr char kLoadLibraryFailed[] = "::LoadLibrary() failed.";
inline constexpr char kLoadStringFailed[] = "::LoadString() failed.";
}  // namespace message

// Throws std::invalid_argument carrying exactly `text`.
[[noreturn]] void throwInvalidArgument(const char* text);

// Throws the library's own std::out_of_range, whose text is empty.
[[noreturn]] void throwOutOfRange();

// Throws _com_error carrying `hr`.
[[noreturn]] void throwPlatformFailure(HRESULT hr);

// Throws _com_error carrying `hr` when `hr` is a failure status.
inline void throwIfFailed(HRESULT hr) {
  if (FAILED(hr)) throwPlatformFailure(hr);
}

}  // namespace tessel
