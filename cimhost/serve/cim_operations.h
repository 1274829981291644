// The CIM operations of the endpoint: one decoded request carried out on a
// session of the object manager, answered with its response document.
//
// Intrinsic methods: GetClass, EnumerateClasses, EnumerateClassNames,
// GetInstance, EnumerateInstances, EnumerateInstanceNames, CreateInstance,
// ModifyInstance, DeleteInstance, GetProperty, SetProperty and ExecQuery;
// extrinsic methods through ExecMethod.  Every other method (associations,
// qualifier declarations, class changes) answers CIM_ERR_NOT_SUPPORTED.
// A request that changes the repository runs in a session that holds the
// store's write lock and commits when the operation succeeded; one that
// only reads takes no lock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cimhost/host_session.h"
#include "cimxml/message.h"

namespace tessel::cimhost {

class CimOperations {
 public:
  // Opens a session of the object manager on the state directory for one
  // request; raises CommandError when the state cannot be opened.
  using SessionOpener = std::function<std::unique_ptr<HostSession>(HostSession::Access)>;

  explicit CimOperations(SessionOpener opener);

  // The response document of `request`; a failure is an ERROR in it.
  std::string respond(const cimxml::Request& request) const;

  // Whether the intrinsic method `name` changes the repository.
  static bool changesState(const cimxml::Request& request);

 private:
  SessionOpener opener_;
};

}  // namespace tessel::cimhost
