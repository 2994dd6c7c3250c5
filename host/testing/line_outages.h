// Test support: a polling run whose line the test takes away and gives back, for the
// tests of reopening on every kind of port.
//
// pollhost polls two ports until stopped: port 1 on the line under test, port 2 on its
// own simulated instruments. The test hands over how to take the line away and how to
// give it back; for each outage the run waits (on pollhost's JSON lines, never on time)
// until port 1 has delivered values, takes the line away, waits for the port's "lost"
// event, gives the line back and waits for its "back" event. At the end pollhost is
// stopped (Ctrl-C) and its whole output judged. The pollhost is the one under test
// (host_under_test.h): this build's, or pollhost.exe under wine.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/testing/json_lines.h"

struct OutageFigures {
  int Outages = 0;            // lost and back again
  long long Values = 0;       // of port 1
  long long WrongValues = 0;  // of port 1: not what the static instruments hold
  // Failures the module reported on port 1 before the stop. The stop itself cuts the
  // exchange in flight short, whose request then fails as any reply cut short does.
  long long FailuresBeforeStop = 0;
  long long OtherPortValuesWhileOffline = 0;  // port 2's, while port 1 was offline
  std::vector<double> OfflineSeconds;         // per outage, as the back events say
  std::vector<std::string> LostReasons;
  int ExitStatus = -1;
  Json Summary;
  std::vector<Json> Events;
};

struct OutagePlan {
  std::string PortTarget;  // of port 1: "/path/to/link", "tcp://127.0.0.1:N", ...
  std::vector<std::string> ExtraOptions;
  int Outages = 2;
  std::function<void()> TakeAway;  // the line goes away (the simulator stopped, ...)
  std::function<void()> GiveBack;  // and comes back under the same name
};

// Runs the plan; the figures, printed for the test's log as well.
OutageFigures RunWithOutages(const OutagePlan& plan);
