/*
 * Tests three ownership wrappers. UniqueBstr owns one BSTR: put frees the old string, release
 * hands it to the caller, and a move empties the source. VariantHolder owns a VARIANT: receive
 * clears it before lending it out, moves take the BSTR along, and building from a VARIANT makes a
 * deep copy that can throw. BstrHolder copies share one string.
 */
#include <gtest/gtest.h>

#include <utility>

#include "common/bstr_holder.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"

namespace tessel {
namespace {

TEST(UniqueBstr, PutFreesTheOldValueAndReleaseHandsOn) {
  UniqueBstr text(SysAllocString(WIDE("one")));
  *text.put() = SysAllocString(WIDE("two"));
  // put freed "one" before receiving "two".
  EXPECT_EQ(WideString(text.get()), WIDE("two"));
  // After release the caller owns the string and must free it; the holder is left empty.
  BSTR handed = text.release();
  EXPECT_FALSE(text);
  SysFreeString(handed);
  UniqueBstr moved(SysAllocString(WIDE("three")));
  UniqueBstr target = std::move(moved);
  EXPECT_FALSE(moved);
  // The BSTR length of "three" is 5.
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
  // release gives the VARIANT to the caller and leaves the holder VT_EMPTY, so nothing is freed
  // twice.
  VARIANT handed = value.release();
  EXPECT_EQ(handed.lVal, 5);
  EXPECT_EQ(value.type(), VT_EMPTY);
}

TEST(VariantHolder, MovesCopiesAndLendsItsValue) {
  VariantHolder text;
  VARIANT* out = text.receive();
  out->vt = VT_BSTR;
  out->bstrVal = SysAllocString(WIDE("7"));
  const BSTR original = text.get().bstrVal;

  // A move keeps the same BSTR pointer and empties the source.
  VariantHolder moved(std::move(text));
  EXPECT_EQ(text.type(), VT_EMPTY);
  EXPECT_EQ(moved.get().bstrVal, original);  // the string itself moved
  VariantHolder assigned;
  assigned.receive()->vt = VT_I4;
  assigned = std::move(moved);  // the old value is cleared, the BSTR moves on
  EXPECT_EQ(assigned.get().bstrVal, original);
  EXPECT_EQ(moved.type(), VT_EMPTY);

  // Building from a VARIANT copies the string into a new BSTR.
  const VariantHolder copy(assigned.get());  // a deep copy of the string
  EXPECT_NE(copy.get().bstrVal, original);
  EXPECT_EQ(WideString(copy.get().bstrVal), WIDE("7"));
  VARIANT bad;
  VariantInit(&bad);
  bad.vt =
      static_cast<VARTYPE>(VT_VECTOR | VT_I4);  // no VARIANT may carry a vector: the copy raises
  HRESULT raised = S_OK;
  try {
    VariantHolder refused(bad);
  } catch (const _com_error& error) {
    raised = error.Error();
  }
  // The copy fails, and the VARIANT status arrives as a thrown _com_error.
  EXPECT_EQ(raised, DISP_E_BADVARTYPE);

  VariantHolder number;
  // receive supplies the out-parameter and in() the input, so "7" becomes the integer 7.
  ASSERT_EQ(VariantChangeType(number.receive(), copy.in(), 0, VT_I4), S_OK);
  EXPECT_EQ(number.get().lVal, 7);
  EXPECT_EQ(copy.type(), VT_BSTR);  // the source is only read
}

TEST(BstrHolder, CopiesShareOneStringWithEmbeddedNuls) {
  // The length is given, so the embedded NUL stays part of the 3-character string.
  BstrHolder first(WIDE("a\0b"), 3);
  BstrHolder second = first;
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(second.length(), 3u);
  // A default holder holds null and reports length 0.
  EXPECT_EQ(BstrHolder().get(), nullptr);
  EXPECT_EQ(BstrHolder().length(), 0u);
  BstrList names{BstrHolder(WideString(WIDE("Name"))), first};
  EXPECT_EQ(WideString(names[0].get()), WIDE("Name"));
}

}  // namespace
}  // namespace tessel
