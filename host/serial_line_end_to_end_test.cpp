// pollhost on a serial line as a program among others: what reaches the line, who may
// have it, the settings it leaves, and how it stops. Over real pseudo-terminals, with
// instrument-sim or the test itself on the instrument's side.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "host/testing/database_reading.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/json_lines.h"
#include "host/testing/pseudo_terminal.h"
#include "host/testing/subprocess.h"
#include "sim/instrument_bank.h"

namespace {

using testing::HasSubstr;

const char Header[] = "port,key,device,code,channel,write,value,name\n";
const char StoppingNotice[] = "pollhost: stopping after this cycle (Ctrl-C again stops at once)";

// The reply that the static built-in instruments give to `frame`.
std::string StaticReply(const std::string& frame) {
  InstrumentBank bank;
  bank.SetStatic(true);
  return bank.Answer(frame, 0).Bytes;
}

// Settings no poll line has: cooked, echoing, slow. A line left so after pollhost would
// show that pollhost did not put it back.
termios PersonsSettings(const LineWatcher& watcher) {
  termios settings = watcher.Settings();
  settings.c_lflag |= ICANON | ECHO | ISIG;
  settings.c_iflag |= ICRNL;
  settings.c_oflag |= OPOST | ONLCR;
  settings.c_cc[VMIN] = 1;
  cfsetispeed(&settings, B4800);
  cfsetospeed(&settings, B4800);
  watcher.Set(settings);
  return watcher.Settings();  // as the line keeps them
}

// pollhost polling one row of the instruments until stopped, its JSON on a pipe. The
// pause between cycles keeps a run that the test reads little of from filling the pipe
// (and then waiting for good to write to it).
std::vector<std::string> PollingUntilStopped(const std::string& device,
                                             const std::vector<std::string>& more = {}) {
  std::vector<std::string> arguments = {
      PollhostPath,
      "--port",
      "1=" + device,
      "--channels",
      WriteScratchFile("table.csv", std::string(Header) + "1,1,1,500,2006,0,,T\n"),
      "--json",
      "--cycles",
      "0",
      "--interval",
      "100",
      "--timeout",
      "2000"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// The first cycle event: pollhost has the line and polls it.
bool FirstCycleEnded(RunningProgram& host) {
  std::string line;
  while (host.ReadLine(&line)) {
    if (line.find("\"event\":\"cycle\"") != std::string::npos) return true;
  }
  return false;
}

// With its standard streams closed, pollhost opens them on /dev/null first: the JSON lines
// and the trace go nowhere, the line carries frames alone, and the archive holds its
// objects from its first byte.
TEST(SerialLineEndToEndTest, ClosedStandardStreamsLeaveTheLineToFrames) {
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.Device().empty());
  const std::string archive = WriteScratchFile("run.arc", "");
  const std::string table =
      WriteScratchFile("table.csv", std::string(Header) + "1,1,1,500,2006,0,,T\n");
  std::string received;
  std::thread instrument([&terminal, &received] {
    received = terminal.ReceiveFrame();
    terminal.Send(StaticReply(received));
  });
  RunSettings closed;
  closed.StandardStreamsClosed = true;
  ProgramRun run =
      RunProgram({PollhostPath, "--port", "1=" + terminal.Device(), "--channels", table, "--json",
                  "--trace", "--archive", archive, "--force", "--cycles", "1", "--timeout", "5000"},
                 closed);
  instrument.join();
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(received, "@01RD17\r");
  EXPECT_EQ(terminal.Receive(1, 0), "");  // nothing after the frame: pollhost has exited

  ProgramRun dump = RunProgram({PollhostPath, "dump", archive, "--json"});
  ASSERT_EQ(dump.ExitStatus, 0) << dump.Err;
  std::vector<Json> objects = ParseJsonLines(dump.Out);
  ASSERT_EQ(objects.size(), 1u) << dump.Out;
  EXPECT_THAT(dump.Out,
              HasSubstr("{\"device\":1,\"code\":500,\"channel\":2006,\"value\":300,\"raw\":300}"));
}

TEST(SerialLineEndToEndTest, ASecondPollhostOnTheLineIsRefused) {
  Instruments instruments({});
  ASSERT_FALSE(instruments.Device().empty());
  RunningProgram first(PollingUntilStopped(instruments.Device()));
  ASSERT_TRUE(FirstCycleEnded(first));
  // One cycle: were it not refused, it would end by itself.
  ProgramRun second = RunProgram(PollingUntilStopped(instruments.Device(), {"--cycles", "1"}));
  EXPECT_EQ(second.ExitStatus, 1);
  EXPECT_EQ(second.Err, "pollhost: " + instruments.Device() + ": in use by another program\n");
  EXPECT_EQ(second.Out, "");
  EXPECT_EQ(first.Stop(), 0);  // the first one polled on undisturbed
}

// The line gets back the settings it had, whichever way the run ends.
TEST(SerialLineEndToEndTest, TheLineGetsItsSettingsBackAfterTheRun) {
  struct Ending {
    const char* Name;
    int Signal;  // 0: the run ends by itself after its cycles
  };
  for (const Ending ending :
       {Ending{"SIGTERM", SIGTERM}, Ending{"SIGINT", SIGINT}, Ending{"its last cycle", 0}}) {
    SCOPED_TRACE(ending.Name);
    Instruments instruments({});
    ASSERT_FALSE(instruments.Device().empty());
    LineWatcher watcher(instruments.Device());
    const termios before = PersonsSettings(watcher);
    std::vector<std::string> arguments = PollingUntilStopped(instruments.Device());
    if (ending.Signal == 0) arguments.insert(arguments.end(), {"--cycles", "2"});
    RunningProgram host(arguments);
    ASSERT_TRUE(FirstCycleEnded(host));
    EXPECT_NE(SettingsDifference(before, watcher.Settings()), "");  // pollhost's, while it runs
    if (ending.Signal != 0) host.Signal(ending.Signal);
    EXPECT_EQ(host.Wait(nullptr), 0);
    EXPECT_EQ(SettingsDifference(before, watcher.Settings()), "");
    EXPECT_FALSE(watcher.TakenExclusively());
  }
}

// Framing and flow control asked for are on the line while pollhost polls it. (A
// pseudo-terminal always reports 8 data bits and no parity; parity shows as the input
// check that goes with it.)
TEST(SerialLineEndToEndTest, FramingAndFlowReachTheLine) {
  struct Case {
    const char* Target;  // after the device
    const char* Flow;
    speed_t Speed;
    bool TwoStopBits, ParityChecked, RtsCts, XonXoff;
  };
  const Case cases[] = {
      {"", "none", B9600, false, false, false, false},
      {"@4800,7E1", "rtscts", B4800, false, true, true, false},
      {"@19200,8O2", "xonxoff", B19200, true, true, false, true},
      {"@115200,8n2", "none", B115200, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Target) + " flow " + c.Flow);
    Instruments instruments({});
    ASSERT_FALSE(instruments.Device().empty());
    LineWatcher watcher(instruments.Device());
    RunningProgram host(PollingUntilStopped(instruments.Device() + c.Target, {"--flow", c.Flow}));
    ASSERT_TRUE(FirstCycleEnded(host));
    const termios line = watcher.Settings();
    EXPECT_EQ(cfgetospeed(&line), c.Speed);
    EXPECT_EQ(cfgetispeed(&line), c.Speed);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.TwoStopBits);
    EXPECT_EQ((line.c_iflag & INPCK) != 0, c.ParityChecked);
    EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.RtsCts);
    EXPECT_EQ((line.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.XonXoff);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(host.Stop(), 0);
  }
}

