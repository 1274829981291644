// ServerClassRecord: one COM class that a local server serves, with what its
// registration writes and what its class-object registration returns.
#pragma once

#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "platform/platform.h"

namespace tessel::server {

struct ServerClassRecord {
  std::string appId;        // the server's AppID, "{...}" as StringFromGUID2 writes it
  std::string clsid;        // the provider class's CLSID, same form
  std::string modulePath;   // the running executable (GetModuleFileNameA)
  std::string description;  // the class's fixed description
  ComPtr<IClassFactory> factory;
  DWORD cookie = 0;  // from CoRegisterClassObject; 0 until then
};

using ServerClassList = std::vector<ServerClassRecord>;

}  // namespace tessel::server
