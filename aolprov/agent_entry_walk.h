// The walk over one of the agent's entry lists (events or control
// functions) that every list reader and writer shares.
#pragma once

#include "aolprov/agent_contract.h"
#include "common/unique_resource.h"

namespace tessel::aolprov {

// One of the agent's First/Next operations.
using EntryFetch = HRESULT (STDMETHODCALLTYPE IAgentConfig::*)(LONG* identifier, BSTR* name,
                                                               LONG* enabled, LONG* extra,
                                                               LONG* status);

struct EntryList {
  EntryFetch first;
  EntryFetch next;
};

inline constexpr EntryList kEventList{&IAgentConfig::GetFirstEvent, &IAgentConfig::GetNextEvent};
inline constexpr EntryList kControlFunctionList{&IAgentConfig::GetFirstControlFunction,
                                                &IAgentConfig::GetNextControlFunction};

// Walks one of the agent's entry lists: First, then Next while the last
// status is 0, stopping when Next fails.  Each entry's identifier, name
// (freed after the visit) and flag go to `visit`.  False when First fails.
template <class Visit>
bool walkEntries(IAgentConfig* config, const EntryList& list, Visit&& visit) {
  LONG identifier = 0;
  UniqueBstr name;
  LONG enabled = 0;
  LONG extra = 0;
  LONG status = kStatusPreset;
  if (FAILED((config->*list.first)(&identifier, name.put(), &enabled, &extra, &status))) {
    return false;
  }
  while (status == 0) {
    visit(identifier, name.get(), enabled);
    identifier = 0;
    enabled = 0;
    extra = 0;
    status = kStatusPreset;
    if (FAILED((config->*list.next)(&identifier, name.put(), &enabled, &extra, &status))) break;
  }
  return true;
}

}  // namespace tessel::aolprov
