// The one platform header of the system.  On Windows it includes the real
// Windows, COM, OLE Automation and WMI headers; elsewhere it includes our own
// layer, which offers the same names, signatures, constants and behaviour.
// Only this header and the layer below it know where the code runs.
#pragma once

#ifdef _WIN32
#include <comdef.h>
#include <locale.h>
#include <objbase.h>
#include <oleauto.h>
#include <stdlib.h>
#include <time.h>
#include <wbemidl.h>
#include <wbemprov.h>
#include <wchar.h>
#include <windows.h>
// Wide text literal in the platform's wide unit (wchar_t here).
#define WIDE(text) L##text
#else
#include "platform/host/com_base.h"
#include "platform/host/com_runtime.h"
#include "platform/host/comdef.h"
#include "platform/host/crt_path.h"
#include "platform/host/crt_time.h"
#include "platform/host/dialogs.h"
#include "platform/host/entry.h"
#include "platform/host/eventlog.h"
#include "platform/host/files.h"
#include "platform/host/guid.h"
#include "platform/host/handles.h"
#include "platform/host/locale.h"
#include "platform/host/messages.h"
#include "platform/host/modules.h"
#include "platform/host/nls.h"
#include "platform/host/oleauto.h"
#include "platform/host/registry.h"
#include "platform/host/security.h"
#include "platform/host/synch.h"
#include "platform/host/sysinfo.h"
#include "platform/host/threads.h"
#include "platform/host/wbem.h"
#include "platform/host/win_types.h"
// Wide text literal in the platform's wide unit (char16_t here).
#define WIDE(text) u##text
#endif

#include <string>
#include <string_view>

// The system's wide string: UTF-16 units of the platform's WCHAR type.
using WideString = std::basic_string<WCHAR>;
using WideView = std::basic_string_view<WCHAR>;
