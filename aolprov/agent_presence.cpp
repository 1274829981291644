/*
 * Tests whether the Alert on LAN agent is installed and whether it answers. Presence is the
 * opening of a registry key only. Readiness needs a config state status of 0 and identity strings
 * that pass two numeric tests.
 */
#include "aolprov/agent_presence.h"

#include "aolprov/unsigned_text.h"
#include "common/unique_resource.h"

namespace tessel::aolprov {

bool agentPresent() noexcept {
  UniqueHkey key;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAgentPresenceKey, 0, KEY_READ, key.put()) ==
         ERROR_SUCCESS;
}

bool agentReady(IAgentConfig* config, IAgentNotify* notify) noexcept {
  if (config == nullptr) return false;
  LONG status = kStatusPreset;
  config->GetAgentState(&status);
  // Only the status output is tested; the HRESULT of GetAgentState is not used.
  if (status != 0) return false;
  if (notify != nullptr) {
    LONG checkStatus = kStatusPreset;
    // Check's result and status are not used and do not affect readiness.
    notify->Check(0, 0, &checkStatus);
  }
  UniqueBstr identity[5];
  LONG identityStatus = kStatusPreset;
  config->GetIdentityStrings(identity[0].put(), identity[1].put(), identity[2].put(),
                             identity[3].put(), identity[4].put(), &identityStatus);
  // The status of GetIdentityStrings is not tested; only the first and fourth strings, read in
  // base 16, decide the answer.
  const ULONG first = readUnsigned(identity[0].get(), 16);
  const ULONG fourth = readUnsigned(identity[3].get(), 16);
  return first != 0 && fourth != 0x7FFF;
}

}  // namespace tessel::aolprov
