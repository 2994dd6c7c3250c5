// pollhost scan, read and write as a person commissioning a line runs them: against
// instrument-sim on a real pseudo-terminal, and on the simulated port as the README shows
// them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "host/testing/end_to_end_support.h"
#include "host/testing/module_texts_utf8.h"
#include "host/testing/subprocess.h"
#include "sim/fault_injector.h"
#include "sim/instrument_bank.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using Json = nlohmann::json;

// Failure texts as pollhost shows them (UTF-8); the module sends them in GBK.
using namespace shown_text;

// Instruments at both ends of the device numbers, two side by side, one whose value block
// is a single byte.
const char EdgeInstruments[] =
    "device 0 last 5\n"
    "value 0 1005 fixed 200\n"
    "device 1 last 40\n"
    "value 1 2006 fixed 300\n"
    "device 2 last 12\n"
    "value 2 4008 fixed 21.5\n"
    "device 128 last 9\n"
    "device 255 last 20\n"
    "value 255 2010 fixed -120\n"
    "param 255 2020 50\n";

std::vector<Json> Events(const std::string& text) {
  std::vector<Json> events;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    events.push_back(Json::parse(text.substr(start, end - start)));
  }
  EXPECT_EQ(start, text.size()) << "a last line without its end: " << text.substr(start);
  return events;
}

std::string Port(const Instruments& instruments) { return "1=" + instruments.Device(); }

// The length of a device's value block, as the bank holds it: the byte channels it has.
int BlockBytesOf(const InstrumentBank& bank, int device) {
  int bytes = 0;
  double value = 0;
  while (bank.ChannelValue(device, 1005 + bytes, 0, &value)) ++bytes;
  return bytes;
}

// What a scan must show of each device the bank has: its block and its first bytes.
void ExpectFoundAsHeld(const InstrumentBank& bank, const Json& found) {
  const int device = found.at("device").get<int>();
  SCOPED_TRACE("device " + std::to_string(device));
  const int bytes = BlockBytesOf(bank, device);
  EXPECT_EQ(found.at("block").get<int>(), bytes);
  const Json& values = found.at("values");
  ASSERT_EQ(values.size(), static_cast<std::size_t>(std::min(bytes, 8)));
  for (std::size_t i = 0; i < values.size(); ++i) {
    double held = 0;
    ASSERT_TRUE(bank.ChannelValue(device, 1005 + static_cast<int>(i), 0, &held));
    EXPECT_EQ(values[i].at("device").get<int>(), device);
    EXPECT_EQ(values[i].at("code").get<int>(), 500);
    EXPECT_EQ(values[i].at("channel").get<int>(), 1005 + static_cast<int>(i));
    EXPECT_EQ(values[i].at("value").get<double>(), held);
  }
  EXPECT_FALSE(found.contains("text"));
}

