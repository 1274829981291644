// How the provider finds the Alert on LAN agent: the presence key first,
// then the agent's COM class, created once per interface used.
#pragma once

#include "aolprov/agent_contract.h"
#include "common/com_ptr.h"

namespace tessel::aolprov {

// True when HKEY_LOCAL_MACHINE\SOFTWARE\Intel\Alert on LAN\Agent opens for
// reading; the key is closed at once.
bool agentPresent() noexcept;

// A new agent object asked for `Interface` (class context 21, no outer
// object); empty when the agent cannot be created.
template <class Interface>
ComPtr<Interface> createAgent() noexcept {
  ComPtr<Interface> agent;
  CoCreateInstance(CLSID_AlertOnLanAgent, nullptr, kAgentClassContext, interfaceId<Interface>(),
                   agent.putVoid());
  return agent;
}

// The agent's readiness: its state status is 0 (after which `notify`, when
// given, is asked to Check), its first identity string reads as a non-zero
// hexadecimal number and its fourth not as 0x7FFF.  False when `config` is
// null.
bool agentReady(IAgentConfig* config, IAgentNotify* notify) noexcept;

}  // namespace tessel::aolprov
