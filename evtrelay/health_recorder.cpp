// HealthRecorder: the read, change and write of one record happen under
// one process-wide mutex, so that two events of one pair handled at once
// both count: without it both would read the same record and the later
// write would drop the earlier state.  The keys are UTF-8 in the path (the
// text the object manager reads back), so a category or target beyond
// ASCII finds its record again.
#include "evtrelay/health_recorder.h"

#include <cstring>

#include "common/named_mutex.h"
#include "common/object_path.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"

namespace tessel::evtrelay {

namespace {

constexpr char kRecordClass[] = "VELSYS_TesselComponentHealth";

// Serialises the updates of health records within this process.
NamedMutex& healthRecordMutex() {
  static NamedMutex mutex;
  return mutex;
}

// Made at process start, as the program's other process-wide state is.
[[maybe_unused]] NamedMutex& madeAtStart = healthRecordMutex();

// Holds the health record mutex for its life.
class RecordLock {
 public:
  RecordLock() { healthRecordMutex().wait(); }
  ~RecordLock() { healthRecordMutex().release(); }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
};

// The event's key property `name` as UTF-8 text: a string as it is, any
// other value converted to one.  Raises when the property is missing or
// its value (null included) cannot be converted.
std::string keyText(IWbemClassObject* event, const WCHAR* name) {
  VariantHolder value;
  throwIfFailed(event->Get(name, 0, value.receive(), nullptr, nullptr));
  if (value.type() != VT_BSTR) {
    VariantHolder converted;
    throwIfFailed(VariantChangeType(converted.receive(), value.in(), 0, VT_BSTR));
    value = std::move(converted);
  }
  return wideToUtf8(bstrToWide(value.get().bstrVal));
}

// This computer's name, as UTF-8.
std::string computerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return wideToUtf8(ansiToWide(std::string(name, size)));
}

std::string quotedKey(const std::string& name, const std::string& value) {
  std::string text = name + "=\"";
  for (const char c : value) {
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  return text + "\"";
}

bool sameBytes(const void* a, const void* b, std::size_t size) {
  return std::memcmp(a, b, size) == 0;
}

// Whether two states are the same: equal types and equal values.  Values of
// a type without a comparison here count as different.
bool sameState(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_I1:
    case VT_UI1:
      return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return a.iVal == b.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return a.lVal == b.lVal;
    case VT_I8:
    case VT_UI8:
      return a.llVal == b.llVal;
    case VT_R4:
      return a.fltVal == b.fltVal;
    case VT_R8:
      return a.dblVal == b.dblVal;
    case VT_BSTR:
      return SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
             sameBytes(a.bstrVal, b.bstrVal, SysStringLen(a.bstrVal) * sizeof(WCHAR));
    default:
      return false;
  }
}

// Copies the event's property `name` into the record, as read; a failed
// read copies an empty value.
void copyProperty(IWbemClassObject* event, IWbemClassObject* record, const WCHAR* name) {
  VariantHolder value;
  event->Get(name, 0, value.receive(), nullptr, nullptr);
  record->Put(name, 0, value.in(), 0);
}

// The record at `path`, or a new one spawned from its class; null when
// neither can be had.  `existing` says which.
ComPtr<IWbemClassObject> openRecord(IWbemServices* nameSpace, const std::string& path,
                                    bool& existing) {
  ComPtr<IWbemClassObject> record;
  const WideString widePath = utf8ToWide(path);
  const UniqueBstr pathText(SysAllocStringLen(widePath.data(), static_cast<UINT>(widePath.size())));
  if (SUCCEEDED(nameSpace->GetObject(pathText.get(), 0, nullptr, record.put(), nullptr)) &&
      record) {
    existing = true;
    return record;
  }
  existing = false;
  record.reset();
  ComPtr<IWbemClassObject> klass;
  const UniqueBstr className(SysAllocString(utf8ToWide(kRecordClass).c_str()));
  if (SUCCEEDED(nameSpace->GetObject(className.get(), 0, nullptr, klass.put(), nullptr)) && klass) {
    klass->SpawnInstance(0, record.put());
  }
  return record;
}

}  // namespace

HealthRecorder::HealthRecorder() : EventHandler("HEALTH") {}

std::string HealthRecorder::recordPath(const std::string& server, const std::string& category,
                                       const std::string& target) {
  ObjectPath path;
  path.setServer(server);
  path.setNamespace("root\\cimv2");
  path.setModelClass(kRecordClass);
  // The keys are written here rather than through the key map, which would
  // write an empty value as a bare name, a path the namespace refuses.
  return path.toText() + "." + quotedKey("EventCategory", category) + "," +
         quotedKey("TargetObjectPath", target);
}

LONG HealthRecorder::handle(const EventDelivery& delivery) {
  IWbemServices* nameSpace = delivery.nameSpace.get();
  IWbemClassObject* event = delivery.event.get();
  if (nameSpace == nullptr || event == nullptr) return 2;
  const std::string category = keyText(event, WIDE("EventCategory"));
  const std::string target = keyText(event, WIDE("TargetObjectPath"));
  const std::string path = recordPath(computerName(), category, target);

  const RecordLock lock;
  bool existing = false;
  const ComPtr<IWbemClassObject> record = openRecord(nameSpace, path, existing);
  if (!record) return 0;
  for (const WCHAR* name : {WIDE("EventCategory"), WIDE("TargetObjectPath"),
                            WIDE("SourceObjectPath"), WIDE("Description"), WIDE("Resolution")}) {
    copyProperty(event, record.get(), name);
  }
  VariantHolder state;
  event->Get(WIDE("Severity"), 0, state.receive(), nullptr, nullptr);
  if (existing) {
    VariantHolder oldState;
    record->Get(WIDE("CurrentState"), 0, oldState.receive(), nullptr, nullptr);
    if (!sameState(oldState.get(), state.get())) {
      record->Put(WIDE("LastState"), 0, oldState.in(), 0);
      record->Put(WIDE("CurrentState"), 0, state.in(), 0);
    }
    VariantHolder lastTime;
    record->Get(WIDE("DateTime"), 0, lastTime.receive(), nullptr, nullptr);
    record->Put(WIDE("LastUpdate"), 0, lastTime.in(), 0);
  } else {
    record->Put(WIDE("CurrentState"), 0, state.in(), 0);
  }
  VariantHolder time;
  event->Get(WIDE("TimeStamp"), 0, time.receive(), nullptr, nullptr);
  record->Put(WIDE("DateTime"), 0, time.in(), 0);
  nameSpace->PutInstance(record.get(), 0, nullptr, nullptr);
  return 0;
}

}  // namespace tessel::evtrelay
