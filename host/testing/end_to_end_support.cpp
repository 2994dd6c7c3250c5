/*
 * Starts the simulated instruments for end-to-end tests and turns the JSON lines of a run into
 * something a test can compare. Instruments owns the simulator process: its constructor waits for
 * the line naming the device, and its destructor stops the process unless the test already has.
 * SplitIntoCycles sorts the events by port and closes a cycle at each DoRead result of 1, while
 * SummaryOf takes the one event that belongs to no port.
 */
#include "host/testing/end_to_end_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "host/base/text_encoding.h"
#include "host/testing/scratch_files.h"
#include "tests/fake_host.h"

const char PollhostPath[] = POLLHOST_PATH;
const char InstrumentSimPath[] = INSTRUMENT_SIM_PATH;

std::string Utf8OfGbkHex(const char* gbkHex) { return GbkToUtf8(BytesOfHex(gbkHex)); }

std::vector<Json> DataAsArchived(const std::string& jsonLines) {
  std::vector<Json> data;
  // Each event is taken as a copy, since the erasures below change it.
  for (Json event : ParseJsonLines(jsonLines)) {
    if (event.at("event") != "data") continue;
    event.erase("port");
    event.erase("name");
    data.push_back(event);
  }
  return data;
}

std::string WriteScratchFile(const std::string& name, const std::string& content) {
  std::string path = ScratchPath(name);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  EXPECT_TRUE(file.good()) << path;
  return path;
}

namespace {

// Every insertion goes to the front, so the last one comes first: {"--x"} becomes program,
// "--pty", "--static", "--x". With "--tcp" among the options, "--pty" is left out.
std::vector<std::string> InstrumentArguments(std::vector<std::string> options) {
  const bool tcp = std::find(options.begin(), options.end(), "--tcp") != options.end();
  options.insert(options.begin(), "--static");
  if (!tcp) options.insert(options.begin(), "--pty");
  options.insert(options.begin(), InstrumentSimPath);
  return options;
}

}  // namespace

Instruments::Instruments(std::vector<std::string> options)
    : program_(InstrumentArguments(std::move(options))) {
  std::string line;
  const std::string ready = "serving on ";
  // "serving on /dev/pts/3" leaves "/dev/pts/3". Any other first line leaves device_ empty, which
  // fails the check below.
  if (program_.ReadLine(&line) && line.rfind(ready, 0) == 0) device_ = line.substr(ready.size());
  EXPECT_FALSE(device_.empty()) << "instrument-sim did not start";
}

Instruments::~Instruments() {
  if (running_) {
    EXPECT_EQ(program_.Stop(), 0);
  }
}

int Instruments::Stop() {
  // Cleared first, so that the destructor does not stop the program a second time and judge its
  // exit status.
  running_ = false;
  return program_.Stop();
}

std::map<int, std::vector<CycleEvents>> SplitIntoCycles(const std::vector<Json>& events) {
  std::map<int, std::vector<CycleEvents>> ports;
  std::map<int, CycleEvents> open;
  for (const Json& event : events) {
    const std::string& kind = event.at("event").get<std::string>();
    if (kind == "start" || kind == "summary") continue;  // before and after every cycle
    int port = event.at("port").get<int>();
    // The port's unfinished cycle, made empty at its first event. Ports may interleave freely, as
    // each fills its own entry.
    CycleEvents& current = open[port];
    if (kind == "data") {
      current.Data.push_back(event);
    } else if (kind == "error") {
      current.Errors.push_back(event);
    } else if (kind == "unserved") {
      current.Unserved.push_back(event);
    } else if (kind == "interrupted") {
      current.Interrupted.push_back(event);
    } else if (kind == "port") {
      continue;  // a line lost or back: between cycles, no part of one
    } else if (kind == "cycle") {
      current.Results.push_back(event.at("result").get<int>());
      // Any other result leaves the cycle open: results 0, 0, 1 make one cycle with three Results.
      if (event.at("result").get<int>() == 1) {
        current.Cycle = event.at("cycle").get<int>();
        ports[port].push_back(current);
        current = CycleEvents();
      }
    } else {
      ADD_FAILURE() << "unknown event " << kind;
    }
  }
  // What is left belongs to cycles a stop cut short. Their Cycle is still 0, because the number is
  // set only on a result of 1; entries emptied by a finished cycle are skipped.
  for (auto& [port, rest] : open) {
    if (!rest.Data.empty() || !rest.Errors.empty() || !rest.Unserved.empty() ||
        !rest.Interrupted.empty() || !rest.Results.empty()) {
      ports[port].push_back(rest);
    }
  }
  return ports;
}

Json SummaryOf(const std::vector<Json>& events) {
  if (events.empty() || events.back().value("event", "") != "summary") {
    ADD_FAILURE() << "the last event is no summary";
    return Json::object();
  }
  return events.back();
}
