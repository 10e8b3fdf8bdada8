// SPDX-License-Identifier: Apache-2.0
// One command per export of the library, and the driver diagnosis.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace vornkey {

struct Command {
  const char* name;
  const char* synopsis;  // after "vornkey "
  const char* summary;   // one line for the overall help
  const char* details;   // the command's own help, lines joined by '\n'
  int (*run)(Session& session, const Args& args);
};

const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

// On stderr: the problem and the command's synopsis. Returns kExitUsage.
int UsageError(const Command& command, const std::string& problem);

int RunDrivers(Session& session, const Args& args);
int RunCertify(Session& session, const Args& args);
int RunTrace(Session& session, const Args& args);
int RunTraceStatus(Session& session, const Args& args);
int RunToken(Session& session, const Args& args);

}  // namespace vornkey
