// pollhost and instrument-sim as separate processes over a real pseudo-terminal, the way
// a person runs them when there is no hardware at hand. The same tests run pollhost.exe
// under wine, on a COM port that leads to the pseudo-terminal (host_under_test.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "host/testing/end_to_end_support.h"
#include "host/testing/host_under_test.h"
#include "host/testing/json_lines.h"
#include "host/testing/module_texts_utf8.h"
#include "host/testing/pseudo_terminal.h"
#include "host/testing/subprocess.h"
#include "sim/instrument_bank.h"

namespace {

using testing::HasSubstr;

// Failure texts as pollhost shows them (UTF-8); the module sends them in GBK.
using namespace shown_text;

// Rows that the built-in instruments answer, on three devices and all three widths.
const char ServedRows[] =
    "1,1,1,500,1005,0,,D1 byte\n"
    "1,2,1,500,2006,0,,D1 word\n"
    "1,3,1,500,4010,0,,D1 float\n"
    "1,4,2,500,2007,0,,D2 word\n"
    "1,5,2,500,4012,0,,D2 float\n"
    "1,6,3,500,2006,0,,D3 word\n"
    "1,7,1,300,2020,1,321,D1 write 2020\n"
    "1,8,1,300,4030,0,,D1 parameter 4030\n"
    "1,9,2,300,2020,0,,D2 parameter 2020\n"
    "1,15,1,300,1010,0,,D1 parameter 1010\n";
// Rows that fail, each in its own way.
const char FailingRows[] =
    "1,10,300,500,2006,0,,bad device\n"
    "1,11,4,500,123,0,,bad channel\n"
    "1,12,9,500,2006,0,,no such device\n"
    "1,13,3,500,2030,0,,beyond the block\n"
    "1,14,1,300,3010,1,5,bad width\n";
const char Header[] = "port,key,device,code,channel,write,value,name\n";

struct Expected {
  int Device;
  int Code;
  int Channel;
  double Value;
  std::string Name;
};

// What the static instruments hold for the served rows (key 7 after its write).
std::map<int, Expected> ServedValues() {
  InstrumentBank bank;
  bank.SetStatic(true);
  auto value = [&bank](int device, int channel) {
    double held = 0;
    EXPECT_TRUE(bank.ChannelValue(device, channel, 0, &held)) << device << " " << channel;
    return held;
  };
  auto parameter = [&bank](int device, int channel) {
    double held = 0;
    EXPECT_TRUE(bank.ParameterValue(device, channel, &held)) << device << " " << channel;
    return held;
  };
  return {{1, {1, 500, 1005, value(1, 1005), "D1 byte"}},
          {2, {1, 500, 2006, value(1, 2006), "D1 word"}},
          {3, {1, 500, 4010, value(1, 4010), "D1 float"}},
          {4, {2, 500, 2007, value(2, 2007), "D2 word"}},
          {5, {2, 500, 4012, value(2, 4012), "D2 float"}},
          {6, {3, 500, 2006, value(3, 2006), "D3 word"}},
          {7, {1, 300, 2020, 321, "D1 write 2020"}},
          {8, {1, 300, 4030, parameter(1, 4030), "D1 parameter 4030"}},
          {9, {2, 300, 2020, parameter(2, 2020), "D2 parameter 2020"}},
          {15, {1, 300, 1010, parameter(1, 1010), "D1 parameter 1010"}}};
}

// Checks one data event against what the instrument holds for its key.
void ExpectHeldValue(const Json& data, const std::map<int, Expected>& served) {
  auto expected = served.find(data.at("key").get<int>());
  ASSERT_NE(expected, served.end()) << "data for key " << data.at("key").get<int>();
  EXPECT_EQ(data.at("port").get<int>(), 1);
  EXPECT_TRUE(data.at("time").is_number());
  ASSERT_EQ(data.at("values").size(), 1u);
  const Json& value = data.at("values").at(0);
  EXPECT_EQ(value.at("device").get<int>(), expected->second.Device);
  EXPECT_EQ(value.at("code").get<int>(), expected->second.Code);
  EXPECT_EQ(value.at("channel").get<int>(), expected->second.Channel);
  EXPECT_EQ(value.at("value").get<double>(), expected->second.Value)
      << "key " << data.at("key").get<int>();
}

TEST(PtyEndToEndTest, ValuesFailuresAndCyclesOfSeveralDevices) {
  Instruments instruments({});
  ASSERT_FALSE(instruments.Device().empty());
  PollhostLine line(instruments.Device());
  std::string table = WriteScratchFile("table.csv", std::string(Header) + ServedRows + FailingRows);
  ProgramRun run = RunPollhost({"--port", "1=" + line.Name(), "--channels", table, "--json",
                                "--cycles", "3", "--timeout", "300", "--trace"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;

  std::map<int, Expected> served = ServedValues();
  // Each failing row's error event names it: key, device, code, channel and name, and
  // carries the module's text.
  struct Failing {
    int Device, Code, Channel;
    std::string Name, Text;
  };
  const std::map<int, Failing> failing = {
      {10, {300, 500, 2006, "bad device", DeviceOutOfRange + ChannelName + "bad device"}},
      {11, {4, 500, 123, "bad channel", ChannelDigits + ChannelName + "bad channel"}},
      {12,
       {9, 500, 2006, "no such device", ReadValues + EmptyReply + ChannelName + "no such device"}},
      {13, {3, 500, 2030, "beyond the block", NoData + ChannelName + "beyond the block"}},
      {14, {1, 300, 3010, "bad width", FirstDigit + ChannelName + "bad width"}}};
  std::vector<Json> events = ParseJsonLines(run.Out);
  std::map<int, std::vector<CycleEvents>> ports = SplitIntoCycles(events);
  ASSERT_EQ(ports.size(), 1u);
  const std::vector<CycleEvents>& cycles = ports[1];
  ASSERT_EQ(cycles.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i + 1));
    EXPECT_EQ(cycles[i].Cycle, i + 1);
    EXPECT_EQ(cycles[i].Results, std::vector<int>{1});
    std::set<int> keys;
    for (const Json& data : cycles[i].Data) {
      ExpectHeldValue(data, served);
      EXPECT_EQ(data.at("name"), served.at(data.at("key").get<int>()).Name);
      EXPECT_TRUE(keys.insert(data.at("key").get<int>()).second)
          << "key " << data.at("key").get<int>() << " twice";
    }
    EXPECT_EQ(keys.size(), served.size());
    std::set<int> failed;
    for (const Json& error : cycles[i].Errors) {
      const int key = error.at("key").get<int>();
      ASSERT_EQ(failing.count(key), 1u) << error.dump();
      const Failing& expected = failing.at(key);
      EXPECT_EQ(error.at("port"), 1);
      EXPECT_EQ(error.at("device"), expected.Device) << key;
      EXPECT_EQ(error.at("code"), expected.Code) << key;
      EXPECT_EQ(error.at("channel"), expected.Channel) << key;
      EXPECT_EQ(error.at("name"), expected.Name) << key;
      EXPECT_EQ(error.at("text"), expected.Text) << key;
      EXPECT_TRUE(failed.insert(key).second) << "key " << key << " twice";
    }
    EXPECT_EQ(failed.size(), failing.size());
    EXPECT_TRUE(cycles[i].Unserved.empty());
  }
  const Json summary = SummaryOf(events);
  EXPECT_EQ(summary.value("cycles", -1), 3);
  EXPECT_EQ(summary.value("values", -1), 3 * static_cast<int>(served.size()));
  EXPECT_EQ(summary.value("failures", -1), 3 * static_cast<int>(failing.size()));
  // Device 9 never answers: each of its reads ends at its time-out.
  EXPECT_EQ(summary.value("timeouts", -1), 3);
  // The trace shows frames both ways, escaped.
  EXPECT_THAT(run.Err, HasSubstr(" port 1 > @01RD17\\r\n"));
  EXPECT_THAT(run.Err, HasSubstr(" port 1 > @01W200144101"));
  EXPECT_THAT(run.Err, HasSubstr(" port 1 < @01RD"));
  EXPECT_THAT(run.Err, HasSubstr(" port 1 > @09RD"));
  // Device 9 never answers: its read is shown ending at the time-out, not as an empty line.
  EXPECT_THAT(run.Err, HasSubstr(" port 1 < time-out after 300 ms, 0 bytes\n"));
}

// What a run under faulty replies gave.
struct FaultRunTally {
  int Delivered = 0;
  int Reported = 0;
};

// Checks a run of the served rows under faulty replies, cycle by cycle: every request ends
// exactly once, delivered or reported; every value delivered is what the instrument holds
// for that device and channel; every failure is one that a faulty reply of the request's
// own command explains. (A reply taken from another frame would show as a wrong value, or,
// for a read-back that got a write's reply, as a parameter not found in its reply.)
FaultRunTally CheckFaultRun(const ProgramRun& run, int cycleCount) {
  FaultRunTally tally;
  std::map<int, Expected> served = ServedValues();
  const std::set<std::string> faultTexts = {
      ReadValues + EmptyReply,     ReadValues + BadChecksum,    ReadParameter + EmptyReply,
      ReadParameter + BadChecksum, WriteParameter + EmptyReply, WriteParameter + BadChecksum};

  std::map<int, std::vector<CycleEvents>> ports = SplitIntoCycles(ParseJsonLines(run.Out));
  const std::vector<CycleEvents>& cycles = ports[1];
  EXPECT_EQ(cycles.size(), static_cast<std::size_t>(cycleCount));
  for (const CycleEvents& cycle : cycles) {
    SCOPED_TRACE("cycle " + std::to_string(cycle.Cycle));
    std::map<int, int> outcomes;  // by key: one each, whether value or failure
    for (const Json& data : cycle.Data) {
      ExpectHeldValue(data, served);
      ++outcomes[data.at("key").get<int>()];
      ++tally.Delivered;
    }
    for (const Json& error : cycle.Errors) {
      const std::string& text = error.at("text").get<std::string>();
      const int key = error.at("key").get<int>();
      if (served.count(key) != 1) {
        ADD_FAILURE() << error.dump();
        continue;
      }
      // The request the event names is the one the text names.
      EXPECT_EQ(error.at("name"), served.at(key).Name);
      const std::string named = ChannelName + served.at(key).Name;
      if (text.size() < named.size()) {
        ADD_FAILURE() << text;
        continue;
      }
      EXPECT_EQ(text.substr(text.size() - named.size()), named) << text;
      EXPECT_EQ(faultTexts.count(text.substr(0, text.size() - named.size())), 1u) << text;
      ++outcomes[key];
      ++tally.Reported;
    }
    for (const auto& [key, expected] : served) {
      EXPECT_EQ(outcomes[key], 1) << "key " << key << " (" << expected.Name << ")";
    }
  }
  return tally;
}

// Bytes that follow a reply (here the start of another frame, in the same write) are no
// part of it, and the next exchange must not read them: the port discards them first.
TEST(PtyEndToEndTest, WhatFollowsAReplyNeverReachesTheNextExchange) {
  PseudoTerminal terminal;
  termios raw = terminal.Watcher().Settings();  // as instrument-sim sets its own line
  cfmakeraw(&raw);
  terminal.Watcher().Set(raw);
  PollhostLine port(terminal.Device());
  std::string table = WriteScratchFile("table.csv", std::string(Header) + "1,1,1,500,2006,0,,D1\n");
  RunningProgram host(Pollhost({"--port", "1=" + port.Name(), "--channels", table, "--json",
                                "--cycles", "2", "--timeout", "5000"}));
  InstrumentBank bank;
  bank.SetStatic(true);
  const std::string reply = bank.Answer("@01RD17\r", 0).Bytes;
  ASSERT_EQ(terminal.ReceiveFrame(), "@01RD17\r");
  terminal.Send(reply + "@01RD0");
  ASSERT_EQ(terminal.ReceiveFrame(), "@01RD17\r");
  terminal.Send(reply);
  std::string output;
  ASSERT_EQ(host.Wait(&output), 0);

  std::vector<CycleEvents> cycles = SplitIntoCycles(ParseJsonLines(output))[1];
  ASSERT_EQ(cycles.size(), 2u);
  for (const CycleEvents& cycle : cycles) {
    SCOPED_TRACE("cycle " + std::to_string(cycle.Cycle));
    EXPECT_TRUE(cycle.Errors.empty()) << cycle.Errors[0].dump();
    ASSERT_EQ(cycle.Data.size(), 1u);
    EXPECT_EQ(cycle.Data[0].at("values").at(0).at("value"), 300);
  }
}

TEST(PtyEndToEndTest, EveryRequestEndsDeliveredOrReportedUnderFaultyReplies) {
  Instruments instruments({"--seed", "7", "--fault",
                           "checksum=0.1,silence=0.1,garbage=0.1,lowercase=0.1,truncate=0.1"});
  ASSERT_FALSE(instruments.Device().empty());
  PollhostLine line(instruments.Device());
  std::string table = WriteScratchFile("table.csv", std::string(Header) + ServedRows);
  const int Cycles = 6;
  ProgramRun run = RunPollhost({"--port", "1=" + line.Name(), "--channels", table, "--json",
                                "--cycles", std::to_string(Cycles), "--timeout", "400"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  FaultRunTally tally = CheckFaultRun(run, Cycles);
  // Half the replies are faulty: both outcomes occur.
  EXPECT_GT(tally.Delivered, 0);
  EXPECT_GT(tally.Reported, 0);
}

// The trace lines of a run: what was sent, handed over, discarded and drained, in order.
struct TracedFrame {
  std::string Mark;   // ">", "<", "discarded" or "drained"
  std::string Shown;  // the bytes escaped, or what happened ("time-out after ...")
};
std::vector<TracedFrame> TracedFrames(const std::string& trace) {
  std::vector<TracedFrame> frames;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::string port = " port 1 ";
    std::size_t at = line.find(port);
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at + port.size());
    std::size_t space = rest.find(' ');
    frames.push_back(
        {rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1)});
  }
  return frames;
}

