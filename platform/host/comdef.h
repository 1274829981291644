// The platform's COM error exception: carries the failing HRESULT.
#pragma once

#include "platform/host/win_types.h"

class _com_error {
 public:
  explicit _com_error(HRESULT hr) noexcept : hresult_(hr) {}
  _com_error(const _com_error&) noexcept = default;
  _com_error& operator=(const _com_error&) noexcept = default;
  virtual ~_com_error() = default;

  HRESULT Error() const noexcept { return hresult_; }
  WORD WCode() const noexcept {
    const auto code = static_cast<DWORD>(hresult_);
    // Codes from 0x80040200 through 0x8004FFFF map to their offset from 0x80040200, so 0x80040205
    // gives 5. Every other HRESULT gives 0.
    return (code >= 0x80040200u && code <= 0x8004FFFFu) ? static_cast<WORD>(code - 0x80040200u) : 0;
  }

 private:
  HRESULT hresult_;
};
