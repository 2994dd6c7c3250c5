/*
 * Runs pollhost through a series of line outages and counts what its output says about them. The
 * first half is a dialogue: it reads events until the one it needs has come, and only then takes
 * the line away, gives it back or stops the program. All events read on the way are kept in order.
 * The second half goes through that list once more, tracking whether port 1 is offline, and fills
 * in the figures. If a step of the dialogue fails, the figures come back with the events so far
 * but without the counts.
 */
#include "host/testing/line_outages.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <map>

#include "host/testing/end_to_end_support.h"
#include "host/testing/host_under_test.h"
#include "host/testing/subprocess.h"
#include "sim/instrument_bank.h"

namespace {

// Port 1's rows: three devices of the built-in instruments, all three widths, and a
// parameter; port 2's: a value of its own instruments.
const char Table[] =
    "port,key,device,code,channel,write,value,name\n"
    "1,1,1,500,2006,0,,D1 word\n"
    "1,2,1,500,4010,0,,D1 float\n"
    "1,3,3,500,2006,0,,D3 word\n"
    "1,4,1,300,2020,0,,D1 parameter\n"
    "2,5,1,500,2006,0,,sim word\n";

// What the static instruments hold, by key of port 1.
std::map<int, double> HeldValues() {
  // The keys 1 to 4 stand for the port 1 rows of Table, so a changed row there needs the same
  // change here. Key 4 is a parameter and is read through ParameterValue.
  InstrumentBank bank;
  bank.SetStatic(true);
  std::map<int, double> held;
  bank.ChannelValue(1, 2006, 0, &held[1]);
  bank.ChannelValue(1, 4010, 0, &held[2]);
  bank.ChannelValue(3, 2006, 0, &held[3]);
  bank.ParameterValue(1, 2020, &held[4]);
  return held;
}

// Reads pollhost's lines into `events` until one satisfies `wanted`; false when its
// output ends or nothing more comes for a minute.
bool ReadUntil(RunningProgram& pollhost, std::vector<Json>* events,
               const std::function<bool(const Json&)>& wanted) {
  std::string line;
  while (pollhost.ReadLine(&line)) {
    // With exceptions off, a broken line gives a discarded value, which is reported and skipped so
    // that reading can go on.
    Json event = Json::parse(line, nullptr, false);
    if (event.is_discarded()) {
      ADD_FAILURE() << "not JSON: " << line;
      continue;
    }
    // Stored before the test of `wanted`, so the matching event and those passed over are all in
    // the later count.
    events->push_back(event);
    if (wanted(event)) return true;
  }
  return false;
}

bool IsPortEvent(const Json& event, const char* status) {
  // The defaults make an event that lacks one of these fields a plain mismatch instead of an
  // exception.
  return event.value("event", "") == "port" && event.value("port", 0) == 1 &&
         event.value("status", "") == status;
}

}  // namespace

