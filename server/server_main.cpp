// The servers' main routine.
#include "server/server_main.h"

#include "common/com_apartment.h"
#include "common/com_object.h"
#include "common/entry_guard.h"
#include "server/access_descriptor.h"
#include "server/command_line.h"
#include "server/serve.h"

namespace tessel::server {

namespace {

int dispatch(const ServerDefinition& server, const char* commandLine) {
  switch (parseCommandLine(commandLine)) {
    case ServerCommand::Serve: {
      ServerClassList classes{classRecordOf(server, modulePath())};
      return serve(classes);
    }
    case ServerCommand::Register:
      return registerServer(server, modulePath()) ? 0 : 1;
    case ServerCommand::Unregister:
      return unregisterServer(server, modulePath()) ? 0 : 1;
    case ServerCommand::Nothing:
      return 0;
  }
  return 0;
}

}  // namespace

int serverMain(const ServerDefinition& server, const char* commandLine) noexcept {
  const ComApartment apartment;
  // Calls into the process are checked against the descriptor: only the
  // local system account and Administrators get through.  A descriptor
  // that could not be built is not replaced by COM's open default: the
  // process then takes the machine-wide default access permissions.
  ServerAccessDescriptor access;
  if (access.valid()) {
    CoInitializeSecurity(access.get(), -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  }
  // Serving and unrecognised switches always end with 0, and so does a
  // failure that escapes them.
  int exitCode = 0;
  absorbed([&] { exitCode = dispatch(server, commandLine); });
  return exitCode;
}

}  // namespace tessel::server
