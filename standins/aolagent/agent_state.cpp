/*
 * Converts an AgentState to and from line-oriented text, where each line is "key=fields" and
 * fields are separated by single spaces. toText writes one line per setting, event, control
 * function and injected failure, and refuses any text that would break a line. fromText reads the
 * lines back into a default-constructed AgentState, using Fields to take numbers in order and then
 * the remaining text. Unknown keys, malformed fields and unknown operation names throw
 * StateFormatError with the line number.
 */
#include "standins/aolagent/agent_state.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace tessel::aolagent {

namespace {

// The operation names a "fail=" line may name; fromText checks them through isAgentOperation.
constexpr std::string_view kOperations[] = {
    "GetAgentState",
    "GetIdentityStrings",
    "GetFirstEvent",
    "GetNextEvent",
    "GetEventState",
    "SetEventEnabled",
    "ClearEvent",
    "GetFirstControlFunction",
    "GetNextControlFunction",
    "RestoreDefaults",
    "SetControlFunctionEnabled",
    "GetHeartbeat",
    "SetHeartbeat",
    "GetWatchdog",
    "SetWatchdog",
    "GetRetry",
    "SetRetry",
    "GetEventPolling",
    "SetEventPolling",
    "GetAlertDestination",
    "SetAlertDestination",
    "GetEnabled",
    "SetEnabled",
    "Check",
    "RegisterSink",
};

// Reads the space-separated fields of one line: numbers first, then the
// rest of the line as one text field (which may be empty or hold spaces).
class Fields {
 public:
  Fields(std::string_view text, int line) : text_(text), line_(line) {}

  // The token runs to the next space or the end of the text, and from_chars must consume all of
  // it. For "60 10 3600" the first call returns 60 and leaves " 10 3600" for the next call.
  template <class Number>
  Number number(int base = 10) {
    skipOneSpace();
    const std::size_t end = std::min(text_.find(' '), text_.size());
    Number value{};
    const char* first = text_.data();
    const auto [next, error] = std::from_chars(first, first + end, value, base);
    // An empty token (from a doubled or trailing space), trailing characters such as "12x", a sign
    // on an unsigned type, or an out-of-range value such as port 70000 for std::uint16_t all fail
    // here.
    if (end == 0 || error != std::errc() || next != first + end) fail("a number");
    text_.remove_prefix(end);
    started_ = true;
    return value;
  }
  // Only the digits 0 and 1 are accepted; "2" or "true" throw.
  bool flag() {
    const auto value = number<int>();
    if (value != 0 && value != 1) fail("a flag (0 or 1)");
    return value == 1;
  }
  // Takes everything after the separating space, spaces included. When earlier fields left nothing
  // at all, skipOneSpace throws, so "destination=5500" fails while "destination=5500 " yields an
  // empty address.
  std::string rest() {
    skipOneSpace();
    std::string value(text_);
    text_ = {};
    return value;
  }
  void end() {
    if (!text_.empty()) fail("the end of the line");
  }
  // The line number counts every line of the input, including blank and '#' lines, starting at 1.
  [[noreturn]] void fail(const char* expected) const {
    throw StateFormatError("agent state line " + std::to_string(line_) + ": expected " + expected);
  }

 private:
  // The first field needs no leading space; each later field needs exactly one.
  void skipOneSpace() {
    if (!started_) return;
    if (text_.empty() || text_.front() != ' ') fail("a space");
    text_.remove_prefix(1);
  }

