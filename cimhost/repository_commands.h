// The commands on the repository, as WMI's own tools offer them: compile
// MOF, list classes, enumerate the instances of a class, get one object by
// path, create or change an instance, delete one.  Each takes the command's
// words (the command itself first), checked for their number by the
// dispatcher.
#pragma once

#include "cimhost/commands.h"

namespace tessel::cimhost {

// check: verifies the repository store; fails naming what to restore.
void checkCommand(const CommandContext& context);
// compile FILE: compiles the MOF file into the repository (and its store)
// as one transaction.
void compileCommand(const CommandContext& context);
// classes [CLASS]: every class of root\cimv2, or CLASS and its subclasses.
void classesCommand(const CommandContext& context);
// instances CLASS: the instances of CLASS and its subclasses.
void instancesCommand(const CommandContext& context);
// query WQL: the instances a WQL data query selects, with the properties
// it selects (and the keys).
void queryCommand(const CommandContext& context);
// get PATH: every property of the class or instance at PATH.
void getCommand(const CommandContext& context);
// create CLASS Name=Value...: a new instance; one with its keys must not exist.
void createCommand(const CommandContext& context);
// set PATH Name=Value...: changes properties of the existing instance at PATH.
void setCommand(const CommandContext& context);
// delete PATH: deletes the instance at PATH.
void deleteCommand(const CommandContext& context);

}  // namespace tessel::cimhost