TEST(CommissioningEndToEndTest, AScanOfEveryDeviceNumberFindsExactlyTheSimulatorsDevices) {
  const std::string config = WriteScratchFile("edges.conf", EdgeInstruments);
  InstrumentBank bank;
  std::string error;
  ASSERT_TRUE(bank.LoadConfig(config, &error)) << error;
  bank.SetStatic(true);
  Instruments instruments({"--config", config});
  ASSERT_FALSE(instruments.Device().empty());

  const int timeoutMilliseconds = 50;
  // One try each: what is measured is the cost of one silent device number.
  ProgramRun run = RunProgram({PollhostPath, "scan", "--port", Port(instruments), "--timeout",
                               std::to_string(timeoutMilliseconds), "--retries", "0", "--json"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Err, "");  // standard error is no terminal: no progress line

  std::vector<Json> events = Events(run.Out);
  ASSERT_FALSE(events.empty());
  const Json summary = events.back();
  events.pop_back();
  std::vector<int> found;
  for (const Json& event : events) {
    ASSERT_EQ(event.at("event"), "device") << event;
    EXPECT_EQ(event.at("port"), 1);
    found.push_back(event.at("device").get<int>());
    ExpectFoundAsHeld(bank, event);
  }
  EXPECT_EQ(found, bank.DeviceNumbers());

  EXPECT_EQ(summary.at("event"), "summary");
  EXPECT_EQ(summary.at("devices"), 256);
  EXPECT_EQ(summary.at("asked"), 256);
  EXPECT_EQ(summary.at("found"), static_cast<int>(found.size()));
  EXPECT_EQ(summary.at("interrupted"), false);
  // Every silent device number costs about its time-out, and nothing more than about
  // that: no second wait, no settling per device (both bounds loose on purpose; the line
  // measures its time-out in its own steps).
  const double seconds = summary.at("elapsed").get<double>();
  const double silent = 256.0 - static_cast<double>(found.size());
  EXPECT_GT(seconds, 0.8 * silent * timeoutMilliseconds / 1000.0);
  EXPECT_LT(seconds, 2 * 256 * timeoutMilliseconds / 1000.0 + 5);
}

// A device that answers with a damaged reply is there: only silence means no device.
TEST(CommissioningEndToEndTest, ADeviceWhoseRepliesAreDamagedStillAnswersAScan) {
  Instruments instruments({"--fault", "checksum=1"});
  ASSERT_FALSE(instruments.Device().empty());
  ProgramRun run = RunProgram({PollhostPath, "scan", "--port", Port(instruments), "--devices",
                               "0-4", "--timeout", "50", "--json"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::vector<Json> events = Events(run.Out);
  ASSERT_EQ(events.size(), 4u) << run.Out;
  for (int i = 0; i < 3; ++i) {
    const int device = i + 1;
    EXPECT_EQ(events[i].at("device"), device);
    EXPECT_EQ(events[i].at("text"), ReadValues + BadChecksum + ChannelName + "scan");
    EXPECT_FALSE(events[i].contains("block"));  // the module did not take the reply
  }
  EXPECT_EQ(events[3].at("found"), 3);
  EXPECT_EQ(events[3].at("asked"), 5);
}

// A seed of the simulator's faults under which `rates` spoil a device's first reply and
// leave its next two whole: the scan's first try, its retry, and the read of its first
// bytes.
std::uint32_t SeedSpoilingOnlyTheFirstReply(const FaultRates& rates) {
  const std::string reply = "@01RD0017\r";
  for (std::uint32_t seed = 1; seed < 10000; ++seed) {
    sim::FaultInjector faults;
    faults.Configure(rates, seed);
    if (faults.Apply(reply).Bytes != reply && faults.Apply(reply).Bytes == reply &&
        faults.Apply(reply).Bytes == reply) {
      return seed;
    }
  }
  ADD_FAILURE() << "no seed spoils only the first reply";
  return 1;
}

// A reply lost or damaged once neither hides a device nor stands for it: the retry
// finds it, and the output says it took one.
TEST(CommissioningEndToEndTest, AScanRetryFindsADeviceWhoseFirstReplyWasSpoilt) {
  const std::string config =
      WriteScratchFile("one.conf", "device 1 last 12\nvalue 1 1005 fixed 7\n");
  const struct {
    const char* Fault;
    FaultRates Rates;
  } faults[] = {{"silence=0.5",
                 [] {
                   FaultRates rates;
                   rates.Silence = 0.5;
                   return rates;
                 }()},
                {"checksum=0.5", [] {
                   FaultRates rates;
                   rates.Checksum = 0.5;
                   return rates;
                 }()}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.Fault);
    const std::string seed = std::to_string(SeedSpoilingOnlyTheFirstReply(fault.Rates));
    for (const char* retries : {"1", "0"}) {
      SCOPED_TRACE(std::string("--retries ") + retries);
      Instruments instruments(
          {"--config", config, "--static", "--fault", fault.Fault, "--seed", seed});
      ASSERT_FALSE(instruments.Device().empty());
      ProgramRun run = RunProgram({PollhostPath, "scan", "--port", Port(instruments), "--devices",
                                   "0-2", "--timeout", "100", "--retries", retries, "--json"});
      ASSERT_EQ(run.ExitStatus, 0) << run.Err;
      std::vector<Json> events = Events(run.Out);
      ASSERT_FALSE(events.empty());
      const Json summary = events.back();
      if (std::string(retries) == "0") {
        // Without a retry the first reply is all there is: lost, or damaged.
        const bool silent = std::string(fault.Fault).rfind("silence", 0) == 0;
        EXPECT_EQ(summary.at("found"), silent ? 0 : 1) << run.Out;
        if (!silent) {
          EXPECT_TRUE(events[0].contains("text")) << run.Out;
        }
        EXPECT_EQ(summary.at("retried"), Json::array());
        continue;
      }
      ASSERT_EQ(events.size(), 2u) << run.Out;
      EXPECT_EQ(events[0].at("device"), 1);
      EXPECT_EQ(events[0].at("tries"), 2);
      EXPECT_EQ(events[0].at("block"), 8);
      EXPECT_FALSE(events[0].contains("text"));
      EXPECT_EQ(events[0].at("values")[0].at("value"), 7);
      EXPECT_EQ(summary.at("found"), 1);
      EXPECT_EQ(summary.at("retried"), Json::array({1}));
    }
  }
}

// The readable line names the retry too.
TEST(CommissioningEndToEndTest, AReadableScanSaysWhichDevicesAnsweredOnlyOnARetry) {
  FaultRates rates;
  rates.Silence = 0.5;
  Instruments instruments({"--static", "--fault", "silence=0.5", "--seed",
                           std::to_string(SeedSpoilingOnlyTheFirstReply(rates))});
  ASSERT_FALSE(instruments.Device().empty());
  ProgramRun run = RunProgram(
      {PollhostPath, "scan", "--port", Port(instruments), "--devices", "1", "--timeout", "100"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_THAT(run.Out, HasSubstr("  on try 2\n"));
  EXPECT_THAT(run.Out, HasSubstr("port 1: 1 device answered (1 only on a retry), 1 device number"));
}

TEST(CommissioningEndToEndTest, CtrlCEndsAScanWithWhatItFound) {
  Instruments instruments({});
  ASSERT_FALSE(instruments.Device().empty());
  RunningProgram scan({PollhostPath, "scan", "--port", Port(instruments), "--json"});
  std::vector<int> found;
  std::string line;
  while (found.size() < 3 && scan.ReadLine(&line)) {
    found.push_back(Json::parse(line).at("device").get<int>());
  }
  EXPECT_EQ(found, (std::vector<int>{1, 2, 3}));
  scan.Signal(SIGINT);
  std::string rest;
  EXPECT_EQ(scan.Wait(&rest), 0);
  std::vector<Json> events = Events(rest);
  ASSERT_EQ(events.size(), 1u) << rest;
  EXPECT_EQ(events[0].at("event"), "summary");
  EXPECT_EQ(events[0].at("interrupted"), true);
  EXPECT_EQ(events[0].at("found"), 3);
  EXPECT_GE(events[0].at("asked").get<int>(), 4);
  EXPECT_LT(events[0].at("asked").get<int>(), 256);
}

// One channel's outcome: the value the simulator holds, or the module's failure text.
struct Outcome {
  int Channel;
  double Value;
  std::string Failure;  // empty: the value
};

struct ReadCase {
  std::vector<std::string> Arguments;  // after "read --port P --timeout 300 --json"
  int ExitStatus;
  int Device;
  int Code;
  std::vector<Outcome> Outcomes;  // in the order the channels were given
};

// Each event in the order the channels were given: a value under its key, or a failure.
void ExpectOutcomes(const ReadCase& c, const std::vector<Json>& events) {
  ASSERT_EQ(events.size(), c.Outcomes.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Outcome& expected = c.Outcomes[i];
    SCOPED_TRACE("channel " + std::to_string(expected.Channel));
    EXPECT_EQ(events[i].at("port"), 1);
    // Every event names its request: the key is the channel's place on the command line.
    EXPECT_EQ(events[i].at("key"), static_cast<int>(i) + 1);
    EXPECT_EQ(events[i].at("name"), "read");
    if (!expected.Failure.empty()) {
      EXPECT_EQ(events[i].at("event"), "error");
      EXPECT_EQ(events[i].at("device"), c.Device);
      EXPECT_EQ(events[i].at("code"), c.Code);
      EXPECT_EQ(events[i].at("channel"), expected.Channel);
      EXPECT_EQ(events[i].at("text"), expected.Failure + ChannelName + "read");
      continue;
    }
    EXPECT_EQ(events[i].at("event"), "data");
    ASSERT_EQ(events[i].at("values").size(), 1u);
    const Json& value = events[i].at("values")[0];
    EXPECT_EQ(value.at("device"), c.Device);
    EXPECT_EQ(value.at("code"), c.Code);
    EXPECT_EQ(value.at("channel"), expected.Channel);
    EXPECT_EQ(value.at("value").get<double>(), expected.Value);
  }
}

TEST(CommissioningEndToEndTest, ReadShowsTheSimulatorsValuesInTheOrderGiven) {
  InstrumentBank bank;
  bank.SetStatic(true);
  auto value = [&bank](int device, int channel) {
    double held = 0;
    EXPECT_TRUE(bank.ChannelValue(device, channel, 0, &held));
    return held;
  };
  auto parameter = [&bank](int device, int channel) {
    double held = 0;
    EXPECT_TRUE(bank.ParameterValue(device, channel, &held));
    return held;
  };
  const ReadCase cases[] = {
      {{"1", "4010", "1005", "2006"},
       0,
       1,
       500,
       {{4010, value(1, 4010), ""}, {1005, value(1, 1005), ""}, {2006, value(1, 2006), ""}}},
      {{"--parameter", "1", "2020", "4030", "1010"},
       0,
       1,
       300,
       {{2020, parameter(1, 2020), ""},
        {4030, parameter(1, 4030), ""},
        {1010, parameter(1, 1010), ""}}},
      // One failure among values: the others are still shown, in their places.
      {{"3", "2030", "2006"}, 3, 3, 500, {{2030, 0, NoData}, {2006, value(3, 2006), ""}}},
      {{"9", "2006"}, 3, 9, 500, {{2006, 0, ReadValues + EmptyReply}}},
      {{"300", "2006"}, 3, 300, 500, {{2006, 0, DeviceOutOfRange}}},
      {{"--parameter", "1", "2021"}, 3, 1, 300, {{2021, 0, ReadParameter + EmptyReply}}},
  };
  Instruments instruments({});
  ASSERT_FALSE(instruments.Device().empty());
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    // A silent device costs the time-out; 300 ms is ample on a pseudo-terminal.
    std::vector<std::string> arguments = {PollhostPath, "read", "--port", Port(instruments),
                                          "--timeout",  "300",  "--json"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus) << run.Err;
    ExpectOutcomes(c, Events(run.Out));
    if (c.ExitStatus == 3) {
      EXPECT_THAT(run.Err, HasSubstr("as failed"));
    }
  }

  // Readable: one line each, in the order given.
  ProgramRun run =
      RunProgram({PollhostPath, "read", "--port", Port(instruments), "2", "2007", "1005"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_THAT(run.Out,
              testing::MatchesRegex("[^\n]*  key 1  device 2  channel 2007  value -120  read\n"
                                    "[^\n]*  key 2  device 2  channel 1005  value 100  read\n"));
}

// The parameter as the simulator holds it now, read through pollhost.
double ParameterRead(const Instruments& instruments, int device, int channel) {
  ProgramRun run = RunProgram({PollhostPath, "read", "--port", Port(instruments), "--json",
                               "--parameter", std::to_string(device), std::to_string(channel)});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  std::vector<Json> events = Events(run.Out);
  if (events.size() != 1 || events[0].at("event") != "data") {
    ADD_FAILURE() << run.Out;
    return -1;
  }
  return events[0].at("values")[0].at("value").get<double>();
}

TEST(CommissioningEndToEndTest, WriteShowsTheValueReadBackAndFailsWithStatus3) {
  Instruments instruments({});
  ASSERT_FALSE(instruments.Device().empty());
  struct WriteCase {
    std::vector<std::string> Arguments;  // after "write --port P --timeout 300 --json"
    int ExitStatus;
    std::string Event;   // "data", "written" or "error"
    double Value;        // data: the value read back
    std::string Detail;  // written: the value as sent; error: the failure text
  };
  const WriteCase cases[] = {
      {{"1", "2020", "321"}, 0, "data", 321, ""},
      {{"1", "4030", "-0.75"}, 0, "data", -0.75, ""},
      {{"--readback", "off", "1", "1010", "17"}, 0, "written", 0, "17"},
      // No device 9, and device 1 has no parameter at address 99: silence, the write fails.
      {{"9", "2020", "5"}, 3, "error", 0, WriteParameter + EmptyReply + ChannelName + "write"},
      {{"1", "2099", "5"}, 3, "error", 0, WriteParameter + EmptyReply + ChannelName + "write"},
      {{"--readback", "off", "9", "2020", "5"},
       3,
       "error",
       0,
       WriteParameter + EmptyReply + ChannelName + "write"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    std::vector<std::string> arguments = {PollhostPath, "write", "--port", Port(instruments),
                                          "--timeout",  "300",   "--json"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus) << run.Err;
    std::vector<Json> events = Events(run.Out);
    ASSERT_EQ(events.size(), 1u) << run.Out;
    EXPECT_EQ(events[0].at("event"), c.Event);
    if (c.Event == "data") {
      EXPECT_EQ(events[0].at("values")[0].at("code"), 300);
      EXPECT_EQ(events[0].at("values")[0].at("value").get<double>(), c.Value);
    } else if (c.Event == "written") {
      EXPECT_EQ(events[0].at("written"), c.Detail);
    } else {
      EXPECT_EQ(events[0].at("text"), c.Detail);
    }
  }
  // What was written is what the instruments hold now.
  EXPECT_EQ(ParameterRead(instruments, 1, 2020), 321);
  EXPECT_EQ(ParameterRead(instruments, 1, 4030), -0.75);
  EXPECT_EQ(ParameterRead(instruments, 1, 1010), 17);
}

// A value its channel cannot carry never reaches the line: refused as a table row's
// would be, before the module is loaded.
TEST(CommissioningEndToEndTest, AWriteRefusedByTheTableRulesExits2BeforeAnyFrame) {
  Instruments instruments({});
  ASSERT_FALSE(instruments.Device().empty());
  struct Refused {
    const char* Channel;
    const char* Value;
    const char* Reason;
  };
  const Refused refused[] = {
      {"1010", "300", "width 1 carries an integer from 0 to 255"},
      {"1010", "3.7", "width 1 carries an integer from 0 to 255"},
      {"1010", "-1", "width 1 carries an integer from 0 to 255"},
      {"2020", "70000", "width 2 carries an integer from -32767 to 32767"},
      {"2020", "abc", "width 2 carries an integer from -32767 to 32767"},
      {"4030", "inf", "width 4 carries a finite number"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(std::string(r.Channel) + " " + r.Value);
    ProgramRun run = RunProgram(
        {PollhostPath, "write", "--port", Port(instruments), "--trace", "1", r.Channel, r.Value});
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_THAT(run.Err, HasSubstr(std::string("pollhost: write: value \"") + r.Value +
                                   "\" does not fit channel " + r.Channel + ": " + r.Reason));
    EXPECT_THAT(run.Err, Not(HasSubstr(" port 1 ")));  // the trace shows no frame
  }
  ProgramRun empty =
      RunProgram({PollhostPath, "write", "--port", Port(instruments), "--trace", "1", "2020", ""});
  EXPECT_EQ(empty.ExitStatus, 2);
  EXPECT_THAT(empty.Err, HasSubstr("pollhost: write: value is empty"));
  // Nothing was written.
  EXPECT_EQ(ParameterRead(instruments, 1, 1010), 200);
  EXPECT_EQ(ParameterRead(instruments, 1, 2020), 300);
  EXPECT_EQ(ParameterRead(instruments, 1, 4030), 12.5);

  // --no-value-check passes the value on: the module cuts 300 to its low byte, 44.
  ProgramRun cut = RunProgram({PollhostPath, "write", "--port", Port(instruments), "--json",
                               "--no-value-check", "1", "1010", "300"});
  EXPECT_EQ(cut.ExitStatus, 0) << cut.Err;
  EXPECT_THAT(cut.Out, HasSubstr("\"channel\":1010,\"value\":44,\"raw\":44}"));
}

// The README's commands, on the simulated port: no hardware, no simulator process.
TEST(CommissioningEndToEndTest, TheThreeCommandsWorkOnTheSimulatedPort) {
  ProgramRun scan = RunProgram({PollhostPath, "scan", "--port", "1=sim"});
  ASSERT_EQ(scan.ExitStatus, 0) << scan.Err;
  EXPECT_THAT(scan.Out, testing::StartsWith("device 1  36 bytes (addresses 5-40)  1005="));
  EXPECT_THAT(scan.Out, HasSubstr("\ndevice 2  16 bytes (addresses 5-20)  1005="));
  EXPECT_THAT(scan.Out, HasSubstr("\ndevice 3  8 bytes (addresses 5-12)  1005=0 1006=210 "));
  EXPECT_THAT(scan.Out, HasSubstr("\nport 1: 3 devices answered, 256 device numbers asked in "));

  ProgramRun read = RunProgram({PollhostPath, "read", "--port", "1=sim", "1", "2006", "4010"});
  ASSERT_EQ(read.ExitStatus, 0) << read.Err;
  EXPECT_THAT(read.Out, HasSubstr("  key 1  device 1  channel 2006  value "));
  EXPECT_THAT(read.Out, HasSubstr("  key 2  device 1  channel 4010  value "));

  ProgramRun write = RunProgram({PollhostPath, "write", "--port", "1=sim", "1", "2020", "321"});
  ASSERT_EQ(write.ExitStatus, 0) << write.Err;
  EXPECT_THAT(write.Out, HasSubstr("  key 1  device 1  channel 2020  value 321  write\n"));
}

// A person watching a scan sees how far it got; a program reading its output does not.
TEST(CommissioningEndToEndTest, AScanShowsItsProgressOnlyOnATerminal) {
  RunSettings onTerminal;
  onTerminal.ErrorOnTerminal = true;
  ProgramRun watched = RunProgram({PollhostPath, "scan", "--port", "1=sim"}, onTerminal);
  ASSERT_EQ(watched.ExitStatus, 0) << watched.Err;
  EXPECT_THAT(watched.Err, HasSubstr("\rscan of port 1: device 0, 1 of 256 asked, 0 found\x1b[K"));
  EXPECT_THAT(watched.Err, HasSubstr("\rscan of port 1: device 4, 5 of 256 asked, 3 found\x1b[K"));
  EXPECT_THAT(watched.Err,
              HasSubstr("\rscan of port 1: device 255, 256 of 256 asked, 3 found\x1b[K"));
  EXPECT_THAT(watched.Err, testing::EndsWith("\r\x1b[K"));  // erased before the summary
  EXPECT_THAT(watched.Out, Not(HasSubstr("scan of port")));

  ProgramRun piped = RunProgram({PollhostPath, "scan", "--port", "1=sim"});
  ASSERT_EQ(piped.ExitStatus, 0) << piped.Err;
  EXPECT_EQ(piped.Err, "");
}

// pollhost send: one frame, typed as a person types it, to instrument-sim on a
// pseudo-terminal; what the reply shows and what the exit status says.
TEST(CommissioningEndToEndTest, SendPutsOneFrameOnTheLineAndShowsTheReply) {
  const std::string config = WriteScratchFile("edges.conf", EdgeInstruments);
  Instruments instruments({"--config", config, "--static"});
  ASSERT_FALSE(instruments.Device().empty());
  const struct {
    std::vector<std::string> Arguments;  // after "send --port P --timeout 300 --json"
    int ExitStatus;
    const char* Sent;  // as the JSON line shows it (escaped); "" when nothing is sent
    int Bytes;         // of the reply
  } cases[] = {
      {{"@01RD"}, 0, "@01RD17\\r", 80},                  // the checksum and CR added
      {{"--as-is", "@01RD17\\r"}, 0, "@01RD17\\r", 80},  // the same typed whole
      {{"--as-is", "\\x40FFRD16\\x0d"}, 0, "@FFRD16\\r", 40},
      {{"@FFRE001402"}, 0, "@FFRE00140210\\r", 12},     // parameter 2020 of device 255
      {{"--as-is", "@01RD18\\r"}, 3, "@01RD18\\r", 0},  // a wrong checksum: no answer
      {{"@07RD"}, 3, "@07RD11\\r", 0},                  // no such device
      {{"--as-is", "@01RD\\q"}, 2, "", 0},              // a bad escape: nothing sent
      {{"--as-is", "@01RD\\x1"}, 2, "", 0},
      {{"01RD"}, 2, "", 0},  // no "@"
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {PollhostPath, "send", "--port", Port(instruments),
                                          "--timeout",  "300",  "--json"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    SCOPED_TRACE(c.Arguments.back());
    ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus) << run.Err;
    if (c.ExitStatus == 2) {
      EXPECT_EQ(run.Out, "");
      EXPECT_THAT(run.Err, HasSubstr("pollhost: send"));
      continue;
    }
    std::vector<Json> events = Events(run.Out);
    ASSERT_EQ(events.size(), 1u) << run.Out;
    const Json& reply = events[0];
    EXPECT_EQ(reply.at("sent"), c.Sent);
    EXPECT_EQ(reply.at("bytes"), c.Bytes);
    if (c.Bytes == 0) continue;
    EXPECT_EQ(reply.at("correct"), true);
    EXPECT_EQ(reply.at("terminated"), true);
  }
}

TEST(CommissioningEndToEndTest, SendShowsTheFieldsOfReadReplies) {
  const std::string config = WriteScratchFile("edges.conf", EdgeInstruments);
  Instruments instruments({"--config", config, "--static"});
  ASSERT_FALSE(instruments.Device().empty());
  ProgramRun rd = RunProgram({PollhostPath, "send", "--port", Port(instruments), "@01RD"});
  ASSERT_EQ(rd.ExitStatus, 0) << rd.Err;
  // 300 at address 6 as a signed word, low byte first: 2C 01.
  EXPECT_THAT(rd.Out, HasSubstr("port 1 > @01RD17\\r\n"));
  EXPECT_THAT(rd.Out, HasSubstr("checksum "));
  EXPECT_THAT(rd.Out, HasSubstr(", correct\n"));
  EXPECT_THAT(rd.Out, HasSubstr("RD reply of device 01: 36 bytes, addresses 5-40\n"
                                "      5: 00 2C 01 00"));
  EXPECT_THAT(rd.Out, HasSubstr("  0000  40 30 31 52 44 "));

  ProgramRun re =
      RunProgram({PollhostPath, "send", "--port", Port(instruments), "--json", "@FFRE001402"});
  ASSERT_EQ(re.ExitStatus, 0) << re.Err;
  const Json reply = Json::parse(re.Out);
  EXPECT_EQ(reply.at("command"), "RE");
  EXPECT_EQ(reply.at("device"), "FF");
  EXPECT_EQ(reply.at("width"), 2);
  EXPECT_EQ(reply.at("value"), 50);
}

// The embedded simulator answers send as a line would.
TEST(CommissioningEndToEndTest, SendTalksToTheEmbeddedSimulator) {
  ProgramRun run = RunProgram({PollhostPath, "send", "--port", "1=sim", "--json", "@03RD"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json reply = Json::parse(run.Out);
  EXPECT_EQ(reply.at("sent"), "@03RD15\\r");
  EXPECT_EQ(reply.at("correct"), true);
  EXPECT_EQ(reply.at("command"), "RD");
}

TEST(CommissioningEndToEndTest, ChecksumAndPortsAnswerWithoutALine) {
  ProgramRun checksum = RunProgram({PollhostPath, "checksum", "@01RE000501"});
  EXPECT_EQ(checksum.ExitStatus, 0) << checksum.Err;
  EXPECT_EQ(checksum.Out, "12\n");
  EXPECT_EQ(RunProgram({PollhostPath, "checksum"}).ExitStatus, 2);
  // What this machine has is its own; the listing itself must go through.
  ProgramRun ports = RunProgram({PollhostPath, "ports"});
  EXPECT_EQ(ports.ExitStatus, 0) << ports.Err;
  EXPECT_TRUE(ports.Err.empty() || ports.Err == "pollhost: no serial ports found\n") << ports.Err;
}

}  // namespace
