// One DoRead, called as every command of the host calls it: on the thread that serves
// the port, the port named for the host services (CurrentPort), and whatever it raises
// (an exception of the module, a port's HostFailure passed out unchanged) caught and
// described, so that the caller decides what becomes of the cycle. A port's line that
// went away (LineLost, line_lost.h) is told apart, since the polling run takes that port
// offline instead of failing.
#pragma once

#include <string>

#include "host/module/module_exports.h"

struct DoReadAnswer {
  int Result = 0;         // 0: the driver was busy and served nothing
  bool Raised = false;    // DoRead raised; Reason says what
  bool LineLost = false;  // what it raised was a port's lost line
  std::string Reason;
};

// Never throws.
DoReadAnswer CallDoRead(const ModuleExports& module, int port);
