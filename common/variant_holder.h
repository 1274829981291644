// A holder that contains one VARIANT and clears it when it goes.
//
//   VariantHolder value;
//   object->Get(name, 0, value.receive(), nullptr, nullptr);
//   VariantChangeType(converted.receive(), value.in(), 0, VT_I4);
//
// receive() is for out-parameters; in() lends the value to a function that
// only reads it but whose prototype takes a non-const VARIANT*.
#pragma once

#include <utility>

#include "common/errors.h"
#include "platform/platform.h"

namespace tessel {

class VariantHolder {
 public:
  VariantHolder() noexcept { VariantInit(&value_); }
  // A copy of `source`; raises a platform-failure error with VariantCopy's
  // status when the platform cannot copy it.
  explicit VariantHolder(const VARIANT& source) : VariantHolder() {
    throwIfFailed(VariantCopy(&value_, inputOf(source)));
  }
  VariantHolder(VariantHolder&& other) noexcept : value_(other.release()) {}
  VariantHolder& operator=(VariantHolder&& other) noexcept {
    if (this != &other) {
      VariantClear(&value_);
      value_ = other.release();
    }
    return *this;
  }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
  ~VariantHolder() { VariantClear(&value_); }

  const VARIANT& get() const noexcept { return value_; }
  VARTYPE type() const noexcept { return value_.vt; }

  // For out-parameters: clears the current value first.
  VARIANT* receive() {
    clear();
    return &value_;
  }

  // The value for a function that reads it through a non-const pointer.
  VARIANT* in() const noexcept { return inputOf(value_); }

  // Clears the value; a failure of the platform's clear is raised as a
  // platform-failure error.
  void clear() { throwIfFailed(VariantClear(&value_)); }

  // Hands the value on; the holder is empty afterwards.
  VARIANT release() noexcept {
    VARIANT out = value_;
    VariantInit(&value_);
    return out;
  }

  // `value` for a function that reads it through a non-const pointer
  // (VariantCopy's source, IWbemClassObject::Put's value): the platform's
  // prototypes lack the const, the functions do not write.
  static VARIANT* inputOf(const VARIANT& value) noexcept { return const_cast<VARIANT*>(&value); }

 private:
  VARIANT value_;
};

}  // namespace tessel