// Replies that come after the time-out gave up on them, a quarter of all (the simulator's
// default share), beside every other fault: each still reaches only its own request.
// Reply matching puts aside those of another device or command; the line's settling
// after a time-out those that matching cannot tell from the awaited one (the parameters
// of device 1 are read one after the other: with this seed, a late reply of one of them
// would be decoded as another's, were the line not let settle).
TEST(PtyEndToEndTest, LateRepliesPastTheTimeOutReachOnlyTheirOwnRequest) {
  Instruments instruments(
      {"--seed", "9", "--fault",
       "checksum=0.1,silence=0.1,garbage=0.1,lowercase=0.1,truncate=0.1,late=150"});
  ASSERT_FALSE(instruments.Device().empty());
  PollhostLine line(instruments.Device());
  std::string table = WriteScratchFile("table.csv", std::string(Header) + ServedRows);
  const int Cycles = 5;
  ProgramRun run = RunPollhost({"--port", "1=" + line.Name(), "--channels", table, "--json",
                                "--cycles", std::to_string(Cycles), "--timeout", "100", "--trace"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  FaultRunTally tally = CheckFaultRun(run, Cycles);
  EXPECT_GT(tally.Delivered, 0);
  EXPECT_GT(tally.Reported, 0);

  // Every reply handed over whole is of the frame just sent: its device and command.
  std::map<std::string, int> marks;
  std::string sent;
  for (const TracedFrame& frame : TracedFrames(run.Err)) {
    ++marks[frame.Mark];
    if (frame.Mark == ">") sent = frame.Shown;
    if (frame.Mark != "<" || frame.Shown.size() < 7 ||
        frame.Shown.compare(frame.Shown.size() - 2, 2, "\\r") != 0) {
      continue;  // not a whole reply (a time-out says so)
    }
    const bool readsBack = sent.compare(3, 2, "RD") == 0 || sent.compare(3, 2, "RE") == 0;
    EXPECT_EQ(frame.Shown.substr(1, readsBack ? 4 : 2), sent.substr(1, readsBack ? 4 : 2))
        << frame.Shown << " for " << sent;
  }
  // The late replies came, and were put aside: drained while the line settled. The
  // summary counts what was discarded and drained.
  EXPECT_GT(marks["drained"], 0);
  const Json summary = SummaryOf(ParseJsonLines(run.Out));
  EXPECT_EQ(summary.value("discarded_frames", -1), marks["discarded"] + marks["drained"]);
  std::printf(
      "%d cycles: %d values delivered (none wrong), %d failures reported, %d frames "
      "sent, %d time-outs, %d discarded, %d drained\n",
      Cycles, tally.Delivered, tally.Reported, marks[">"], summary.value("timeouts", -1),
      marks["discarded"], marks["drained"]);
}

TEST(PtyEndToEndTest, WithReopenOffInstrumentsThatGoAwayEndTheRunAsAHostFault) {
  Instruments instruments({});
  ASSERT_FALSE(instruments.Device().empty());
  PollhostLine port(instruments.Device());
  std::string table = WriteScratchFile("table.csv", std::string(Header) + ServedRows);
  RunningProgram host(Pollhost({"--port", "1=" + port.Name(), "--channels", table, "--json",
                                "--cycles", "0", "--timeout", "300", "--reopen", "off"}));
  std::string line;
  while (host.ReadLine(&line) && line.find("\"event\":\"cycle\"") == std::string::npos) {
  }
  ASSERT_THAT(line, HasSubstr("\"result\":1"));
  EXPECT_EQ(instruments.Stop(), 0);
  // The next exchange finds the line closed: pollhost stops with status 1 and says why
  // on standard error (which the test shares). The requests of that cycle that got no
  // report are named as unserved, with the reason.
  std::string rest;
  EXPECT_EQ(host.Wait(&rest), 1);
  std::vector<Json> events = ParseJsonLines(rest);
  std::map<int, std::vector<CycleEvents>> ports = SplitIntoCycles(events);
  ASSERT_FALSE(ports[1].empty());
  const CycleEvents& last = ports[1].back();
  EXPECT_EQ(last.Cycle, 0);  // it never ended
  ASSERT_FALSE(last.Unserved.empty());
  std::set<int> keys;
  for (const Json& unserved : last.Unserved) {
    keys.insert(unserved.at("key").get<int>());
    EXPECT_FALSE(unserved.at("reason").get<std::string>().empty());
    EXPECT_EQ(unserved.at("reason"), last.Unserved[0].at("reason"));
  }
  EXPECT_EQ(keys.size(), last.Unserved.size());
  // Every request of the cycle has exactly one event.
  EXPECT_EQ(last.Data.size() + last.Errors.size() + last.Unserved.size(), ServedValues().size());
  EXPECT_EQ(SummaryOf(events).value("unserved", -1), static_cast<int>(last.Unserved.size()));
}

}  // namespace
