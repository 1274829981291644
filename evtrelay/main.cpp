// evtrelay's entry point: the platform's own, which receives the command
// line without the program's name, and nothing else.
#include "evtrelay/evtrelay_server.h"
#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  return tessel::server::serverMain(tessel::evtrelay::evtrelayServer(), commandLine);
}
