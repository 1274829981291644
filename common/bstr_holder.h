// A shared holder of one BSTR: copies share the string, and it is freed when
// the last copy goes.  Lists of holders carry property names.
#pragma once

#include <memory>
#include <vector>

#include "platform/platform.h"

namespace tessel {

class BstrHolder {
 public:
  // A holder of no string (a null BSTR, which the platform treats as empty).
  BstrHolder() noexcept = default;
  // Allocates a copy of `text` up to its NUL; raises a platform-failure
  // error (E_OUTOFMEMORY) when the allocation fails.
  explicit BstrHolder(const WCHAR* text);
  // Allocates a copy of `length` units of `text`, embedded NULs included.
  BstrHolder(const WCHAR* text, UINT length);
  explicit BstrHolder(const WideString& text);

  // The string, owned by the holder; null for an empty holder.
  BSTR get() const noexcept { return owner_ ? owner_.get() : nullptr; }
  UINT length() const noexcept { return SysStringLen(get()); }

 private:
  struct Free {
    void operator()(OLECHAR* value) const noexcept { SysFreeString(value); }
  };
  std::shared_ptr<OLECHAR> owner_;
};

using BstrList = std::vector<BstrHolder>;

}  // namespace tessel
