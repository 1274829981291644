// cimhost serve: the system on the network.  The object manager with the
// hosted servers' providers answers CIM-XML operations over HTTP (HTTPS
// with a certificate) until SIGINT or SIGTERM; every request opens its own
// session on the state directory, so the server and one-shot commands share
// the store through its transactions.
//
//   cimhost serve [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]
//                 [--max-connections N] [--timeout SECONDS]
//   cimhost serve --add-user NAME     (password from the terminal or stdin)
#pragma once

#include <string>

#include "cimhost/arguments.h"

namespace tessel::cimhost {

// Runs the command; what it reports at the end goes to `output`.  Raises
// CommandError (the server cannot start) or UsageError (bad options).
void serveCommand(const Invocation& invocation, std::string& output);

}  // namespace tessel::cimhost
