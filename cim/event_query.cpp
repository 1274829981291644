// Reading and checking the event queries of event filters, and matching
// events against them.
#include "cim/event_query.h"

#include "cim/internal/wql_scanner.h"
#include "cim/object_path.h"
#include "cim/status.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"

namespace tessel::cim {

namespace {

// Every parse error is prefixed with this text, so each message states the whole accepted grammar.
const char kUnderstood[] =
    "only SELECT * FROM <event class> [WITHIN <seconds>] "
    "[WHERE TargetInstance ISA '<class>'] is understood";

class QueryReader {
 public:
  explicit QueryReader(WideView text) : scanner_(text) {}

  // Tokens are consumed in grammar order, and each failure returns at once with what was expected
  // at the scanner's current position.
  std::variant<EventQuery, std::string> read() {
    EventQuery query;
    if (!scanner_.keyword("SELECT")) return expected("SELECT");
    if (!scanner_.symbol("*")) return expected("'*'");
    if (!scanner_.keyword("FROM")) return expected("FROM");
    const WideString eventClass = scanner_.identifier();
    if (eventClass.empty()) return expected("an event class name");
    query.eventClass = eventClass;
    // WITHIN is optional, and its number is read and discarded. It may appear before WHERE, after
    // the ISA class, or in both places.
    if (scanner_.keyword("WITHIN") && !scanner_.number()) {
      return expected("a number of seconds after WITHIN");
    }
    if (scanner_.keyword("WHERE")) {
      if (!scanner_.keyword("TargetInstance")) return expected("TargetInstance");
      if (!scanner_.keyword("ISA")) return expected("ISA");
      const auto target = scanner_.quoted();
      // The ISA class must be quoted and must also be a plain identifier, so an empty quote or a
      // quoted path is refused.
      if (!target || !isIdentifier(*target)) return expected("a quoted class name after ISA");
      query.targetClass = *target;
      if (scanner_.keyword("WITHIN") && !scanner_.number()) {
        return expected("a number of seconds after WITHIN");
      }
    }
    // Any trailing token, such as AND with a second condition, makes the whole query unsupported.
    if (!scanner_.atEnd()) return expected("the end of the query");
    return query;
  }

 private:
  std::string expected(const char* what) {
    // The fixed prefix and the accepted grammar come first, followed by the scanner's own wording
    // built from `what`.
    return std::string("unsupported event query: ") + kUnderstood + "; " + scanner_.expected(what);
  }

  WqlScanner scanner_;
};

std::optional<WideString> stringProperty(const ClassDefinition& definition,
                                         const std::vector<Value>& values, const char* name) {
  // `values` must be indexed like definition.properties. A class without the property gives
  // nothing; otherwise the result is whatever the value's asString yields.
  const int index = definition.findProperty(widen(name));
  if (index < 0) return std::nullopt;
  return values[static_cast<std::size_t>(index)].asString();
}

FilterCheck refused(HRESULT hr, std::string message) {
  return FilterCheck{hr, std::move(message)};
}

}  // namespace

std::variant<EventQuery, std::string> parseEventQuery(WideView text) {
  return QueryReader(text).read();
}

FilterCheck checkEventFilter(const ClassLookup& lookup, const ClassDefinition& definition,
                             const std::vector<Value>& values) {
  const auto language = stringProperty(definition, values, "QueryLanguage");
  // The checks run in order (language, query text, syntax, event class, ISA class) and the first
  // failure is returned. The language is compared without case, so "wql" passes.
  if (!language || !equalsIgnoreCase(*language, WIDE("WQL"))) {
    return refused(status(WBEM_E_INVALID_QUERY_TYPE),
                   "the event filter's QueryLanguage must be WQL");
  }
  const auto text = stringProperty(definition, values, "Query");
  if (!text) return refused(status(WBEM_E_INVALID_QUERY), "the event filter has no Query");
  auto parsed = parseEventQuery(*text);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    return refused(status(WBEM_E_INVALID_QUERY), *message);
  }
  const EventQuery& query = std::get<EventQuery>(parsed);
  const ClassPtr eventClass = lookup(query.eventClass);
  // The message tells apart a name that is not a class here from a class outside the __Event
  // hierarchy.
  if (!eventClass || !eventClass->isA(WIDE("__Event"))) {
    return refused(
        status(WBEM_E_INVALID_QUERY),
        "unsupported event query: " + wideToUtf8(query.eventClass) +
            (eventClass ? " is not an event class" : " is not a class of this namespace"));
  }
  if (query.targetClass) {
    // ISA is refused for any event class that does not derive from __InstanceOperationEvent.
    if (!eventClass->isA(WIDE("__InstanceOperationEvent"))) {
      return refused(status(WBEM_E_INVALID_QUERY),
                     "unsupported event query: TargetInstance ISA applies to instance operation "
                     "events only, not to " +
                         wideToUtf8(query.eventClass));
    }
    // The ISA class only has to exist in this namespace; it need not relate to the event class.
    if (!lookup(*query.targetClass)) {
      return refused(status(WBEM_E_INVALID_QUERY),
                     "unsupported event query: " + wideToUtf8(*query.targetClass) +
                         " is not a class of this namespace");
    }
  }
  // A default FilterCheck carries S_OK and an empty message.
  return FilterCheck{};
}

bool eventMatches(const EventQuery& query, const ObjectState& event) {
  // Subclasses of the queried event class match as well.
  if (!event.definition->isA(query.eventClass)) return false;
  if (!query.targetClass) return true;
  const int index = event.definition->findProperty(WIDE("TargetInstance"));
  if (index < 0) return false;
  const VARIANT& target = event.values[static_cast<std::size_t>(index)].variant();
  // A missing, non-object or null TargetInstance never matches an ISA query.
  if (target.vt != VT_UNKNOWN || target.punkVal == nullptr) return false;
  ComPtr<IWbemClassObject> object;
  if (FAILED(target.punkVal->QueryInterface(IID_IWbemClassObject, object.putVoid()))) return false;
  VARIANT className;
  VariantInit(&className);
  bool matches = false;
  // The exact class name is tried first. __CLASS is fetched into a VARIANT that is cleared whether
  // or not Get succeeded.
  if (SUCCEEDED(object->Get(WIDE("__CLASS"), 0, &className, nullptr, nullptr)) &&
      className.vt == VT_BSTR && className.bstrVal != nullptr) {
    matches = equalsIgnoreCase(WideView(className.bstrVal, SysStringLen(className.bstrVal)),
                               *query.targetClass);
  }
  VariantClear(&className);
  if (!matches) {
    const WideString ancestor = *query.targetClass;
    // Otherwise the object is asked about its ancestry. Only an exact WBEM_S_NO_ERROR counts, so
    // WBEM_S_FALSE or an error means no match.
    matches = object->InheritsFrom(ancestor.c_str()) == status(WBEM_S_NO_ERROR);
  }
  return matches;
}

}  // namespace tessel::cim
