// The table from WMI status to CIM status.
#include "cimhost/serve/status_mapping.h"

#include <cstdint>
#include <cstdio>

#include "cim/status.h"

namespace tessel::cimhost {

namespace {

// One row of the table: the WMI status to match, its name for the description, and the CIM_ERR_*
// code it becomes.
struct Entry {
  HRESULT status;
  const char* name;
  int code;
};

// #name turns the WBEM_E_* identifier into the text that mapStatus puts in the description, so the
// name and the status of a row cannot disagree.
#define TESSEL_STATUS(name, code) \
  { cim::status(name), #name, code }

// Several WMI statuses share one CIM code (provider, memory and disk failures all become
// CIM_ERR_FAILED), so the table maps only one way; a status not listed falls through to
// CIM_ERR_FAILED in mapStatus.
const Entry kTable[] = {
    TESSEL_STATUS(WBEM_E_FAILED, kCimErrFailed),
    TESSEL_STATUS(WBEM_E_NOT_FOUND, kCimErrNotFound),
    TESSEL_STATUS(WBEM_E_ACCESS_DENIED, kCimErrAccessDenied),
    TESSEL_STATUS(WBEM_E_PROVIDER_FAILURE, kCimErrFailed),
    TESSEL_STATUS(WBEM_E_TYPE_MISMATCH, kCimErrTypeMismatch),
    TESSEL_STATUS(WBEM_E_OUT_OF_MEMORY, kCimErrFailed),
    TESSEL_STATUS(WBEM_E_INVALID_PARAMETER, kCimErrInvalidParameter),
    TESSEL_STATUS(WBEM_E_NOT_AVAILABLE, kCimErrFailed),
    TESSEL_STATUS(WBEM_E_NOT_SUPPORTED, kCimErrNotSupported),
    TESSEL_STATUS(WBEM_E_INVALID_SUPERCLASS, kCimErrInvalidSuperclass),
    TESSEL_STATUS(WBEM_E_INVALID_NAMESPACE, kCimErrInvalidNamespace),
    TESSEL_STATUS(WBEM_E_INVALID_OBJECT, kCimErrInvalidParameter),
    TESSEL_STATUS(WBEM_E_INVALID_CLASS, kCimErrInvalidClass),
    TESSEL_STATUS(WBEM_E_PROVIDER_NOT_FOUND, kCimErrFailed),
    TESSEL_STATUS(WBEM_E_PROVIDER_LOAD_FAILURE, kCimErrFailed),
    TESSEL_STATUS(WBEM_E_INVALID_OPERATION, kCimErrNotSupported),
    TESSEL_STATUS(WBEM_E_INVALID_QUERY, kCimErrInvalidQuery),
    TESSEL_STATUS(WBEM_E_INVALID_QUERY_TYPE, kCimErrQueryLanguageNotSupported),
    TESSEL_STATUS(WBEM_E_ALREADY_EXISTS, kCimErrAlreadyExists),
    TESSEL_STATUS(WBEM_E_ILLEGAL_OPERATION, kCimErrNotSupported),
    TESSEL_STATUS(WBEM_E_READ_ONLY, kCimErrInvalidParameter),
    TESSEL_STATUS(WBEM_E_PROVIDER_NOT_CAPABLE, kCimErrNotSupported),
    TESSEL_STATUS(WBEM_E_CLASS_HAS_CHILDREN, kCimErrClassHasChildren),
    TESSEL_STATUS(WBEM_E_CLASS_HAS_INSTANCES, kCimErrClassHasInstances),
    TESSEL_STATUS(WBEM_E_QUERY_NOT_IMPLEMENTED, kCimErrNotSupported),
    TESSEL_STATUS(WBEM_E_ILLEGAL_NULL, kCimErrInvalidParameter),
    TESSEL_STATUS(WBEM_E_VALUE_OUT_OF_RANGE, kCimErrInvalidParameter),
    TESSEL_STATUS(WBEM_E_INVALID_METHOD, kCimErrMethodNotFound),
    TESSEL_STATUS(WBEM_E_INVALID_METHOD_PARAMETERS, kCimErrInvalidParameter),
    TESSEL_STATUS(WBEM_E_SYSTEM_PROPERTY, kCimErrInvalidParameter),
    TESSEL_STATUS(WBEM_E_INVALID_PROPERTY, kCimErrNoSuchProperty),
    TESSEL_STATUS(WBEM_E_INVALID_OBJECT_PATH, kCimErrInvalidParameter),
    TESSEL_STATUS(WBEM_E_OUT_OF_DISK_SPACE, kCimErrFailed),
    TESSEL_STATUS(WBEM_E_SHUTTING_DOWN, kCimErrFailed),
    TESSEL_STATUS(WBEM_E_METHOD_NOT_IMPLEMENTED, kCimErrMethodNotAvailable),
    TESSEL_STATUS(WBEM_E_METHOD_DISABLED, kCimErrMethodNotAvailable),
};

#undef TESSEL_STATUS

}  // namespace

MappedStatus mapStatus(HRESULT hr) {
  // Casting to uint32 first keeps a failure HRESULT, negative as a signed value, from
  // sign-extending into a wider unsigned long, so it prints as eight hex digits such as
  // 0x80041002; 16 bytes hold those 10 characters and the terminator.
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX",
                static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
  // A linear search that returns the first match: WBEM_E_NOT_FOUND gives code 6 with
  // "WBEM_E_NOT_FOUND (0x80041002)".
  for (const Entry& entry : kTable) {
    if (entry.status == hr) return {entry.code, std::string(entry.name) + " (" + number + ")"};
  }
  return {kCimErrFailed, std::string("status ") + number};
}

// kNames lists the codes in the order of CimStatus, 1 through 17, so code 6 reads kNames[5],
// "CIM_ERR_NOT_FOUND"; any code outside that range, 0 and negatives included, is named
// CIM_ERR_FAILED and is never used as an index.
const char* cimStatusName(int code) {
  static const char* const kNames[] = {
      "CIM_ERR_FAILED",
      "CIM_ERR_ACCESS_DENIED",
      "CIM_ERR_INVALID_NAMESPACE",
      "CIM_ERR_INVALID_PARAMETER",
      "CIM_ERR_INVALID_CLASS",
      "CIM_ERR_NOT_FOUND",
      "CIM_ERR_NOT_SUPPORTED",
      "CIM_ERR_CLASS_HAS_CHILDREN",
      "CIM_ERR_CLASS_HAS_INSTANCES",
      "CIM_ERR_INVALID_SUPERCLASS",
      "CIM_ERR_ALREADY_EXISTS",
      "CIM_ERR_NO_SUCH_PROPERTY",
      "CIM_ERR_TYPE_MISMATCH",
      "CIM_ERR_QUERY_LANGUAGE_NOT_SUPPORTED",
      "CIM_ERR_INVALID_QUERY",
      "CIM_ERR_METHOD_NOT_AVAILABLE",
      "CIM_ERR_METHOD_NOT_FOUND",
  };
  if (code < 1 || code > 17) return "CIM_ERR_FAILED";
  return kNames[code - 1];
}

}  // namespace tessel::cimhost
