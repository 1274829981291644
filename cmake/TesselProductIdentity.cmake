# The servers' identities as their headers define them (class and
# application identifiers, descriptions, event-log source), read once here
# so that the version resources and the installer's registry tables say
# exactly what the programs' own registration writes.

# tessel_text_constant(header name out): the text of
# `inline constexpr char name[] = "...";` in `header`.
function(tessel_text_constant header name out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "constexpr char ${name}\\[\\] = \"")
  if(NOT lines MATCHES "= \"([^\"]*)\"")
    message(FATAL_ERROR "${header} defines no text constant ${name}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

tessel_text_constant(aolprov/aolprov_server.h kAolProviderAppId TESSEL_AOL_APPID)
tessel_text_constant(aolprov/aolprov_server.h kAolProviderClsid TESSEL_AOL_CLSID)
tessel_text_constant(aolprov/aolprov_server.h kAolProviderDescription TESSEL_AOL_DESCRIPTION)
tessel_text_constant(evtrelay/evtrelay_identity.h kEventRelayAppId TESSEL_RELAY_APPID)
tessel_text_constant(evtrelay/evtrelay_identity.h kEventRelayClsid TESSEL_RELAY_CLSID)
tessel_text_constant(evtrelay/evtrelay_identity.h kEventRelayDescription TESSEL_RELAY_DESCRIPTION)
tessel_text_constant(evtrelay/evtrelay_identity.h kEventLogSource TESSEL_RELAY_EVENT_SOURCE)
