// Message boxes of the host platform layer.  The host has no screen: a box
// is recorded as one line of the desktop's journal in the machine state
// (desktop/Default.journal: owner, caption, text, style and result, in the
// stand-ins' journal form) and answers IDOK at once.  Tests that need a box
// to stay open, as one does while nobody clicks it, hold the boxes.
#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/host/messages.h"
#include "platform/host/win_types.h"

#define MB_OK 0x00000000L
#define MB_ICONERROR 0x00000010L
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define MB_ICONINFORMATION 0x00000040L
#define MB_ICONASTERISK MB_ICONINFORMATION
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_SERVICE_NOTIFICATION 0x00200000L
#define IDOK 1

// Shows the box (records it in the desktop journal) and answers IDOK when
// it is closed: at once, or when tessel::host::holdMessageBoxes lets go.
// Fails with 0 (ERROR_NOT_ENOUGH_MEMORY) when the journal cannot be written.
extern "C" int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

namespace tessel::host {

// While `hold` is set, every box stays open, its caller blocked, until
// holdMessageBoxes(false) closes them all (each answering IDOK).
void holdMessageBoxes(bool hold);

// How many boxes are open at this moment.
std::size_t openMessageBoxes();

// The desktop's journal: <state>/desktop/Default.journal.
std::filesystem::path desktopJournalPath();

}  // namespace tessel::host
