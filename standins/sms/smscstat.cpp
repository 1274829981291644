// Stand-in for the SMS status-message client, smscstat.dll: a message is
// created with its component, identifier and up to ten insertion texts
// (UTF-8), then reported by its handle.  Handles are small numbers, written
// "#n" in the journal ("null" for none).  Each call is one journal line;
// smscstat.conf sets the result and a delay.  Variants are built without
// one of the two exports (TESSEL_STANDIN_NO_CREATE, TESSEL_STANDIN_NO_REPORT).
#include <atomic>
#include <cstdio>

#include "standins/common/standin_support.h"

namespace {

std::atomic<int> inside{0};
// The handle of the last message made; the variant without
// CreateSMSStatusMessage makes none.
[[maybe_unused]] std::atomic<unsigned long> lastHandle{0};

std::string handleText(HANDLE handle) {
  if (handle == nullptr) return "null";
  return "#" + std::to_string(reinterpret_cast<UINT_PTR>(handle));
}

[[maybe_unused]] std::string hex32(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

void addText(tessel::journal::Record& record, const std::string& name, const char* text) {
  record.emplace_back(name, text == nullptr ? "" : tessel::standin::decoded(text, CP_UTF8));
  record.emplace_back(name + "_hex", text == nullptr ? "null" : tessel::journal::hexBytes(text));
}

}  // namespace

#ifndef TESSEL_STANDIN_NO_CREATE
extern "C" TESSEL_STANDIN_EXPORT LONG WINAPI CreateSMSStatusMessage(
    HANDLE* msg, const char* component, DWORD id, DWORD arg4, const char* t1, const char* t2,
    const char* t3, const char* t4, const char* t5, const char* t6, const char* t7, const char* t8,
    const char* t9, const char* t10) {
  using namespace tessel::standin;
  const Inside entered(inside);
  const Config config = readConfig("smscstat");
  pause(config.delayMs);
  HANDLE created = nullptr;
  if (msg != nullptr) {
    created = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(++lastHandle));
    *msg = created;
  }
  const LONG result = static_cast<LONG>(config.result);
  if (config.journal) {
    tessel::journal::Record record{{"call", "CreateSMSStatusMessage"},
                                   {"msg", handleText(created)}};
    addText(record, "component", component);
    record.emplace_back("id", hex32(id));
    record.emplace_back("arg4", std::to_string(arg4));
    addText(record, "t1", t1);
    addText(record, "t2", t2);
    int extra = 0;
    for (const char* text : {t3, t4, t5, t6, t7, t8, t9, t10}) extra += text != nullptr ? 1 : 0;
    record.emplace_back("extra", std::to_string(extra));
    record.emplace_back("result", std::to_string(result));
    record.emplace_back("inside", std::to_string(entered.atEntry()));
    appendJournal("smscstat", record);
  }
  return result;
}
#endif

#ifndef TESSEL_STANDIN_NO_REPORT
extern "C" TESSEL_STANDIN_EXPORT LONG WINAPI ReportSMSStatusMessage(HANDLE msg,
                                                                    const char* component,
                                                                    DWORD arg3, DWORD arg4) {
  using namespace tessel::standin;
  const Inside entered(inside);
  const Config config = readConfig("smscstat");
  pause(config.delayMs);
  const LONG result = static_cast<LONG>(config.result);
  if (config.journal) {
    tessel::journal::Record record{{"call", "ReportSMSStatusMessage"}, {"msg", handleText(msg)}};
    addText(record, "component", component);
    record.emplace_back("arg3", std::to_string(arg3));
    record.emplace_back("arg4", std::to_string(arg4));
    record.emplace_back("result", std::to_string(result));
    record.emplace_back("inside", std::to_string(entered.atEntry()));
    appendJournal("smscstat", record);
  }
  return result;
}
#endif
