/*
 * tetherCode maps an agent code to a severity and a catalogue message. alertOnLanPathText builds
 * the path of the single Alert on LAN instance on this computer. makeTetherEvent spawns an event
 * from its class and fills it with that path, the message text and the current time. A catalogue
 * that cannot be read only empties the description; a class that cannot be fetched or spawned
 * yields null.
 */
#include "aolprov/tether_event.h"

#include "aolprov/property_put.h"
#include "common/cim_date_time.h"
#include "common/message_catalog.h"
#include "common/object_path.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"

namespace tessel::aolprov {

namespace {

// The computer's name as the system reports it into a buffer of 16
// characters; empty when it does not fit or cannot be read.
std::string computerName() {
  char buffer[16] = {};
  DWORD size = sizeof buffer;
  // GetComputerNameA fails when the name does not fit the 16-character buffer, and the server part
  // is then left empty. On success, size holds the length without the terminator.
  if (!GetComputerNameA(buffer, &size)) return {};
  return wideToUtf8(ansiToWide(std::string(buffer, size)));
}

WideString messageText(UINT id) {
  try {
    WideString path;
    MessageCatalog::cataloguePath(path);
    return MessageCatalog::loadMessage(path, id);
  } catch (...) {
    return {};  // a missing catalogue leaves the description empty
  }
}

}  // namespace

std::optional<TetherCode> tetherCode(LONG code) noexcept {
  if (code == 3) return TetherCode{1, 10601};
  if (code == 18) return TetherCode{0, 10602};
  return std::nullopt;
}

WideString alertOnLanPathText() {
  ObjectPath path;
  path.setServer(computerName());
  path.setNamespace("root\\cimv2");
  path.setModelClass("velsys_alertonlan");
  KeyMap keys;
  keys.add("Name", "Alert On LAN 0");
  path.setKeys(keys);
  return utf8ToWide(path.toText());
}

ComPtr<IWbemClassObject> makeTetherEvent(IWbemServices* nameSpace, const TetherCode& code) {
  const WideString description = messageText(code.message);
  const UniqueBstr className(SysAllocString(WIDE("VELSYS_LANTetherEvent")));
  ComPtr<IWbemClassObject> klass;
  if (FAILED(nameSpace->GetObject(className.get(), 0, nullptr, klass.put(), nullptr)) || !klass) {
    return nullptr;
  }
  ComPtr<IWbemClassObject> event;
  klass->SpawnInstance(0, event.put());
  // Once the instance is spawned the class is no longer needed, so its reference is dropped before
  // the event is filled.
  klass.reset();
  if (!event) return nullptr;
  // One path text serves as both the target and the source.
  const WideString path = alertOnLanPathText();
  putText(event.get(), WIDE("Identifier"), WIDE("AOL"));
  putText(event.get(), WIDE("TargetObjectPath"), path);
  putText(event.get(), WIDE("SourceObjectPath"), path);
  putText(event.get(), WIDE("Description"), description);
  putI2(event.get(), WIDE("Severity"), code.severity);
  putText(event.get(), WIDE("TimeStamp"), utf8ToWide(CimDateTime::now().toText()));
  return event;
}

}  // namespace tessel::aolprov
