// Reading and checking the event queries of event filters, and matching
// events against them.
#include "cim/event_query.h"

#include "cim/object_path.h"
#include "cim/status.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"

namespace tessel::cim {

namespace {

const char kUnderstood[] =
    "only SELECT * FROM <event class> [WITHIN <seconds>] "
    "[WHERE TargetInstance ISA '<class>'] is understood";

class QueryReader {
 public:
  explicit QueryReader(WideView text) : text_(text) {}

  std::variant<EventQuery, std::string> read() {
    EventQuery query;
    if (!keyword("SELECT")) return expected("SELECT");
    if (!symbol('*')) return expected("'*'");
    if (!keyword("FROM")) return expected("FROM");
    const WideString eventClass = identifier();
    if (eventClass.empty()) return expected("an event class name");
    query.eventClass = eventClass;
    if (keyword("WITHIN") && !number()) return expected("a number of seconds after WITHIN");
    if (keyword("WHERE")) {
      if (!keyword("TargetInstance")) return expected("TargetInstance");
      if (!keyword("ISA")) return expected("ISA");
      const auto target = quoted();
      if (!target || !isIdentifier(*target)) return expected("a quoted class name after ISA");
      query.targetClass = *target;
      if (keyword("WITHIN") && !number()) return expected("a number of seconds after WITHIN");
    }
    skipSpace();
    if (pos_ != text_.size()) return expected("the end of the query");
    return query;
  }

 private:
  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
  }

  static bool wordUnit(WCHAR c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  }

  bool keyword(const char* word) {
    skipSpace();
    const WideString w = widen(word);
    if (text_.size() - pos_ < w.size() || !equalsIgnoreCase(text_.substr(pos_, w.size()), w)) {
      return false;
    }
    if (pos_ + w.size() < text_.size() && wordUnit(text_[pos_ + w.size()])) return false;
    pos_ += w.size();
    return true;
  }

  bool symbol(char c) {
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == static_cast<WCHAR>(c)) {
      ++pos_;
      return true;
    }
    return false;
  }

  WideString identifier() {
    skipSpace();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && wordUnit(text_[pos_])) ++pos_;
    const WideString word(text_.substr(start, pos_ - start));
    if (!isIdentifier(word)) {
      pos_ = start;
      return WideString();
    }
    return word;
  }

  bool number() {
    skipSpace();
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           ((text_[pos_] >= '0' && text_[pos_] <= '9') || text_[pos_] == '.')) {
      ++pos_;
    }
    return pos_ > start;
  }

  std::optional<WideString> quoted() {
    skipSpace();
    if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"')) return std::nullopt;
    const WCHAR quote = text_[pos_++];
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != quote) ++pos_;
    if (pos_ == text_.size()) return std::nullopt;
    return WideString(text_.substr(start, pos_++ - start));
  }

  std::string expected(const char* what) {
    skipSpace();
    std::string found = pos_ < text_.size() ? "'" + wideToUtf8(WideString(text_.substr(pos_))) + "'"
                                            : std::string("the end of the query");
    return std::string("unsupported event query: ") + kUnderstood + "; expected " + what +
           " at position " + std::to_string(pos_ + 1) + ", found " + found;
  }

  WideView text_;
  std::size_t pos_ = 0;
};

std::optional<WideString> stringProperty(const ClassDefinition& definition,
                                         const std::vector<Value>& values, const char* name) {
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
  if (!eventClass || !eventClass->isA(WIDE("__Event"))) {
    return refused(
        status(WBEM_E_INVALID_QUERY),
        "unsupported event query: " + wideToUtf8(query.eventClass) +
            (eventClass ? " is not an event class" : " is not a class of this namespace"));
  }
  if (query.targetClass) {
    if (!eventClass->isA(WIDE("__InstanceOperationEvent"))) {
      return refused(status(WBEM_E_INVALID_QUERY),
                     "unsupported event query: TargetInstance ISA applies to instance operation "
                     "events only, not to " +
                         wideToUtf8(query.eventClass));
    }
    if (!lookup(*query.targetClass)) {
      return refused(status(WBEM_E_INVALID_QUERY),
                     "unsupported event query: " + wideToUtf8(*query.targetClass) +
                         " is not a class of this namespace");
    }
  }
  return FilterCheck{};
}

bool eventMatches(const EventQuery& query, const ObjectState& event) {
  if (!event.definition->isA(query.eventClass)) return false;
  if (!query.targetClass) return true;
  const int index = event.definition->findProperty(WIDE("TargetInstance"));
  if (index < 0) return false;
  const VARIANT& target = event.values[static_cast<std::size_t>(index)].variant();
  if (target.vt != VT_UNKNOWN || target.punkVal == nullptr) return false;
  ComPtr<IWbemClassObject> object;
  if (FAILED(target.punkVal->QueryInterface(IID_IWbemClassObject, object.putVoid()))) return false;
  VARIANT className;
  VariantInit(&className);
  bool matches = false;
  if (SUCCEEDED(object->Get(WIDE("__CLASS"), 0, &className, nullptr, nullptr)) &&
      className.vt == VT_BSTR && className.bstrVal != nullptr) {
    matches = equalsIgnoreCase(WideView(className.bstrVal, SysStringLen(className.bstrVal)),
                               *query.targetClass);
  }
  VariantClear(&className);
  if (!matches) {
    const WideString ancestor = *query.targetClass;
    matches = object->InheritsFrom(ancestor.c_str()) == status(WBEM_S_NO_ERROR);
  }
  return matches;
}

}  // namespace tessel::cim
