#include <gtest/gtest.h>

#include "common/bstr_holder.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"

namespace tessel {
namespace {

TEST(UniqueBstr, PutFreesTheOldValueAndReleaseHandsOn) {
  UniqueBstr text(SysAllocString(WIDE("one")));
  *text.put() = SysAllocString(WIDE("two"));
  EXPECT_EQ(WideString(text.get()), WIDE("two"));
  BSTR handed = text.release();
  EXPECT_FALSE(text);
  SysFreeString(handed);
  UniqueBstr moved(SysAllocString(WIDE("three")));
  UniqueBstr target = std::move(moved);
  EXPECT_FALSE(moved);
  EXPECT_EQ(SysStringLen(target.get()), 5u);
}

TEST(VariantHolder, ReceiveClearsAndReleaseEmpties) {
  VariantHolder value;
  VARIANT* out = value.receive();
  out->vt = VT_BSTR;
  out->bstrVal = SysAllocString(WIDE("x"));
  VARIANT* again = value.receive();  // frees the BSTR: ASan sees a leak otherwise
  EXPECT_EQ(again->vt, VT_EMPTY);
  again->vt = VT_I4;
  again->lVal = 5;
  VARIANT handed = value.release();
  EXPECT_EQ(handed.lVal, 5);
  EXPECT_EQ(value.type(), VT_EMPTY);
}

TEST(BstrHolder, CopiesShareOneStringWithEmbeddedNuls) {
  BstrHolder first(WIDE("a\0b"), 3);
  BstrHolder second = first;
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(second.length(), 3u);
  EXPECT_EQ(BstrHolder().get(), nullptr);
  EXPECT_EQ(BstrHolder().length(), 0u);
  BstrList names{BstrHolder(WideString(WIDE("Name"))), first};
  EXPECT_EQ(WideString(names[0].get()), WIDE("Name"));
}

}  // namespace
}  // namespace tessel