// A device that answers nothing, a time-out of ten minutes for each of three requests:
// Ctrl-C is acknowledged at once, the rest of the cycle does not wait, and the run ends
// as usual with every request of the cycle reported as interrupted: not as a failure
// (the line did not fail), not as a time-out, and not kept as a failure in the database.
// The test waits for the first frame on the line (the exchange has begun) before the
// Ctrl-C; the JSON lines and the readable output each say so their way.
TEST(SerialLineEndToEndTest, CtrlCDuringALongTimeOutInterruptsTheCycleAtOnce) {
  const std::string table =
      WriteScratchFile("table.csv", std::string(Header) +
                                        "1,1,1,500,2006,0,,A\n1,2,2,500,2007,0,,B\n"
                                        "1,3,3,500,2006,0,,C\n");
  for (bool json : {true, false}) {
    SCOPED_TRACE(json ? "json" : "readable");
    PseudoTerminal terminal;  // a silent instrument
    ASSERT_FALSE(terminal.Device().empty());
    const std::string database = FreshDatabasePath("interrupted.db");
    std::vector<std::string> arguments = {PollhostPath, "--port",    "1=" + terminal.Device(),
                                          "--channels", table,       "--cycles",
                                          "0",          "--timeout", "600000",
                                          "--db",       database};
    if (json) arguments.push_back("--json");
    RunningSettings settings;
    settings.CaptureErrors = true;
    RunningProgram host(arguments, settings);
    ASSERT_THAT(terminal.ReceiveFrame(), testing::EndsWith("\r"));  // the first wait has begun
    host.Signal(SIGINT);
    std::string notice;
    ASSERT_TRUE(host.ReadErrorLine(&notice));
    EXPECT_EQ(notice, StoppingNotice);
    std::string out;
    // Far less than one time-out: were the cycle waited for, this would kill it.
    ASSERT_EQ(host.Wait(&out, 30), 0);
    EXPECT_EQ(QueryInteger(database, "SELECT count(*) FROM failures"), 0);
    EXPECT_EQ(QueryInteger(database, "SELECT count(*) FROM samples"), 0);
    if (json) {
      const std::vector<Json> events = ParseJsonLines(out);
      std::map<int, std::vector<CycleEvents>> ports = SplitIntoCycles(events);
      ASSERT_EQ(ports[1].size(), 1u);
      const CycleEvents& cycle = ports[1][0];
      EXPECT_EQ(cycle.Results, std::vector<int>{1});
      EXPECT_TRUE(cycle.Errors.empty());
      EXPECT_TRUE(cycle.Data.empty());
      ASSERT_EQ(cycle.Interrupted.size(), 3u);
      // Served newest first, each naming its request, with its time.
      EXPECT_EQ(cycle.Interrupted[0].at("name"), "C");
      EXPECT_EQ(cycle.Interrupted[2].at("name"), "A");
      EXPECT_TRUE(cycle.Interrupted[0].at("time").is_number());
      const Json summary = SummaryOf(events);
      EXPECT_EQ(summary.value("interrupted", -1), 3);
      EXPECT_EQ(summary.value("failures", -1), 0);
      EXPECT_EQ(summary.value("timeouts", -1), 0);
    } else {
      EXPECT_THAT(out, HasSubstr("key 3  device 3  channel 2006  C  interrupted  the run was "
                                 "stopped during its exchange\n"));
      EXPECT_THAT(out, HasSubstr("cycle 1: 0 values, 0 failures\n"));
      EXPECT_THAT(out, HasSubstr("summary: 1 cycle, 0 values, 0 failures, 0 unserved, 0 "
                                 "time-outs, 0 discarded frames, 3 interrupted in "));
      EXPECT_THAT(out, testing::Not(HasSubstr("failure  ")));
    }
  }
}

