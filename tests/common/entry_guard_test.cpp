/*
 * Checks that guarded runs a body returning HRESULT and turns each kind of thrown error into the
 * status a StatusMap assigns: the default map, kComStatusMap, or a map built by the caller. It
 * also checks that absorbed tells whether a void callable finished without throwing. A body that
 * returns normally keeps its own status.
 */
#include "common/entry_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "common/errors.h"

namespace tessel {
namespace {

// One kind of failure: raise throws it, and wmi and com are the statuses expected from the two
// maps.
struct Row {
  const char* what;
  std::function<void()> raise;
  HRESULT wmi;  // with the default map
  HRESULT com;  // with kComStatusMap
};

// The rows show that a _com_error holding a success code maps like an unknown exception, and that
// a platform E_OUTOFMEMORY maps like std::bad_alloc.
TEST(EntryGuard, EachKindOfErrorAnswersWithItsStatus) {
  const Row rows[] = {
      {"platform failure", [] { throwPlatformFailure(DISP_E_TYPEMISMATCH); },
       static_cast<HRESULT>(0x80020005), static_cast<HRESULT>(0x80020005)},
      {"platform failure with a success code", [] { throw _com_error(S_FALSE); },
       static_cast<HRESULT>(0x80041001), static_cast<HRESULT>(0x80004005)},
      {"allocation", [] { throw std::bad_alloc(); }, static_cast<HRESULT>(0x80041006),
       static_cast<HRESULT>(0x8007000E)},
      {"platform allocation", [] { throwPlatformFailure(E_OUTOFMEMORY); },
       static_cast<HRESULT>(0x80041006), static_cast<HRESULT>(0x8007000E)},
      {"invalid argument", [] { throwInvalidArgument(message::kPropertyNotFound); },
       static_cast<HRESULT>(0x80041008), static_cast<HRESULT>(0x80070057)},
      {"out of range", [] { throwOutOfRange(); }, static_cast<HRESULT>(0x80041008),
       static_cast<HRESULT>(0x80070057)},
      {"anything else", [] { throw 42; }, static_cast<HRESULT>(0x80041001),
       static_cast<HRESULT>(0x80004005)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(guarded([&]() -> HRESULT {
                row.raise();
                return S_OK;
              }),
              row.wmi);
    EXPECT_EQ(guarded(
                  [&]() -> HRESULT {
                    row.raise();
                    return S_OK;
                  },
                  kComStatusMap),
              row.com);
    // Every row throws, so absorbed must report false for each one.
    EXPECT_FALSE(absorbed(row.raise));
  }
}

TEST(EntryGuard, WhatTheBodyAnswersPassesThrough) {
  EXPECT_EQ(guarded([] { return S_FALSE; }), S_FALSE);
  // A failure status that the body returns is not remapped; only thrown errors go through the map.
  EXPECT_EQ(guarded([] { return static_cast<HRESULT>(0x80041002); }),
            static_cast<HRESULT>(0x80041002));
  // A caller's own four-entry map; the expected result shows that invalid argument takes its
  // second entry.
  const StatusMap own{E_OUTOFMEMORY, static_cast<HRESULT>(0x80041010), E_INVALIDARG, E_UNEXPECTED};
  EXPECT_EQ(guarded([]() -> HRESULT { throwInvalidArgument(message::kInvalidModelClass); }, own),
            static_cast<HRESULT>(0x80041010));
  // A callable that returns without throwing counts as absorbed.
  EXPECT_TRUE(absorbed([] {}));
}

}  // namespace
}  // namespace tessel
