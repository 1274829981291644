#include "common/entry_guard.h"

#include <new>
#include <stdexcept>

namespace tessel {

HRESULT currentExceptionStatus(const StatusMap& map) noexcept {
  try {
    throw;
  } catch (const _com_error& error) {
    // A platform failure keeps its status, except that the platform's
    // allocation failure is the entry point's out-of-memory; one that
    // carries a success code (which no library raises) must still answer
    // with a failure.
    if (error.Error() == E_OUTOFMEMORY) return map.outOfMemory;
    return FAILED(error.Error()) ? error.Error() : map.other;
  } catch (const std::bad_alloc&) {
    return map.outOfMemory;
  } catch (const std::invalid_argument&) {
    return map.invalidArgument;
  } catch (const std::out_of_range&) {
    return map.outOfRange;
  } catch (...) {
    return map.other;
  }
}

}  // namespace tessel
