// Self-registration of a local server: the COM application and class keys
// of each class record and, for a server that reports to the event log,
// its event-log source with the executable as message file.
#pragma once

#include <string>

#include "server/server_class_record.h"

namespace tessel::server {

// An event-log source in the Application log whose messages the
// executable's message table formats.
struct EventLogSource {
  std::string name;
  DWORD typesSupported = 7;  // error, warning and information
};

// Writes, for each record in order, under HKEY_LOCAL_MACHINE\SOFTWARE\Classes:
// APPID\{appid} (module path), CLSID\{clsid} (description, "AppID") and
// CLSID\{clsid}\LocalServer32 (the quoted module path as default value, the
// bare path as "ServerExecutable"), then the event-log source of `source` (when given) with
// the first record's module path.  Returns false when any key or value
// could not be written; the others are written all the same.
bool registerServer(const ServerClassList& classes, const EventLogSource* source);

// Deletes those keys again, each subkey before its parent, and the
// event-log source key (when given).  Returns false when a key that exists
// could not be deleted; a key already absent is no failure.
bool unregisterServer(const ServerClassList& classes, const EventLogSource* source);

// `subKey` of the machine's class store, under HKEY_LOCAL_MACHINE.
std::string machineClassesKey(const std::string& subKey);

// The LocalServer32 command of a server: its module path in double quotes.
std::string localServerCommand(const std::string& modulePath);

// The registry key of the event-log source `name` under HKEY_LOCAL_MACHINE.
std::string eventLogSourceKey(const std::string& name);

}  // namespace tessel::server
