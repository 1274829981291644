// The COM runtime of the host platform layer: apartments, process security,
// CLSID text, task memory, the process's class table and activation.
//
// Activation looks first in the class table that CoRegisterClassObject
// fills (classes registered by this process; suspension withholds a class
// only from other processes, as on Wine, so the process itself still finds
// it), then, for
// an in-process context, at the in-process server that the registry names
// under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, which it loads with
// LoadLibraryA and asks through its DllGetClassObject.  Starting a local
// server in another process is not offered on the host: a class known only
// by its LocalServer32 key fails with CO_E_SERVER_EXEC_FAILURE.
#pragma once

#include "platform/host/com_base.h"
#include "platform/host/security.h"

using LPCLSID = CLSID*;

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_HANDLER | CLSCTX_SERVER)

#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1
#define REGCLS_MULTI_SEPARATE 2
#define REGCLS_SUSPENDED 4

#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_AUTHN_LEVEL_CONNECT 2
#define RPC_C_IMP_LEVEL_DEFAULT 0
#define RPC_C_IMP_LEVEL_ANONYMOUS 1
#define RPC_C_IMP_LEVEL_IDENTIFY 2
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define EOAC_NONE 0

// Access rights of a process's COM security descriptor.
#define COM_RIGHTS_EXECUTE 1
#define COM_RIGHTS_EXECUTE_LOCAL 2
#define COM_RIGHTS_EXECUTE_REMOTE 4

#define RPC_E_CHANGED_MODE TESSEL_HR(0x80010106)
#define RPC_E_TOO_LATE TESSEL_HR(0x80010119)
#define CO_E_CLASSSTRING TESSEL_HR(0x800401F3)
#define CO_E_DLLNOTFOUND TESSEL_HR(0x800401F8)
#define CO_E_ERRORINDLL TESSEL_HR(0x800401F9)
#define CO_E_SERVER_EXEC_FAILURE TESSEL_HR(0x80080005)

struct SOLE_AUTHENTICATION_SERVICE;
struct COSERVERINFO;

// Enters the calling thread into the process's multithreaded apartment (or
// a single-threaded one): S_OK the first time, S_FALSE again, and
// RPC_E_CHANGED_MODE for a thread already in the other kind.
extern "C" HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);

// Leaves the apartment once for each successful CoInitializeEx.
extern "C" void CoUninitialize();

// Records the process's security settings; the host keeps no accounts, so
// they change no check.  S_OK once per process, RPC_E_TOO_LATE after that.
extern "C" HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                                        SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                                        DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                                        DWORD dwCapabilities, void* pReserved3);

// The CLSID of its registry text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// (hexadecimal digits in either case): S_OK, or CO_E_CLASSSTRING with
// GUID_NULL in `*pclsid` for any other text.
extern "C" HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);

// The registry text of `rclsid` in new task memory (CoTaskMemFree).
extern "C" HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);

// Task memory, as COM hands it between caller and callee.
extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb);
extern "C" void CoTaskMemFree(LPVOID pv);

// Puts `pUnk` in the class table for `rclsid` in the contexts
// `dwClsContext`, holding a reference, and returns its cookie; with
// REGCLS_SUSPENDED it is withheld from other processes until
// CoResumeClassObjects.  CO_E_NOTINITIALIZED in a thread outside every
// apartment.
extern "C" HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                         DWORD flags, LPDWORD lpdwRegister);

// Takes the registration `dwRegister` out of the table and releases its
// reference; E_INVALIDARG for an unknown cookie.
extern "C" HRESULT CoRevokeClassObject(DWORD dwRegister);

// Makes every registration of the process available to other processes.
extern "C" HRESULT CoResumeClassObjects();

// Withholds every registration of the process from activations by other
// processes.
extern "C" HRESULT CoSuspendClassObjects();

// The class object of `rclsid` asked for `riid` (see above):
// REGDB_E_CLASSNOTREG when neither the table nor the registry knows the
// class in the contexts asked, CO_E_DLLNOTFOUND when its in-process server
// does not load, CO_E_ERRORINDLL when it has no DllGetClassObject.
extern "C" HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo,
                                    REFIID riid, LPVOID* ppv);

// A new object of `rclsid`: the class object's IClassFactory::CreateInstance
// with `pUnkOuter` and `riid`; `*ppv` is null on failure.
extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                    REFIID riid, LPVOID* ppv);