// A run that cannot finish its cycle (its output is not read): the first Ctrl-C is
// acknowledged, the second ends pollhost at once with 130, and the line still gets its
// settings back. Both are typed on pollhost's controlling terminal, as a person does (a
// second SIGINT that another program sends at once does not end the run at once: see
// stopping_end_to_end_test.cpp).
TEST(SerialLineEndToEndTest, ASecondCtrlCEndsAtOnceWith130) {
  int persons = -1;
  int personsFar = -1;
  ASSERT_EQ(openpty(&persons, &personsFar, nullptr, nullptr, nullptr), 0);
  const std::string personsDevice = ttyname(personsFar);
  close(personsFar);
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.Device().empty());
  const termios before = PersonsSettings(terminal.Watcher());
  // Standard output: a pipe already full, so that pollhost's first event waits for good.
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  ASSERT_GT(fcntl(output[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(output[1], F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, '#');
  while (write(output[1], filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(fcntl(output[1], F_SETFL, 0), 0);  // pollhost's writes wait
  const std::string table =
      WriteScratchFile("table.csv", std::string(Header) + "1,1,1,500,2006,0,,A\n");
  RunningSettings settings;
  settings.OutputDescriptor = output[1];
  settings.CaptureErrors = true;
  settings.OwnSession = true;
  settings.ControllingTerminal = personsDevice;
  RunningProgram host({PollhostPath, "--port", "1=" + terminal.Device(), "--channels", table,
                       "--json", "--cycles", "0", "--timeout", "600000"},
                      settings);
  close(output[1]);
  ASSERT_EQ(terminal.ReceiveFrame(), "@01RD17\r");
  ASSERT_EQ(write(persons, "\x03", 1), 1);  // Ctrl-C
  std::string notice;
  ASSERT_TRUE(host.ReadErrorLine(&notice));
  EXPECT_EQ(notice, StoppingNotice);
  ASSERT_EQ(write(persons, "\x03", 1), 1);
  EXPECT_EQ(host.Wait(nullptr, 30), 130);
  EXPECT_EQ(SettingsDifference(before, terminal.Watcher().Settings()), "");
  EXPECT_FALSE(terminal.Watcher().TakenExclusively());
  close(output[0]);
  close(persons);
}

}  // namespace
