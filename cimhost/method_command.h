// Running a method of a class or instance, as WMI's tools do:
//
//   call PATH METHOD [Name=Value...]
//
// The input parameters are typed by the method's input signature; the
// output parameters (ReturnValue among them) are shown as one object.
#pragma once

#include "cimhost/commands.h"

namespace tessel::cimhost {

void callCommand(const CommandContext& context);

}  // namespace tessel::cimhost
