// classifyEvent: the candidate names are the event's class and then its
// derivation chain, nearest first, so the most specific listed class wins
// and an unlisted subclass takes the number of its nearest listed ancestor.
#include "evtrelay/classify_event.h"

#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "common/variant_holder.h"
#include "common/variant_text.h"

namespace tessel::evtrelay {

namespace {

// The class name and the superclass names of `event`, nearest first.
std::vector<std::string> candidateNames(IWbemClassObject* event) {
  std::vector<std::string> names;
  VariantHolder value;
  event->Get(WIDE("__CLASS"), 0, value.receive(), nullptr, nullptr);
  names.push_back(wideToUtf8(variantToWide(value.get())));

  event->Get(WIDE("__DERIVATION"), 0, value.receive(), nullptr, nullptr);
  SAFEARRAY* chain = value.type() == (VT_ARRAY | VT_BSTR) ? value.get().parray : nullptr;
  LONG lower = 0;
  LONG upper = -1;
  if (chain != nullptr && SUCCEEDED(SafeArrayGetLBound(chain, 1, &lower)) &&
      SUCCEEDED(SafeArrayGetUBound(chain, 1, &upper))) {
    for (LONG index = lower; index <= upper; ++index) {
      UniqueBstr element;
      if (SUCCEEDED(SafeArrayGetElement(chain, &index, element.put()))) {
        names.push_back(wideToUtf8(bstrToWide(element.get())));
      }
    }
  }
  value.clear();
  return names;
}

}  // namespace

EventClass classifyEvent(IWbemClassObject* event) {
  const ComPtr<IWbemClassObject> held(event);  // for the duration of the call
  for (const std::string& name : candidateNames(held.get())) {
    const std::string lower = lowerCaseAscii(name);
    for (std::size_t i = 0; i < kEventClassNames.size(); ++i) {
      if (kEventClassNames[i] == lower) return static_cast<EventClass>(i + 1);
    }
  }
  return 0;
}

}  // namespace tessel::evtrelay
