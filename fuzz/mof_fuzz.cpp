// Drives the MOF compiler with arbitrary text: the lexer, the parser and the
// checks of classes and instances against a repository holding the system
// classes and a small schema.  Nothing is loaded (check only), so every input
// meets the same repository.  Out-of-bounds reads and undefined behaviour are
// caught by the sanitizers; an error without a place aborts here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cim/internal/mof_compiler.h"
#include "cim/internal/system_schema.h"
#include "common/ascii.h"

namespace {

constexpr std::string_view kSchema = R"mof(
class Fuzz_Base { [key] string Name; sint32 Count = 1; };
class Fuzz_Leaf : Fuzz_Base { uint16 Small; string Tags[]; object Inner; Fuzz_Base ref Other; };
class Fuzz_Event : __ExtrinsicEvent { string Text; };
)mof";

tessel::cim::Repository& repository() {
  static tessel::cim::Repository* instance = [] {
    auto* r = new tessel::cim::Repository(tessel::widen("FUZZ"));
    tessel::cim::MofOptions system;
    system.systemClasses = true;
    if (tessel::cim::compileMof(*r, tessel::cim::systemSchemaMof(), "system", system)) std::abort();
    r->setSystemClasses(r->findNamespace(tessel::widen("root\\cimv2"))->classes());
    if (tessel::cim::compileMof(*r, kSchema, "schema")) std::abort();
    return r;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tessel::cim::MofOptions options;
  options.checkOnly = true;
  const auto error = tessel::cim::compileMof(repository(), text, "fuzz.mof", options);
  // Every refusal names a place in the text and says what is wrong.
  if (error && (error->line < 1 || error->column < 1 || error->message.empty())) std::abort();
  return 0;
}
