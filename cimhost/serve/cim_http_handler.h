// The CIM-XML side of the endpoint: what one HTTP request to /cimom gets.
// The client is authenticated first (401 without or with bad credentials);
// then the CIM headers are checked (CIMOperation: MethodCall, CIMMethod and
// CIMObject matching the request), the body decoded and the operation
// carried out.  A request the protocol refuses gets its HTTP status and a
// CIMError header; an operation that fails answers 200 with an ERROR.
#pragma once

#include "cimhost/serve/authenticator.h"
#include "cimhost/serve/cim_operations.h"
#include "cimhost/serve/http_endpoint.h"

namespace tessel::cimhost {

class CimHttpHandler {
 public:
  CimHttpHandler(Authenticator& authenticator, const CimOperations& operations);

  HttpResponse operator()(const HttpRequest& request) const;

 private:
  Authenticator& authenticator_;
  const CimOperations& operations_;
};

}  // namespace tessel::cimhost
