// How a request ends: one SetStatus with the handler's status, or, when the
// handler throws, the failure through SetStatus once the sink was used and
// as the entry point's return while it was not.
#include "aolprov/request_sink.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "tests/aolprov/aolprov_fixture.h"

namespace tessel::aolprov::testing {
namespace {

using Results = std::vector<HRESULT>;

TEST(RequestSink, EndsEachRequestOnce) {
  const ComPtr<IWbemClassObject> none;
  const struct {
    const char* name;
    bool indicate;
    int throwKind;  // 0 none, 1 logic error, 2 allocation failure
    HRESULT handlerStatus;
    HRESULT returned;
    Results statuses;
  } rows[] = {
      {"success", true, 0, WBEM_S_NO_ERROR, WBEM_S_NO_ERROR, {WBEM_S_NO_ERROR}},
      {"handler status",
       false,
       0,
       wbem(WBEM_E_NOT_FOUND),
       WBEM_S_NO_ERROR,
       {wbem(WBEM_E_NOT_FOUND)}},
      {"throws before the sink", false, 1, 0, wbem(WBEM_E_FAILED), {}},
      {"throws after an object", true, 1, 0, WBEM_S_NO_ERROR, {wbem(WBEM_E_FAILED)}},
      {"out of memory", false, 2, 0, wbem(WBEM_E_OUT_OF_MEMORY), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<RecordingSink> recorded(new RecordingSink());
    RequestSink sink(recorded.get());
    const HRESULT returned = sink.run([&]() -> HRESULT {
      if (row.indicate) sink.indicate(none.get());
      if (row.throwKind == 1) throw std::logic_error("handler");
      if (row.throwKind == 2) throw std::bad_alloc();
      return row.handlerStatus;
    });
    EXPECT_EQ(returned, row.returned);
    EXPECT_EQ(recorded->results(), row.statuses);
  }
}

}  // namespace
}  // namespace tessel::aolprov::testing
