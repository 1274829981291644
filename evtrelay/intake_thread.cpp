// IntakeThread: the server lock, taken for the thread by its starter, is
// held while the handler is built and given up only after the record's
// references are released; the handler is always destroyed before them.
#include "evtrelay/intake_thread.h"

#include <atomic>
#include <memory>
#include <string>

#include "common/entry_guard.h"
#include "common/server_lock.h"
#include "common/text_conversion.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"
#include "evtrelay/event_delivery.h"
#include "evtrelay/handler_factory.h"

namespace tessel::evtrelay {

namespace {

std::atomic<LONG> running{0};

// Handles `record` with the handler its consumer selects.  Everything a
// handler or the handler table raises is dropped here: relaying is
// fire-and-forget.
void handleDelivery(const EventDelivery& record, VariantHolder& name) noexcept {
  absorbed([&] {
    if (record.consumer) {
      record.consumer->Get(WIDE("Name"), 0, name.receive(), nullptr, nullptr);
    }
    std::unique_ptr<EventHandler> handler = createHandler(wideToUtf8(variantToWide(name.get())));
    if (!handler) return;
    // A failing channel does not end the thread; the record is still
    // released by the caller.
    absorbed([&] { handler->handle(record); });
  });
}

}  // namespace

DWORD WINAPI IntakeThread(LPVOID record) noexcept {
  std::unique_ptr<EventDelivery> delivery(static_cast<EventDelivery*>(record));
  if (!delivery) return 2;
  ServerLock server;  // locked for this record by startIntake
  VariantHolder name;
  handleDelivery(*delivery, name);
  delivery.reset();  // releases the namespace, the consumer and the event
  server.unlock();
  running.fetch_sub(1);
  return 0;
}

void intakeThreadStarting() noexcept {
  running.fetch_add(1);
}

void intakeThreadNotStarted() noexcept {
  running.fetch_sub(1);
}

LONG runningIntakeThreads() noexcept {
  return running.load();
}

}  // namespace tessel::evtrelay