OutageFigures RunWithOutages(const OutagePlan& plan) {
  OutageFigures figures;
  std::string table = WriteScratchFile("outages.csv", Table);
  // Port 1 gets the target under test and port 2 the built-in simulation. The zero cycles keep
  // pollhost polling until it gets the signal below; the plan's own options come last.
  std::vector<std::string> arguments = {
      "--port", "1=" + plan.PortTarget, "--port", "2=sim",     "--channels", table,   "--cycles",
      "0",      "--interval",           "10",     "--timeout", "300",        "--json"};
  arguments.insert(arguments.end(), plan.ExtraOptions.begin(), plan.ExtraOptions.end());
  RunningProgram pollhost(Pollhost(arguments));
  if (!pollhost.Started()) {
    ADD_FAILURE() << "pollhost did not start";
    return figures;
  }
  // An alias, so every early return below hands the events read so far to the caller.
  std::vector<Json>& events = figures.Events;
  auto port1Data = [](const Json& event) {
    return event.value("event", "") == "data" && event.value("port", 0) == 1;
  };
  for (int outage = 0; outage < plan.Outages; ++outage) {
    // A few values first, so that the line is known to work before it goes.
    for (int value = 0; value < 8; ++value) {
      if (!ReadUntil(pollhost, &events, port1Data)) {
        ADD_FAILURE() << "port 1 delivered no values before outage " << outage + 1;
        return figures;
      }
    }
    plan.TakeAway();
    // Values that were already on their way when the line went are read and kept here, ahead of
    // the "lost" event.
    if (!ReadUntil(pollhost, &events, [](const Json& e) { return IsPortEvent(e, "lost"); })) {
      ADD_FAILURE() << "port 1 did not go offline in outage " << outage + 1;
      return figures;
    }
    plan.GiveBack();
    if (!ReadUntil(pollhost, &events, [](const Json& e) { return IsPortEvent(e, "back"); })) {
      ADD_FAILURE() << "port 1 did not come back in outage " << outage + 1;
      return figures;
    }
  }
  // Values after the last "back" show that polling really resumed, not merely that the port was
  // reopened.
  for (int value = 0; value < 8; ++value) {
    if (!ReadUntil(pollhost, &events, port1Data)) {
      ADD_FAILURE() << "port 1 delivered no values after the last outage";
      return figures;
    }
  }
  // Marks where the dialogue ended. With 120 events read by now, errors at index 0 to 119 count as
  // failures before the stop, while those at 120 and later, parsed from the remaining output, do
  // not.
  const std::size_t beforeStop = events.size();
  pollhost.Signal(SIGINT);  // Ctrl-C, which pollhost.exe under wine gets too
  std::string rest;
  figures.ExitStatus = pollhost.Wait(&rest);
  for (Json& event : ParseJsonLines(rest)) events.push_back(std::move(event));

  const std::map<int, double> held = HeldValues();
  // Follows port 1 in the order of the output, so port 2's values count only between a "lost" and
  // the next "back".
  bool offline = false;
  for (std::size_t at = 0; at < events.size(); ++at) {
    const Json& event = events[at];
    const std::string kind = event.value("event", "");
    const int port = event.value("port", 0);
    if (IsPortEvent(event, "lost")) {
      offline = true;
      figures.LostReasons.push_back(event.value("reason", ""));
    } else if (IsPortEvent(event, "back")) {
      offline = false;
      // Counted at "back", so an outage that never ended appears in LostReasons but not here.
      ++figures.Outages;
      // -1 shows an event that did not give its duration.
      figures.OfflineSeconds.push_back(event.value("offline_seconds", -1.0));
    } else if (kind == "data" && port == 1) {
      ++figures.Values;
      const int key = event.value("key", 0);
      auto expected = held.find(key);
      // A key that HeldValues does not know counts as wrong too. The comparison is exact, with no
      // tolerance, because the static instruments hold their values still.
      if (expected == held.end() ||
          event.at("values").at(0).at("value").get<double>() != expected->second) {
        ++figures.WrongValues;
      }
    } else if (kind == "data" && port == 2 && offline) {
      ++figures.OtherPortValuesWhileOffline;
    } else if (kind == "error" && port == 1 && at < beforeStop) {
      ++figures.FailuresBeforeStop;
    }
  }
  // If the output ends without a summary, Summary stays a null Json for the test to notice.
  if (!events.empty() && events.back().value("event", "") == "summary") {
    figures.Summary = events.back();
  }
  std::cout << "outages " << figures.Outages << ", port 1 values " << figures.Values
            << ", wrong values " << figures.WrongValues << ", failures before the stop "
            << figures.FailuresBeforeStop << ", port 2 values while offline "
            << figures.OtherPortValuesWhileOffline << ", offline s per outage:";
  for (double seconds : figures.OfflineSeconds) std::cout << " " << seconds;
  std::cout << std::endl;
  return figures;
}
