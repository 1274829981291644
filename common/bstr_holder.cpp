#include "common/bstr_holder.h"

#include "common/errors.h"

namespace tessel {

namespace {
// Takes ownership of a freshly allocated BSTR, raising E_OUTOFMEMORY when the
// allocation had failed.
BSTR checkedAllocation(BSTR value) {
  if (value == nullptr) throwPlatformFailure(E_OUTOFMEMORY);
  return value;
}
}  // namespace

BstrHolder::BstrHolder(const WCHAR* text)
    : BstrHolder(text,
                 text == nullptr ? 0u : static_cast<UINT>(std::char_traits<WCHAR>::length(text))) {}

BstrHolder::BstrHolder(const WCHAR* text, UINT length)
    : owner_(checkedAllocation(SysAllocStringLen(text, length)), Free{}) {}

BstrHolder::BstrHolder(const WideString& text)
    : BstrHolder(text.data(), static_cast<UINT>(text.size())) {}

}  // namespace tessel
