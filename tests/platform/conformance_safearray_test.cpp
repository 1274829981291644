// Conformance of SAFEARRAY: creation and its descriptor, bounds and the
// element layout, element copies for BSTR, VARIANT and interface arrays,
// locking, deep copies, and the status codes of the failure paths.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"

namespace {

constexpr LONG kPoison = static_cast<LONG>(0xdeadbeef);

// An IUnknown that counts its references and is never freed by them.
struct CountedUnknown : IUnknown {
  // Starts at 1 for the test's own reference. Tests compare it after each array operation.
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!IsEqualIID(riid, IID_IUnknown)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  // Only counts down and never deletes, so an object on the stack outlives any count.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
};

// Uses the stored length, so embedded NULs are kept: "a\0b" gives three characters.
WideString contentOf(BSTR text) {
  return WideString(text, SysStringLen(text));
}

TEST(ConformanceSafeArray, CreateDescribesTheElementType) {
  const struct {
    VARTYPE vt;
    USHORT features;  // 0: creation is refused
    // The expected cbElements. The 8 for BSTR and interface elements matches a build with 8-byte
    // pointers.
    ULONG elementSize;
  } cases[] = {
      {VT_BSTR, FADF_HAVEVARTYPE | FADF_BSTR, 8},
      {VT_VARIANT, FADF_HAVEVARTYPE | FADF_VARIANT, 24},
      {VT_UNKNOWN, FADF_UNKNOWN | FADF_HAVEIID, 8},  // an interface ID instead of a type
      {VT_DISPATCH, FADF_DISPATCH | FADF_HAVEIID, 8},
      {VT_I4, FADF_HAVEVARTYPE, 4},
      {VT_UI1, FADF_HAVEVARTYPE, 1},
      {VT_I2, FADF_HAVEVARTYPE, 2},
      {VT_BOOL, FADF_HAVEVARTYPE, 2},
      {VT_R8, FADF_HAVEVARTYPE, 8},
      {VT_EMPTY, 0, 0},
      {VT_NULL, 0, 0},
      {15, 0, 0},
      {VT_BYREF | VT_I4, 0, 0},
      {VT_ARRAY | VT_I4, 0, 0},
  };
  for (const auto& c : cases) {
    SAFEARRAYBOUND bound = {3, 1};
    // Both creators get 3 elements from lower bound 1, and each result must carry the same
    // descriptor.
    SAFEARRAY* array = SafeArrayCreate(c.vt, 1, &bound);
    SAFEARRAY* vector = SafeArrayCreateVector(c.vt, 1, 3);
    if (c.features == 0) {
      EXPECT_EQ(array, nullptr) << c.vt;
      EXPECT_EQ(vector, nullptr) << c.vt;
      continue;
    }
    for (SAFEARRAY* created : {array, vector}) {
      ASSERT_NE(created, nullptr) << c.vt;
      // Only the low 12 bits of fFeatures are compared with the table.
      EXPECT_EQ(created->fFeatures & 0x0FFF, c.features) << c.vt;
      EXPECT_EQ(created->cbElements, c.elementSize) << c.vt;
      EXPECT_EQ(SafeArrayGetElemsize(created), c.elementSize) << c.vt;
      EXPECT_EQ(SafeArrayGetDim(created), 1u);
      EXPECT_EQ(created->cLocks, 0u);
      EXPECT_NE(created->pvData, nullptr);
      // Preset so the check shows SafeArrayGetVartype wrote the type.
      VARTYPE vt = 0xFFFF;
      EXPECT_EQ(SafeArrayGetVartype(created, &vt), S_OK);
      EXPECT_EQ(vt, c.vt);
      EXPECT_EQ(SafeArrayDestroy(created), S_OK);
    }
  }
}

TEST(ConformanceSafeArray, CreateRefusesMissingDimensions) {
  SAFEARRAYBOUND bound = {1, 0};
  EXPECT_EQ(SafeArrayCreate(VT_BSTR, 0, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_BSTR, 1, nullptr), nullptr);
}

// Two dimensions: the first has 2 elements from 10, the second 3 from -1.
TEST(ConformanceSafeArray, BoundsAndElementLayout) {
  // Each bound is {cElements, lLbound}.
  SAFEARRAYBOUND bounds[2] = {{2, 10}, {3, -1}};
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(array, nullptr);
  // The descriptor stores the last dimension first.
  EXPECT_EQ(array->rgsabound[0].cElements, 3u);
  EXPECT_EQ(array->rgsabound[0].lLbound, -1);
  EXPECT_EQ(array->rgsabound[1].cElements, 2u);
  EXPECT_EQ(array->rgsabound[1].lLbound, 10);

  const struct {
    UINT dim;
    HRESULT hr;
    LONG lower;
    LONG upper;
  } cases[] = {
      {1, S_OK, 10, 11},
      {2, S_OK, -1, 1},
      {0, DISP_E_BADINDEX, kPoison, kPoison},
      {3, DISP_E_BADINDEX, kPoison, kPoison},
  };
  for (const auto& c : cases) {
    LONG lower = kPoison;
    LONG upper = kPoison;
    EXPECT_EQ(SafeArrayGetLBound(array, c.dim, &lower), c.hr) << c.dim;
    EXPECT_EQ(SafeArrayGetUBound(array, c.dim, &upper), c.hr) << c.dim;
    EXPECT_EQ(lower, c.lower) << c.dim;
    EXPECT_EQ(upper, c.upper) << c.dim;
  }

  // The first index varies fastest.
  LONG at[2] = {11, 1};
  LONG value = 123;
  ASSERT_EQ(SafeArrayPutElement(array, at, &value), S_OK);
  // Offset = (11 - 10) + (1 - (-1)) * 2 = 1 + 2 * 2 = 5, where 2 is the element count of the first
  // dimension.
  EXPECT_EQ(static_cast<LONG*>(array->pvData)[1 + 2 * 2], 123);
  LONG read = 0;
  ASSERT_EQ(SafeArrayGetElement(array, at, &read), S_OK);
  EXPECT_EQ(read, 123);

  // Each index leaves one range by one step: 12 > 11, 9 < 10, 2 > 1, -2 < -1.
  const LONG outside[][2] = {{12, 1}, {9, 1}, {10, 2}, {10, -2}};
  for (const auto& index : outside) {
    // Get and Put take a non-const index pointer, so each row is copied.
    LONG copy[2] = {index[0], index[1]};
    LONG out = kPoison;
    EXPECT_EQ(SafeArrayGetElement(array, copy, &out), DISP_E_BADINDEX);
    // A rejected read leaves the output untouched.
    EXPECT_EQ(out, kPoison);
    EXPECT_EQ(SafeArrayPutElement(array, copy, &value), DISP_E_BADINDEX);
  }
  EXPECT_EQ(SafeArrayGetElement(array, nullptr, &read), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(array, at, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(ConformanceSafeArray, EmptyVectorHasUpperBoundBelowLowerBound) {
  // Zero elements from 0: upper = lower + count - 1 = -1. Copying such an array still succeeds
  // with a non-null copy.
  SAFEARRAY* vector = SafeArrayCreateVector(VT_BSTR, 0, 0);
  ASSERT_NE(vector, nullptr);
  LONG upper = kPoison;
  EXPECT_EQ(SafeArrayGetUBound(vector, 1, &upper), S_OK);
  EXPECT_EQ(upper, -1);
  SAFEARRAY* copy = nullptr;
  EXPECT_EQ(SafeArrayCopy(vector, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(vector), S_OK);

  // Upper bound = -5 + 4 - 1 = -2.
  SAFEARRAY* shifted = SafeArrayCreateVector(VT_UI1, -5, 4);
  LONG lower = kPoison;
  EXPECT_EQ(SafeArrayGetLBound(shifted, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(shifted, 1, &upper), S_OK);
  EXPECT_EQ(lower, -5);
  EXPECT_EQ(upper, -2);
  EXPECT_EQ(SafeArrayDestroy(shifted), S_OK);
}

TEST(ConformanceSafeArray, BstrElementsAreCopiedInAndOut) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 3);
  ASSERT_NE(array, nullptr);
  BSTR input = SysAllocStringLen(WIDE("a\0b"), 3);
  LONG first = 0;
  ASSERT_EQ(SafeArrayPutElement(array, &first, input), S_OK);
  // pvData holds BSTR pointers. The stored one differs from input, so input can be freed right
  // after.
  BSTR stored = static_cast<BSTR*>(array->pvData)[0];
  EXPECT_NE(stored, input) << "the array keeps its own copy";
  SysFreeString(input);

  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(array, &first, &out), S_OK);
  EXPECT_NE(out, stored) << "the caller receives its own copy";
  EXPECT_EQ(contentOf(out), WideString(WIDE("a\0b"), 3));
  SysFreeString(out);

  // A never-written element reads as a null BSTR.
  LONG second = 1;
  // A non-null preset, so the null result shows the call wrote it.
  out = reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(1));
  ASSERT_EQ(SafeArrayGetElement(array, &second, &out), S_OK);
  EXPECT_EQ(out, nullptr);

  // Replacing an element frees the old one (checked by the sanitizers).
  BSTR replacement = SysAllocString(WIDE("x"));
  ASSERT_EQ(SafeArrayPutElement(array, &first, replacement), S_OK);
  SysFreeString(replacement);
  // Putting a null BSTR is accepted, and the element then reads as length 0.
  ASSERT_EQ(SafeArrayPutElement(array, &second, nullptr), S_OK);
  EXPECT_EQ(SysStringLen(static_cast<BSTR*>(array->pvData)[1]), 0u);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  // A deep copy: its element has its own pointer with the same text, no locks and the same element
  // type.
  EXPECT_NE(static_cast<BSTR*>(copy->pvData)[0], static_cast<BSTR*>(array->pvData)[0]);
  EXPECT_EQ(contentOf(static_cast<BSTR*>(copy->pvData)[0]), WideString(WIDE("x")));
  EXPECT_EQ(copy->cLocks, 0u);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(ConformanceSafeArray, InterfaceElementsAreReferenceCounted) {
  CountedUnknown object;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  LONG first = 0;
  // Put adds a reference (1 to 2) and Get another (3); Release brings it back to 2. The copy
  // references the element again (3), and destroying each array drops one (2, then 1).
  ASSERT_EQ(SafeArrayPutElement(array, &first, static_cast<IUnknown*>(&object)), S_OK);
  EXPECT_EQ(object.refs, 2);
  IUnknown* out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(array, &first, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(&object));
  EXPECT_EQ(object.refs, 3);
  out->Release();
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
  EXPECT_EQ(object.refs, 3);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(object.refs, 2);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  EXPECT_EQ(object.refs, 1);
}

TEST(ConformanceSafeArray, VariantElementsAreDeepCopies) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT in;
  VariantInit(&in);
  in.vt = VT_BSTR;
  in.bstrVal = SysAllocString(WIDE("hi"));
  LONG first = 0;
  ASSERT_EQ(SafeArrayPutElement(array, &first, &in), S_OK);
  // The array holds its own BSTR, so clearing in afterwards does not affect it.
  EXPECT_NE(static_cast<VARIANT*>(array->pvData)[0].bstrVal, in.bstrVal);
  VariantClear(&in);

  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(SafeArrayGetElement(array, &first, &out), S_OK);
  ASSERT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(contentOf(out.bstrVal), WideString(WIDE("hi")));
  VariantClear(&out);

  VARIANT bad;
  VariantInit(&bad);
  // The same type code the creation table expects to be refused. Putting a VARIANT of that type
  // fails.
  bad.vt = 15;
  LONG second = 1;
  EXPECT_EQ(SafeArrayPutElement(array, &second, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(ConformanceSafeArray, LocksGuardDestruction) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 4);
  ASSERT_EQ(SafeArrayLock(array), S_OK);
  EXPECT_EQ(array->cLocks, 1u);
  // Destroy is refused while a lock is held, and the array stays usable.
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  LONG index = 2;
  LONG value = 7;
  EXPECT_EQ(SafeArrayPutElement(array, &index, &value), S_OK) << "elements stay writable";

  void* data = nullptr;
  // Access adds a lock of its own and returns pvData itself.
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  EXPECT_EQ(data, array->pvData);
  EXPECT_EQ(array->cLocks, 2u);
  EXPECT_EQ(static_cast<LONG*>(data)[2], 7);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  EXPECT_EQ(SafeArrayUnlock(array), S_OK);
  // Unlock and unaccess both fail once the count is already 0.
  EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(ConformanceSafeArray, NullArrays) {
  // Destroy and Copy accept a null array with S_OK, and Copy hands back null. The other calls
  // return E_INVALIDARG, and GetDim returns 0.
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayUnlock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  LONG bound = kPoison;
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(bound, kPoison);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
  SAFEARRAY* copy = nullptr;
  EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
  EXPECT_EQ(copy, nullptr);
}

}  // namespace
