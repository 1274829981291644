// Threads of the host platform layer: real threads that run a start routine,
// each with a thread identifier of the platform's kind and a thread object
// that is signalled, with the routine's exit code, when the thread ends.
#pragma once

#include "platform/host/security.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);

#define STILL_ACTIVE 259L

// Starts a thread running `lpStartAddress(lpParameter)` and returns a handle
// to its thread object; `*lpThreadId` (when given) receives its identifier.
// Creation flags are not supported on the host: anything other than 0 fails
// with ERROR_INVALID_PARAMETER.
extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                               LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                               DWORD dwCreationFlags, LPDWORD lpThreadId);

// The calling thread's identifier: never 0, and never the same for two
// threads of the process.
extern "C" DWORD GetCurrentThreadId();

// Suspends the calling thread for `dwMilliseconds`; 0 yields.
extern "C" void Sleep(DWORD dwMilliseconds);

// The thread's exit code, or STILL_ACTIVE while it runs.
extern "C" BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
