// aolprov's entry point: the platform's own (WinMain receives the command
// line without the program's name; the host's main builds the same line
// from its arguments), and nothing else.
#include "aolprov/aolprov_server.h"
#include "server/command_line.h"

#ifdef _WIN32
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  return tessel::server::serverMain(tessel::aolprov::aolprovServer(), commandLine);
}
#else
int main(int argc, char** argv) {
  const std::string commandLine = tessel::server::commandLineFromArguments(argc, argv);
  return tessel::server::serverMain(tessel::aolprov::aolprovServer(), commandLine.c_str());
}
#endif
