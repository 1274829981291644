// Installing and removing the agent stand-in the way its users do: its
// class under HKEY_CLASSES_ROOT (the module under InprocServer32) and the
// agent's presence key under HKEY_LOCAL_MACHINE; and the two half-installed
// states that tests make on purpose.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tessel::aolagent {

// SELFREG_E_CLASS: the class's registry entries could not be written.
inline constexpr HRESULT kRegistrationFailed = static_cast<HRESULT>(0x80040201L);

// "CLSID\{...}" of the agent's class, below HKEY_CLASSES_ROOT.
std::string agentClassKey();

// Writes the class (named `modulePath`, threading model "Both") and the
// presence key.  kRegistrationFailed when a key or value cannot be written.
HRESULT writeAgentRegistration(const std::string& modulePath);
// Removes both; S_OK also when they were not there.
HRESULT removeAgentRegistration();

// The module's own DllRegisterServer or DllUnregisterServer, called through
// LoadLibraryA and GetProcAddress.  The load's failure answers
// HRESULT_FROM_WIN32 of its error.
HRESULT installAgent(const std::string& modulePath);
HRESULT uninstallAgent(const std::string& modulePath);

// "Not installed": only the presence key goes; the class stays creatable.
void removePresenceKey();
// "Not creatable": only the class goes; the presence key stays.
void removeClassKeys();
bool presenceKeyExists();

}  // namespace tessel::aolagent
