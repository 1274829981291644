// WMI's status codes as the CIM status codes of a CIM-XML ERROR: each
// WBEM_E_* the object manager or a provider answers becomes the matching
// CIM_ERR_*, and the description names the WMI status it came from.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tessel::cimhost {

// The CIM status codes (CIM_ERR_*) this server answers with.
enum CimStatus : int {
  kCimErrFailed = 1,
  kCimErrAccessDenied = 2,
  kCimErrInvalidNamespace = 3,
  kCimErrInvalidParameter = 4,
  kCimErrInvalidClass = 5,
  kCimErrNotFound = 6,
  kCimErrNotSupported = 7,
  kCimErrClassHasChildren = 8,
  kCimErrClassHasInstances = 9,
  kCimErrInvalidSuperclass = 10,
  kCimErrAlreadyExists = 11,
  kCimErrNoSuchProperty = 12,
  kCimErrTypeMismatch = 13,
  kCimErrQueryLanguageNotSupported = 14,
  kCimErrInvalidQuery = 15,
  kCimErrMethodNotAvailable = 16,
  kCimErrMethodNotFound = 17,
};

struct MappedStatus {
  int code;                 // CIM_ERR_*
  std::string description;  // e.g. "WBEM_E_NOT_FOUND (0x80041002)"
};

// The CIM status for the failed WMI status `hr`; an unknown failure is
// CIM_ERR_FAILED, described by its number.
MappedStatus mapStatus(HRESULT hr);

// The name of a CIM status code ("CIM_ERR_NOT_FOUND").
const char* cimStatusName(int code);

}  // namespace tessel::cimhost
