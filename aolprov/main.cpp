// aolprov's entry point: the platform's own, which receives the command
// line without the program's name, and nothing else.
#include "aolprov/aolprov_server.h"
#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  return tessel::server::serverMain(tessel::aolprov::aolprovServer(), commandLine);
}
