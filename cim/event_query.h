// The event queries the object manager understands, in WQL:
//
//   SELECT * FROM <event class> [WITHIN <seconds>] [WHERE TargetInstance ISA '<class>']
//
// Keywords in any letter case, the class in single or double quotes.  The
// event class and its subclasses match; the ISA condition, allowed for the
// instance operation events only, tests the class of the event's
// TargetInstance.  Events are delivered as they happen, so WITHIN is
// accepted and has no effect.  Anything else is refused when the filter is
// stored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cim/object_state.h"

namespace tessel::cim {

struct EventQuery {
  WideString eventClass;
  std::optional<WideString> targetClass;  // WHERE TargetInstance ISA '...'
};

// The parsed query, or a message saying what was expected where.
std::variant<EventQuery, std::string> parseEventQuery(WideView text);

using ClassLookup = std::function<ClassPtr(WideView)>;

struct FilterCheck {
  HRESULT status = S_OK;
  std::string message;
};

// Whether the event filter with `values` (an instance of `definition`,
// __EventFilter or a subclass) carries a query the object manager can
// evaluate: WQL, understood by parseEventQuery, an event class that exists
// and derives from __Event, an ISA class that exists.  WBEM_E_INVALID_QUERY
// or WBEM_E_INVALID_QUERY_TYPE with the reason otherwise.
FilterCheck checkEventFilter(const ClassLookup& lookup, const ClassDefinition& definition,
                             const std::vector<Value>& values);

// Whether `event` satisfies `query`.
bool eventMatches(const EventQuery& query, const ObjectState& event);

}  // namespace tessel::cim