  std::string_view text_;
  int line_;
  bool started_ = false;
};

// Reads value, minimum and maximum in that order, matching rangedText. No check is made that the
// value lies within the range.
RangedValue rangedFrom(Fields& fields) {
  RangedValue value;
  value.value = fields.number<std::uint32_t>();
  value.minimum = fields.number<std::uint32_t>();
  value.maximum = fields.number<std::uint32_t>();
  return value;
}

std::string rangedText(const RangedValue& value) {
  return std::to_string(value.value) + ' ' + std::to_string(value.minimum) + ' ' +
         std::to_string(value.maximum);
}

const char* flagText(bool flag) {
  return flag ? "1" : "0";
}

bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// stateStatus and failures are not set here, so they keep AgentState's own initial values.
AgentState defaultAgentState() {
  AgentState state;
  state.identities = {"8086", "Tessel Alert on LAN agent stand-in", "2.1", "0001",
                      "00-0E-0C-00-00-01"};
  state.enabled = true;
  state.heartbeatEnabled = true;
  state.heartbeatInterval = {60, 10, 3600};
  state.watchdogEnabled = false;
  state.watchdogTimeout = {120, 30, 600};
  state.watchdogExtra = 0;
  state.retryCount = {3, 1, 10};
  state.retryInterval = {30, 5, 300};
  state.pollingInterval = {60, 10, 600};
  state.autoClear = false;
  state.address = "192.168.0.10";
  state.port = 5500;
  state.events = {
      {1, "Chassis Intrusion", true, false, false},
      {2, "Temperature Alarm", true, false, false},
      {3, "Power Supply Failure", false, false, false},
      {4, "Watchdog Expired", true, false, false},
  };
  state.controlFunctions = {
      {1, "Remote Power Down", true},
      {2, "Remote Reset", false},
      {3, "Remote Power Up", true},
  };
  return state;
}

// Identities and the address are checked before anything is written. Event and function names are
// checked while writing, but on a throw the partial stream is discarded, so no text is returned.
std::string toText(const AgentState& state) {
  // A line break inside a text would make a second line: refuse to write it.
  for (const std::string& identity : state.identities) {
    if (hasLineBreak(identity)) throw StateFormatError("agent identity holds a line break");
  }
  if (hasLineBreak(state.address)) throw StateFormatError("agent address holds a line break");
  std::ostringstream out;
  out << "state-status=" << state.stateStatus << '\n';
  for (std::size_t i = 0; i < state.identities.size(); ++i) {
    out << "identity" << i + 1 << '=' << state.identities[i] << '\n';
  }
  out << "enabled=" << flagText(state.enabled) << '\n';
  out << "heartbeat=" << flagText(state.heartbeatEnabled) << ' '
      << rangedText(state.heartbeatInterval) << '\n';
  out << "watchdog=" << flagText(state.watchdogEnabled) << ' ' << rangedText(state.watchdogTimeout)
      << ' ' << state.watchdogExtra << '\n';
  out << "retry-count=" << rangedText(state.retryCount) << '\n';
  out << "retry-interval=" << rangedText(state.retryInterval) << '\n';
  out << "event-polling=" << rangedText(state.pollingInterval) << ' ' << flagText(state.autoClear)
      << '\n';
  out << "destination=" << state.port << ' ' << state.address << '\n';
  for (const AgentEvent& event : state.events) {
    if (hasLineBreak(event.name)) throw StateFormatError("agent event name holds a line break");
    out << "event=" << event.id << ' ' << flagText(event.enabled) << ' '
        << flagText(event.activated) << ' ' << flagText(event.staysActivated) << ' ' << event.name
        << '\n';
  }
  for (const ControlFunction& function : state.controlFunctions) {
    if (hasLineBreak(function.name))
      throw StateFormatError("agent function name holds a line break");
    out << "control=" << function.id << ' ' << flagText(function.enabled) << ' ' << function.name
        << '\n';
  }
  // The status is written only when the optional holds one. The result is written as eight
  // uppercase hex digits of its bit pattern, so -1 becomes FFFFFFFF.
  for (const auto& [operation, failure] : state.failures) {
    out << "fail=" << operation;
    if (failure.status) out << " status=" << *failure.status;
    char hr[16];
    std::snprintf(hr, sizeof hr, "%08X", static_cast<unsigned>(failure.result));
    out << " hr=" << hr << '\n';
  }
  return out.str();
}

// Missing keys keep AgentState's initial values, not those of defaultAgentState. Repeated
// single-value keys overwrite earlier ones. Each event or control line appends one entry, and a
// second fail line for the same operation replaces the first.
AgentState fromText(std::string_view text) {
  AgentState state;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The clamp lets a final line without '\n' empty the text instead of skipping past its end.
    text.remove_prefix(std::min(end + 1, text.size()));
    ++lineNumber;
    // Accepts CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The key ends at the first '='. Text fields such as names may themselves contain '='.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      throw StateFormatError("agent state line " + std::to_string(lineNumber) + ": no '='");
    }
    const std::string_view key = line.substr(0, equals);
    Fields fields(line.substr(equals + 1), lineNumber);
    if (key == "state-status") {
      state.stateStatus = fields.number<std::int32_t>();
    } else if (key.size() == 9 && key.substr(0, 8) == "identity" && key[8] >= '1' &&
               key[8] <= '5') {
      state.identities[static_cast<std::size_t>(key[8] - '1')] = fields.rest();
    } else if (key == "enabled") {
      state.enabled = fields.flag();
    } else if (key == "heartbeat") {
      state.heartbeatEnabled = fields.flag();
      state.heartbeatInterval = rangedFrom(fields);
    } else if (key == "watchdog") {
      state.watchdogEnabled = fields.flag();
      state.watchdogTimeout = rangedFrom(fields);
      state.watchdogExtra = fields.number<std::uint32_t>();
    } else if (key == "retry-count") {
      state.retryCount = rangedFrom(fields);
    } else if (key == "retry-interval") {
      state.retryInterval = rangedFrom(fields);
    } else if (key == "event-polling") {
      state.pollingInterval = rangedFrom(fields);
      state.autoClear = fields.flag();
    } else if (key == "destination") {
      state.port = fields.number<std::uint16_t>();
      state.address = fields.rest();
    } else if (key == "event") {
      AgentEvent event;
      event.id = fields.number<std::int32_t>();
      event.enabled = fields.flag();
      event.activated = fields.flag();
      event.staysActivated = fields.flag();
      event.name = fields.rest();
      state.events.push_back(std::move(event));
    } else if (key == "control") {
      ControlFunction function;
      function.id = fields.number<std::int32_t>();
      function.enabled = fields.flag();
      function.name = fields.rest();
      state.controlFunctions.push_back(std::move(function));
    } else if (key == "fail") {
      // Unlike other lines, a fail line is split on any whitespace. After the operation name, any
      // number of status= and hr= words may follow, and a later word overrides an earlier one. An
      // empty operation name is rejected by isAgentOperation.
      std::string rest = fields.rest();
      std::istringstream words(rest);
      std::string operation;
      words >> operation;
      if (!isAgentOperation(operation)) fields.fail("an agent operation");
      InjectedFailure failure;
      std::string word;
      while (words >> word) {
        if (word.rfind("status=", 0) == 0) {
          Fields value(std::string_view(word).substr(7), lineNumber);
          failure.status = value.number<std::int32_t>();
        } else if (word.rfind("hr=", 0) == 0) {
          Fields value(std::string_view(word).substr(3), lineNumber);
          // hr is read as unsigned hex and then reinterpreted, so FFFFFFFF reads back as -1 and
          // matches what toText wrote.
          failure.result = static_cast<std::int32_t>(value.number<std::uint32_t>(16));
        } else {
          fields.fail("status=<decimal> or hr=<hex>");
        }
      }
      state.failures[operation] = failure;
      // rest() has already emptied the fields, so the end check is skipped.
      continue;
    } else {
      throw StateFormatError("agent state line " + std::to_string(lineNumber) + ": unknown key '" +
                             std::string(key) + "'");
    }
    // Rejects extra fields, for example "enabled=1 2".
    fields.end();
  }
  return state;
}

// Exact, case-sensitive match by a linear scan of kOperations.
bool isAgentOperation(std::string_view name) noexcept {
  for (std::string_view operation : kOperations) {
    if (operation == name) return true;
  }
  return false;
}

}  // namespace tessel::aolagent
