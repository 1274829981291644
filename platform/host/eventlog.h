// The event log of the host platform layer: persistent logs in one
// database under the machine's state directory (eventlog/eventlog.db),
// written by ReportEventA and read back with ReadEventLogA in the
// platform's record layout.  Several threads and processes may write at
// once; a log keeps within its maximum size (MaxSize under its key in the
// registry) by overwriting its oldest records.
#pragma once

#include "platform/host/security.h"

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

#define EVENTLOG_SEQUENTIAL_READ 0x0001
#define EVENTLOG_SEEK_READ 0x0002
#define EVENTLOG_FORWARDS_READ 0x0004
#define EVENTLOG_BACKWARDS_READ 0x0008

#define ERROR_WRITE_FAULT 29L
#define ERROR_EVENTLOG_FILE_CORRUPT 1500L
#define ERROR_LOG_FILE_FULL 1502L
#define RPC_S_SERVER_UNAVAILABLE 1722L

// One record as ReadEventLogA returns it.  The variable part follows the
// fixed part: the source name and the computer name (NUL-terminated), the
// user's security identifier (UserSidOffset, DWORD-aligned), the strings
// (StringOffset, each NUL-terminated), the raw data (DataOffset), padding to
// a DWORD boundary and Length once more.
struct EVENTLOGRECORD {
  DWORD Length;
  DWORD Reserved;  // 0x654c664c, "LfLe"
  DWORD RecordNumber;
  DWORD TimeGenerated;
  DWORD TimeWritten;
  DWORD EventID;
  WORD EventType;
  WORD NumStrings;
  WORD EventCategory;
  WORD ReservedFlags;
  DWORD ClosingRecordNumber;
  DWORD StringOffset;
  DWORD UserSidLength;
  DWORD UserSidOffset;
  DWORD DataLength;
  DWORD DataOffset;
};
using PEVENTLOGRECORD = EVENTLOGRECORD*;

// A handle through which ReportEventA writes entries under `lpSourceName`.
// Only the local computer is served (a null or empty server name); every
// source writes to the Application log.
extern "C" HANDLE RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName);

// Closes a handle of RegisterEventSourceA.
extern "C" BOOL DeregisterEventSource(HANDLE hEventLog);

// Appends one entry with the next record number, the current time, the
// source's name, `wType`, `wCategory`, `dwEventID`, the `wNumStrings`
// strings of `lpStrings` (ANSI text) and `dwDataSize` bytes of raw data.
// The user's security identifier is not recorded: the host has no accounts.
extern "C" BOOL ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                             PSID lpUserSid, WORD wNumStrings, DWORD dwDataSize, LPCSTR* lpStrings,
                             LPVOID lpRawData);

// A handle for reading the log `lpSourceName` ("Application", "System" or
// "Security"; any other name opens the Application log, as on the platform).
extern "C" HANDLE OpenEventLogA(LPCSTR lpUNCServerName, LPCSTR lpSourceName);

// Closes a handle of OpenEventLogA.
extern "C" BOOL CloseEventLog(HANDLE hEventLog);

// Copies as many whole records as fit into `lpBuffer`, reading sequentially
// from where the previous read stopped or from record `dwRecordOffset`
// (EVENTLOG_SEEK_READ), forwards or backwards.  Fails with
// ERROR_INSUFFICIENT_BUFFER and the size of the next record in
// `*pnMinNumberOfBytesNeeded` when not even that one fits, and with
// ERROR_HANDLE_EOF when no record is left.
extern "C" BOOL ReadEventLogA(HANDLE hEventLog, DWORD dwReadFlags, DWORD dwRecordOffset,
                              LPVOID lpBuffer, DWORD nNumberOfBytesToRead, DWORD* pnBytesRead,
                              DWORD* pnMinNumberOfBytesNeeded);

// The number of records in the log.
extern "C" BOOL GetNumberOfEventLogRecords(HANDLE hEventLog, PDWORD NumberOfRecords);

// The record number of the oldest record in the log (0 when it is empty).
extern "C" BOOL GetOldestEventLogRecord(HANDLE hEventLog, PDWORD OldestRecord);
