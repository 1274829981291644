// Thread message queues of the host platform layer.  A thread gets its queue
// the first time it calls GetMessageA or PeekMessageA; until then, and after
// it ends, posting to it fails as on the platform.  The servers own no
// windows, so only thread messages (no window) exist here.
#pragma once

#include "platform/host/win_types.h"

struct HWND__;
using HWND = HWND__*;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_USER 0x0400
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_THREAD_ID 1444L

// Puts a message at the end of the queue of thread `idThread`; fails with
// ERROR_INVALID_THREAD_ID when that thread has no message queue.
extern "C" BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);

// Takes the first message of the calling thread's queue within the filter
// range (0 and 0: any message), waiting for one: nonzero, 0 for WM_QUIT, -1
// for a window handle that the thread does not have.
extern "C" BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);

// As GetMessageA without waiting: nonzero when a message was there; with
// PM_REMOVE it is taken off the queue.  Creates the caller's queue.
extern "C" BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                             UINT wRemoveMsg);

// Hands the message to its window's procedure; thread messages have none,
// so this returns 0.
extern "C" LRESULT DispatchMessageA(const MSG* lpMsg);
