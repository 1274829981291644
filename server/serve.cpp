// The serve routine.  Results of the COM calls are not examined: a class
// whose registration failed never receives calls, and the server then ends
// on the first lock change that reaches 0.
#include "server/serve.h"

#include "common/server_lock.h"
#include "common/text_conversion.h"

namespace tessel::server {

int serve(ServerClassList& classes, const std::function<void()>& onServing) {
  // The first ServerLock of the process fixes the thread that receives the
  // quit message: this one, before any provider can exist.
  ServerLock serverLock;

  // The queue must exist before any class is registered: a quit posted to a
  // thread without a queue is lost, and the server would never end.
  MSG msg;
  PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

  for (ServerClassRecord& record : classes) {
    CLSID clsid = GUID_NULL;
    const WideString text = utf8ToWide(record.clsid);
    CLSIDFromString(text.c_str(), &clsid);
    CoRegisterClassObject(clsid, record.factory.get(), CLSCTX_LOCAL_SERVER,
                          REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &record.cookie);
  }
  // The locks that COM's references to the factories took during
  // registration must not keep the server alive.
  serverLock.reset();
  CoResumeClassObjects();
  if (onServing) onServing();

  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);

  CoSuspendClassObjects();
  for (ServerClassRecord& record : classes) CoRevokeClassObject(record.cookie);
  return 0;
}

}  // namespace tessel::server
