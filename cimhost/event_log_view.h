// The Application event log as an event viewer shows it: record number,
// time, type, source, identifier and the text that the source's registered
// message file formats from the entry's strings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cimhost/output.h"
#include "platform/platform.h"

namespace tessel::cimhost {

struct LogEntryView {
  DWORD record = 0;
  DWORD timeGenerated = 0;  // seconds since 1970, UTC
  WORD type = 0;
  std::string source;
  DWORD eventId = 0;
  std::vector<std::string> strings;  // UTF-8
  std::string text;                  // UTF-8, without the trailing line break
};

// The entries of the Application log, newest first: only those of
// `source` (compared without regard to A-Z case) unless it is empty, and at
// most `count` unless it is 0.
std::vector<LogEntryView> readApplicationLog(const std::string& source, std::size_t count);

// The text of an entry with identifier `eventId` and `strings` (ANSI) from
// `source`: the message of the source's EventMessageFile with the strings
// inserted, or, when the source or its message is not found, the event
// viewer's notice followed by the strings.
std::string entryText(const std::string& source, DWORD eventId,
                      const std::vector<std::string>& strings);

// The entry type's name: Error, Warning, Information, Success, Audit
// Success, Audit Failure.
std::string entryTypeName(WORD type);

// The entries as a listing (Record, Time, Type, Source, ID, Text; JSON rows
// also carry the strings).
Listing logListing(const std::vector<LogEntryView>& entries);

}  // namespace tessel::cimhost
