// A program's entry routine as the platform calls it.  A program that
// defines WinMain links the target tessel_win_main: on the host that is the
// layer's main, which calls WinMain as the platform's start-up code does.
#pragma once

#include "platform/host/modules.h"
#include "platform/host/win_types.h"

// The entry routine: the program's own module, null, the command line
// without the program's name (arguments with blanks or quotes quoted as the
// platform's command-line rules read them back), and the show state
// SW_SHOWDEFAULT.  Returns the process's exit code.
extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                              int nShowCmd);
