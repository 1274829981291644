// Events, mutexes and interlocked operations of the host platform layer,
// with the platform's names, flags and results.  Named objects share one
// namespace within the process, across object kinds.
#pragma once

#include "platform/host/security.h"

// Access rights of events and mutexes.
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x001F0003
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x001F0001

// Creates an event (manual-reset or auto-reset, signalled or not), or opens
// the existing event of `lpName` and reports ERROR_ALREADY_EXISTS; a name
// held by another kind of object fails with ERROR_INVALID_HANDLE.
extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                               BOOL bInitialState, LPCSTR lpName);
// Opens the existing event `lpName`; ERROR_FILE_NOT_FOUND when there is none.
extern "C" HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Signals the event: every waiter of a manual-reset event goes, one waiter
// of an auto-reset event goes and resets it.
extern "C" BOOL SetEvent(HANDLE hEvent);
// Makes the event non-signalled.
extern "C" BOOL ResetEvent(HANDLE hEvent);

// Creates a mutex, owned by the caller when `bInitialOwner`, or opens the
// existing mutex of `lpName` (without taking it) and reports
// ERROR_ALREADY_EXISTS.  A mutex is recursive for its owning thread.
extern "C" HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                               LPCSTR lpName);
// Opens the existing mutex `lpName`; ERROR_FILE_NOT_FOUND when there is none.
extern "C" HANDLE OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Gives up one level of the caller's ownership; fails with ERROR_NOT_OWNER
// when the calling thread does not own the mutex.
extern "C" BOOL ReleaseMutex(HANDLE hMutex);

// The interlocked operations on a 32-bit value, each a full barrier.  The
// increment and decrement return the new value; the exchanges return the
// value that was there before.
inline LONG InterlockedIncrement(LONG volatile* addend) {
  return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* addend) {
  return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}
