// The agent's installation, its state and journal, and its callbacks.
#include "cimhost/agent_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "aolprov/agent_contract.h"
#include "aolprov/unsigned_text.h"
#include "cim/event_query.h"
#include "cimhost/command_error.h"
#include "cimhost/objects.h"
#include "cimhost/output.h"
#include "cimhost/standin_commands.h"
#include "common/com_ptr.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "platform/host/machine_state.h"
#include "standins/aolagent/agent_control.h"
#include "standins/aolagent/agent_installation.h"
#include "standins/aolagent/agent_state.h"
#include "standins/aolagent/agent_store.h"

#ifndef CIMHOST_AOLAGENT_MODULE
#error "CIMHOST_AOLAGENT_MODULE names the built agent stand-in"
#endif
#ifndef CIMHOST_STANDIN_INSTALL_DIR
#error "CIMHOST_STANDIN_INSTALL_DIR names the built stand-ins' install folder"
#endif

namespace tessel::cimhost {

namespace fs = std::filesystem;

namespace {

// HKLM key whose TESSELPATH value suiteInstallDirectory reads and installMessageModules writes;
// its absence decides whether agent install also places the message modules.
constexpr char kSuiteKey[] = "SOFTWARE\\Velmar\\Tessel";
// The event class whose bound filters tetherConsumerBound looks for; agentTetherCommand names it
// in its error and report messages.
constexpr char kTetherClass[] = "VELSYS_LANTetherEvent";
// How long tether and notify wait for the provider's registration: well
// beyond the hosted provider's own schedule (12 pauses of 100 ms).
constexpr DWORD kRegistrationWaitMs = 5000;

// The module path in the machine's own form: it is handed to installAgent and uninstallAgent and
// shown in reports. agentModuleFile is the same place as a file on this host.
std::string agentModule() {
  return std::string(kAgentInstallFolder) + "\\aolagent.dll";
}

// The file the module is copied to. hostPathOf maps the install folder into the machine state, and
// the file name is taken from the built module.
fs::path agentModuleFile() {
  return host::hostPathOf(kAgentInstallFolder) / fs::path(CIMHOST_AOLAGENT_MODULE).filename();
}

// The module the agent's class names under InprocServer32; empty when the
// class is not registered.
std::string registeredModule() {
  UniqueHkey key;
  const std::string path = aolagent::agentClassKey() + "\\InprocServer32";
  // Any failure to open counts as not registered, and that includes a missing key.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    return {};
  }
  char buffer[MAX_PATH] = {};
  // The size is one byte short of the buffer, so the zeroed last byte ends the string even when
  // the stored value has no terminator of its own.
  DWORD size = sizeof buffer - 1;
  // A null value name reads the key's default value.
  if (RegQueryValueExA(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                       &size) != ERROR_SUCCESS) {
    return {};
  }
  return buffer;
}

// Gives nullopt when the key or its TESSELPATH value cannot be read. agentInstallCommand treats
// that as "no message modules placed yet".
std::optional<std::string> suiteInstallDirectory() {
  UniqueHkey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSuiteKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  char buffer[MAX_PATH] = {};
  DWORD size = sizeof buffer - 1;
  if (RegQueryValueExA(key.get(), "TESSELPATH", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                       &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::string(buffer);
}

// The message modules that describe the agent's tether events, placed as
// the suite's installation places them, with TESSELPATH naming them.
void installMessageModules() {
  // The source is the built ci folder. The target is the ci folder under the host's mapping of
  // kStandinInstallDirectory.
  const fs::path built = fs::path(CIMHOST_STANDIN_INSTALL_DIR) / "ci";
  const std::string folder = std::string(kStandinInstallDirectory) + "\\ci";
  const fs::path target = host::hostPathOf(folder);
  fs::create_directories(target);
  for (const char* name : {"tesselnlven.so", "tesselnlvde.so"}) {
    std::error_code ignored;
    // Any earlier copy is removed first, ignoring the error when there is none, because copy_file
    // with default options fails on an existing target.
    fs::remove(target / name, ignored);
    // This overload throws filesystem_error when the copy fails, and that error leaves the install
    // command.
    fs::copy_file(built / name, target / name);
  }
  UniqueHkey key;
  const std::string value = kStandinInstallDirectory;
  // The size counts the terminating NUL, as REG_SZ data is stored with it.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSuiteKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS ||
      RegSetValueExA(key.get(), "TESSELPATH", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS) {
    throw CommandError(std::string("cannot write HKLM\\") + kSuiteKey + " TESSELPATH");
  }
}

std::string hexText(HRESULT value) {
  char text[16];
  // The cast through DWORD prints a negative HRESULT as its 32-bit pattern. For example, E_FAIL
  // prints as 0x80004005, not as a signed number.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<DWORD>(value)));
  return text;
}

// The agent's state, or CommandError naming the file and the line that is
// wrong.
aolagent::AgentState currentState() {
  // Read or parse errors are given a prefix, so the one-line message says they concern the agent's
  // state.
  try {
    return aolagent::readAgentState();
  } catch (const std::exception& error) {
    throw CommandError(std::string("the agent's state: ") + error.what());
  }
}

// Applies `change` to the agent's state in one read-modify-write.
void changeState(const std::function<void(aolagent::AgentState&)>& change) {
  try {
    // Adapts `change` to the callback that changeAgentState takes. The vector argument is ignored
    // and true is always returned.
    aolagent::changeAgentState([&](aolagent::AgentState& state, std::vector<std::string>&) {
      change(state);
      return true;
    });
  } catch (const CommandError&) {
    throw;
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& error) {
    throw CommandError(std::string("the agent's state: ") + error.what());
  }
}

bool agentInstalled() {
  // Needs both the presence key and a registered class module. agentUninstallCommand accepts
  // either one, so a half-done installation can still be removed.
  return aolagent::presenceKeyExists() && !registeredModule().empty();
}

// Why the agent is not ready, as the provider tests readiness (presence
// key and class, state status, first and fourth identity); nothing when
// it is.  The state is read only when the agent is installed.
std::optional<std::string> notReadyReason() {
  if (!agentInstalled()) return "the Alert on LAN agent is not installed (cimhost agent install)";
  const aolagent::AgentState state = currentState();
  // Any nonzero status makes the agent not ready, and it is checked before the identities.
  if (state.stateStatus != 0) {
    return "the agent is not ready: its state status is " + std::to_string(state.stateStatus);
  }
  // Each identity is parsed as base-16 text with the provider's own reader, so the check sees the
  // same numbers the provider does.
  const auto identity = [&](std::size_t index) {
    return aolprov::readUnsigned(utf8ToWide(state.identities[index]).c_str(), 16);
  };
  if (identity(0) == 0) return "the agent is not ready: its first identity reads as 0";
  if (identity(3) == 0x7FFF) return "the agent is not ready: its fourth identity reads as 0x7FFF";
  return std::nullopt;
}

// The agent's control interface, made in this process; raises
// CommandError when it cannot be made.
ComPtr<IAgentControl> agentControl() {
  ComPtr<IAgentControl> control;
  // In-process activation: the control object lives in cimhost's process, next to the provider
  // hosted there.
  const HRESULT hr = CoCreateInstance(CLSID_AlertOnLanAgent, nullptr, CLSCTX_INPROC_SERVER,
                                      interfaceId<IAgentControl>(), control.putVoid());
  if (FAILED(hr)) throw CommandError("the agent cannot be created: " + hexText(hr));
  return control;
}

// Waits up to kRegistrationWaitMs for a callback object at the agent; the
// number held then.
LONG waitForCallbacks(IAgentControl* control) {
  LONG count = 0;
  // Polls every 20 ms. With 5000 ms that is at most 251 checks, at waited = 0, 20, ..., 5000. It
  // returns the last count, which may still be 0.
  for (DWORD waited = 0;; waited += 20) {
    control->CountSinks(&count);
    if (count > 0 || waited >= kRegistrationWaitMs) return count;
    Sleep(20);
  }
}

// Whether an event filter bound to a consumer selects the tether events
// (names their class or a superclass of it).
bool tetherConsumerBound(const CommandContext& context) {
  IWbemServices* services = context.session.services();
  const ComPtr<IWbemClassObject> tether = context.session.classObject(kTetherClass);
  // Walks every filter-to-consumer binding in the session's namespace and resolves each one's
  // Filter path.
  for (const auto& binding : instancesOf(services, "__FilterToConsumerBinding")) {
    ComPtr<IWbemClassObject> filter;
    try {
      filter = objectAt(services, textOf(binding.get(), "Filter"));
    } catch (const CommandError&) {
      continue;  // a binding to a filter that is gone
    }
    // Only a query that parses to an EventQuery alternative of the variant is considered. Any
    // other parse result is skipped.
    const auto query = cim::parseEventQuery(utf8ToWide(textOf(filter.get(), "Query")));
    const auto* parsed = std::get_if<cim::EventQuery>(&query);
    // A query that names a target class is not a tether filter, even if its event class matches.
    if (parsed != nullptr && !parsed->targetClass &&
        inheritsFrom(tether.get(), wideToUtf8(parsed->eventClass).c_str())) {
      return true;
    }
  }
  return false;
}

// Has the agent report `code` with `detail` to its callbacks once one is
// held, and waits until what they raised reached its consumers.  Raises
// CommandError when no callback came or a consumer did not receive it.
LONG notifyAndDeliver(const CommandContext& context, LONG code, BSTR detail) {
  const ComPtr<IAgentControl> control = agentControl();
  // The agent is created before the wait. If no callback arrives within the limit, nothing is
  // notified.
  if (waitForCallbacks(control.get()) == 0) {
    throw CommandError("no provider registered with the agent within " +
                       std::to_string(kRegistrationWaitMs / 1000) +
                       " s (what the agent was asked: cimhost agent journal)");
  }
  // The baseline is taken before Notify, so only failures caused by this notification are counted.
  // For example, 2 before and 3 after reports one consumer.
  const std::size_t failedBefore = context.session.deliveryFailures().count;
  LONG delivered = 0;
  const HRESULT hr = control->Notify(code, detail, &delivered);
  if (FAILED(hr)) throw CommandError("the agent did not notify: " + hexText(hr));
  // Lets the session finish delivering what the callbacks raised before the failure counts are
  // compared.
  context.session.waitForEvents();
  const auto failures = context.session.deliveryFailures();
  if (failures.count > failedBefore) {
    throw CommandError(std::to_string(failures.count - failedBefore) +
                       " bound consumer(s) did not receive the event (last: " + failures.last +
                       ")");
  }
  return delivered;
}

std::size_t countOption(const Invocation& invocation) {
  const auto text = option(invocation, "count");
  // A missing option gives 0, which agentJournalCommand reads as "no limit".
  if (!text) return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
  // strtoull accepts a leading minus by wrapping it to a huge value, so "-5" is rejected here
  // explicitly. "12x" fails the end check, and "0" fails the zero check.
  if (text->empty() || *end != '\0' || (*text)[0] == '-' || value == 0) {
    throw UsageError("--count needs a positive number, not \"" + *text + "\"");
  }
  return static_cast<std::size_t>(value);
}

// The state's lines split at their first "=".
std::vector<std::pair<std::string, std::string>> stateLines(const aolagent::AgentState& state) {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string text = aolagent::toText(state);
  std::size_t start = 0;
  // Walks toText's newline-ended lines. For example, "watchdog=0 600 30 600 0" becomes the pair
  // watchdog and "0 600 30 600 0". A value may itself contain '='.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    lines.push_back({line.substr(0, equals), line.substr(equals + 1)});
    start = end + 1;
  }
  return lines;
}

// The first field of a line's value: an entry's identifier.
std::string firstField(const std::string& value) {
  // A value without a space yields the whole value, because find gives npos and substr then runs
  // to the end.
  return value.substr(0, value.find(' '));
}

}  // namespace

void stopAgentCallbacks() noexcept {
  try {
    const std::string module = registeredModule();
    // Acts only when the class is registered and its module is already loaded here.
    // GetModuleHandleA never loads it, so stopping never starts the agent.
    if (module.empty() || GetModuleHandleA(module.c_str()) == nullptr) return;
    ComPtr<IAgentControl> control;
    if (SUCCEEDED(CoCreateInstance(CLSID_AlertOnLanAgent, nullptr, CLSCTX_INPROC_SERVER,
                                   interfaceId<IAgentControl>(), control.putVoid()))) {
      control->Stop();
    }
  } catch (...) {
    // Nothing held, or nothing to stop it with: the server lock falls as it
    // would without the agent.
  }
}

void agentInstallCommand(const Invocation& invocation, std::string& output) {
  const fs::path built = CIMHOST_AOLAGENT_MODULE;
  std::error_code error;
  // Checked before any change, so a missing build leaves the machine as it was.
  if (!fs::is_regular_file(built, error)) {
    throw CommandError("the agent stand-in " + built.string() + " is not built (build aolagent)");
  }
  // Decided before anything is written. The message modules are placed only when TESSELPATH was
  // absent beforehand, so an existing suite installation is left alone.
  const bool withMessages = !suiteInstallDirectory().has_value();
  const fs::path folder = host::hostPathOf(kAgentInstallFolder);
  fs::create_directories(folder);
  // A new file, never one written over: a process may have the old one
  // loaded.
  fs::remove(agentModuleFile(), error);
  fs::copy_file(built, agentModuleFile());
  // Runs the module's registration. On failure, the freshly copied file is removed again so no
  // unregistered module remains.
  const HRESULT hr = aolagent::installAgent(agentModule());
  if (FAILED(hr)) {
    fs::remove(agentModuleFile(), error);
    throw CommandError("the agent's DllRegisterServer failed: " + hexText(hr));
  }
  appendReport(output, invocation.json,
               "Installed the Alert on LAN agent stand-in " + agentModule() +
                   " (its class and the presence key HKLM\\" + aolprov::kAgentPresenceKey + ").",
               {{"module", Datum::string(agentModule())},
                {"presenceKey", Datum::string(aolprov::kAgentPresenceKey)}});
  if (withMessages) {
    // Runs after the agent's own report. It throws CommandError if the TESSELPATH value cannot be
    // written.
    installMessageModules();
    appendReport(output, invocation.json,
                 std::string("Installed the suite's message modules, which describe the agent's "
                             "tether events, with TESSELPATH=") +
                     kStandinInstallDirectory + ".",
                 {{"TESSELPATH", Datum::string(kStandinInstallDirectory)}});
  }
}

void agentUninstallCommand(const Invocation& invocation, std::string& output) {
  // Refuses only when neither the presence key nor the class registration is present.
  if (!aolagent::presenceKeyExists() && registeredModule().empty()) {
    throw CommandError("the Alert on LAN agent is not installed");
  }
  std::error_code error;
  HRESULT hr = S_OK;
  // With the module file present, its own unregistration runs. Without the file, the registration
  // is removed directly.
  if (fs::is_regular_file(agentModuleFile(), error)) {
    hr = aolagent::uninstallAgent(agentModule());
  } else {
    hr = aolagent::removeAgentRegistration();  // the module is gone already
  }
  if (FAILED(hr)) throw CommandError("the agent's DllUnregisterServer failed: " + hexText(hr));
  // Removal errors are ignored, for example when the file was never there.
  fs::remove(agentModuleFile(), error);
  appendReport(output, invocation.json,
               "Uninstalled the Alert on LAN agent stand-in; its state and journal stay in " +
                   std::string(aolagent::kAgentFolder) + ".",
               {{"uninstalled", Datum::string(agentModule())}});
}

void agentShowCommand(const Invocation& invocation, std::string& output) {
  // The state is read first, so a malformed state file fails the command before any row is built.
  const aolagent::AgentState state = currentState();
  Listing listing{{"Setting", "Value"}, {}, "No settings."};
  const auto row = [&](const std::string& name, Datum value) {
    listing.rows.push_back({{"Setting", Datum::string(name)}, {"Value", std::move(value)}});
  };
  // Fixed rows come first: installed, module (null when unregistered) and ready. Then there is one
  // row for each state line, in toText's order.
  const std::string module = registeredModule();
  row("installed", Datum::flag(agentInstalled()));
  row("module", module.empty() ? Datum::null() : Datum::string(module));
  row("ready", Datum::flag(!notReadyReason()));
  for (const auto& [name, value] : stateLines(state)) row(name, Datum::string(value));
  appendListing(output, invocation.json, listing);
}

void agentSetCommand(const Invocation& invocation, std::string& output) {
  // Operands start at index 2, after "agent set".
  const std::vector<Assignment> assignments = parseAssignments(invocation.words, 2);
  for (const Assignment& assignment : assignments) {
    // Checked for every assignment before the state is touched. Failure lines have their own
    // syntax in agentFailCommand.
    if (assignment.name == "fail") throw UsageError("failures are set with agent fail");
  }
  std::string changed;
  // Edits the textual form line by line and then rebuilds the state with fromText, so every value
  // is checked by the state file's own parser.
  changeState([&](aolagent::AgentState& state) {
    auto lines = stateLines(state);
    for (const Assignment& assignment : assignments) {
      // event and control lines are entries keyed by their first field. Every other name is a
      // single setting that must already exist.
      const bool entry = assignment.name == "event" || assignment.name == "control";
      bool replaced = false;
      for (auto& [name, value] : lines) {
        if (name != assignment.name) continue;
        // For example, "event=7 ..." replaces only the event line whose first field is 7. When
        // there is no match, a new event line is appended.
        if (entry && firstField(value) != firstField(assignment.text)) continue;
        value = assignment.text;
        replaced = true;
        break;
      }
      // An unknown plain setting is a usage error, while an unknown entry identifier adds a line.
      if (!replaced && !entry) {
        throw UsageError("the agent has no setting " + assignment.name +
                         " (see cimhost agent show)");
      }
      if (!replaced) lines.push_back({assignment.name, assignment.text});
      changed += (changed.empty() ? "" : ", ") + assignment.name + "=" + assignment.text;
    }
    std::string text;
    for (const auto& [name, value] : lines) text += name + "=" + value + "\n";
    try {
      // A format error becomes CommandError. changeState passes it through unchanged.
      state = aolagent::fromText(text);
    } catch (const aolagent::StateFormatError& error) {
      throw CommandError(std::string("not a setting of the agent: ") + error.what());
    }
  });
  appendReport(output, invocation.json, "Set the agent's " + changed + ".",
               {{"set", Datum::string(changed)}});
}

void agentFailCommand(const Invocation& invocation, std::string& output) {
  const auto& words = invocation.words;
  // words[2] exists because the command table requires at least one operand.
  const std::string& operation = words[2];
  if (!aolagent::isAgentOperation(operation)) {
    throw UsageError("the agent has no operation " + operation);
  }
  // Only a lone "off" after the operation clears the failure.
  const bool off = words.size() == 4 && words[3] == "off";
  std::optional<aolagent::InjectedFailure> failure;
  if (!off) {
    if (words.size() == 3) throw UsageError("agent fail needs status=N, hr=HEX or off");
    // Builds a state line such as "fail=OP status=5 hr=HEX" and parses it with fromText, so the
    // command's words are checked exactly as a state file line would be.
    std::string line = "fail=" + operation;
    for (std::size_t i = 3; i < words.size(); ++i) line += " " + words[i];
    try {
      failure = aolagent::fromText(line).failures.at(operation);
    } catch (const aolagent::StateFormatError&) {
      // substr(5) drops the "fail=" prefix, so the message quotes the user's own words.
      throw UsageError("agent fail takes status=<decimal> and hr=<hex>, not \"" + line.substr(5) +
                       "\"");
    }
  }
  // All parsing finishes before changeState, keeping every check ahead of the change.
  changeState([&](aolagent::AgentState& state) {
    if (failure) {
      state.failures[operation] = *failure;
    } else {
      // Clearing an operation that does not fail is not an error, because erasing a missing key
      // does nothing.
      state.failures.erase(operation);
    }
  });
  // The status appears only when the failure carries one. The result is always shown.
  const std::string line =
      failure ? operation + " now fails (" +
                    (failure->status ? "status " + std::to_string(*failure->status) + ", "
                                     : std::string()) +
                    "result " + hexText(failure->result) + ")."
              : operation + " no longer fails.";
  appendReport(
      output, invocation.json, line,
      {{"operation", Datum::string(operation)}, {"fails", Datum::flag(failure.has_value())}});
}

void agentJournalCommand(const Invocation& invocation, std::string& output) {
  const std::size_t count = countOption(invocation);
  std::vector<std::string> lines;
  try {
    lines = aolagent::readJournal();
  } catch (const std::exception& error) {
    throw CommandError(std::string("the agent's journal: ") + error.what());
  }
  if (count != 0 && lines.size() > count) lines.erase(lines.begin(), lines.end() - count);
  if (invocation.json) {
    std::vector<Datum> items;
    for (const std::string& line : lines) items.push_back(Datum::string(line));
    // JSON output is always one record with a list, even when that list is empty.
    output += jsonText(Record{{"journal", Datum::list(std::move(items))}}) + "\n";
    return;
  }
  if (lines.empty()) output += "No entries.\n";
  for (const std::string& line : lines) output += line + "\n";
}

void agentTetherCommand(const CommandContext& context) {
  // The command table allows exactly one operand, so words[2] exists.
  const std::string& word = context.invocation.words[2];
  LONG code = 0;
  if (word == "broken") {
    // Only these two words are accepted, and each maps to its fixed code.
    code = 3;
  } else if (word == "restored") {
    code = 18;
  } else {
    throw UsageError("agent tether needs broken or restored, not \"" + word + "\"");
  }
  // The consumer binding is checked before readiness, and both before the agent is created.
  // Nothing is notified when either check fails.
  if (!tetherConsumerBound(context)) {
    throw CommandError(std::string("no consumer is bound to ") + kTetherClass +
                       " (cimhost consumer create log --event " + kTetherClass + ")");
  }
  if (const auto reason = notReadyReason()) throw CommandError(*reason);
  // UniqueBstr frees the detail string when the command returns or throws.
  const UniqueBstr detail(SysAllocString(utf8ToWide("network tether " + word).c_str()));
  const LONG delivered = notifyAndDeliver(context, code, detail.get());
  context.report("The agent reported the tether " + word + " (code " + std::to_string(code) +
                     ") to " + std::to_string(delivered) + " callback(s); " + kTetherClass +
                     " reached its consumers.",
                 {{"code", Datum::number(std::to_string(code))},
                  {"callbacks", Datum::number(std::to_string(delivered))}});
}

void agentNotifyCommand(const CommandContext& context) {
  const auto& words = context.invocation.words;
  char* end = nullptr;
  // Parsed as long long and then range-checked, so values outside 32 bits are rejected instead of
  // being truncated by the LONG cast. 4294967296 fails, and -1 passes.
  const long long code = std::strtoll(words[2].c_str(), &end, 10);
  if (words[2].empty() || *end != '\0' || code < INT32_MIN || code > INT32_MAX) {
    throw UsageError("agent notify needs a decimal code, not \"" + words[2] + "\"");
  }
  if (const auto reason = notReadyReason()) throw CommandError(*reason);
  UniqueBstr detail;
  // Without a fourth word, a null BSTR is passed as the detail.
  if (words.size() > 3) detail.reset(SysAllocString(utf8ToWide(words[3]).c_str()));
  const LONG delivered = notifyAndDeliver(context, static_cast<LONG>(code), detail.get());
  context.report("The agent reported code " + std::to_string(code) +
                     (words.size() > 3 ? " with \"" + words[3] + "\"" : " without a detail") +
                     " to " + std::to_string(delivered) +
                     " callback(s); their answers are in cimhost agent journal.",
                 {{"code", Datum::number(std::to_string(code))},
                  {"callbacks", Datum::number(std::to_string(delivered))}});
}

}  // namespace tessel::cimhost
