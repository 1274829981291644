// A holder that contains one VARIANT and clears it when it goes.
#pragma once

#include "common/errors.h"
#include "platform/platform.h"

namespace tessel {

class VariantHolder {
 public:
  VariantHolder() noexcept { VariantInit(&value_); }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
  ~VariantHolder() { VariantClear(&value_); }

  const VARIANT& get() const noexcept { return value_; }
  VARIANT* address() noexcept { return &value_; }
  VARTYPE type() const noexcept { return value_.vt; }

  // For out-parameters: clears the current value first.
  VARIANT* receive() {
    clear();
    return &value_;
  }

  // Clears the value; a failure of the platform's clear is raised as a
  // platform-failure error.
  void clear() { throwIfFailed(VariantClear(&value_)); }

  // Hands the value on; the holder is empty afterwards.
  VARIANT release() noexcept {
    VARIANT out = value_;
    VariantInit(&value_);
    return out;
  }

 private:
  VARIANT value_;
};

}  // namespace tessel
