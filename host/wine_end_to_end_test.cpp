// pollhost.exe under wine as a person runs it on Windows: its embedded instruments, its
// texts in UTF-8 through the system's code pages, Ctrl-C through the console, its archive
// readable on Linux, its faults in the system's words. (Its serial line is tested by the
// pseudo-terminal tests, which this build runs against pollhost.exe as well.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "host/outputs/terminal_writer.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/host_under_test.h"
#include "host/testing/json_lines.h"
#include "host/testing/line_outages.h"
#include "host/testing/loopback_port.h"
#include "host/testing/ser2net_server.h"
#include "host/testing/subprocess.h"

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

const std::string DeviceOutOfRange = Utf8OfGbkHex(DeviceNumberHex);
const std::string ChannelName = Utf8OfGbkHex(ChannelNameLabelHex);

TEST(WineEndToEndTest, TheDemoFindsTheModuleBesideItAndShowsTheModulesTextsInUtf8) {
  ProgramRun run = RunPollhost({"--cycles", "2", "--interval", "0"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_THAT(run.Out, MatchesRegex("pollhost: module [A-Z]:\\\\.*\\\\asciidrv\\.dll \\(version "
                                    "1\\.0\\), 9 channels from the demo table, ports 1=sim, "
                                    "2 cycles\n(.|\n)*"));
  EXPECT_THAT(run.Out, HasSubstr(u8"device 3  channel 2006  value 1234  3号表 常数\n"));
  EXPECT_THAT(run.Out,
              HasSubstr(u8"device 1  channel 2020  value 321  1号表 参数2020 写入321后读回\n"));
  // The module's text, through the code page, with its meaning after it.
  const std::string failure =
      u8"无法从返回数据中得到该通道的数据。(the value reply holds nothing for this channel) "
      u8"通道名 = 2号表 不存在的通道";
  EXPECT_THAT(run.Out, HasSubstr(u8"  port 1  key 9  device 2  channel 1050  2号表 不存在的通道  "
                                 u8"failure  " +
                                 failure + "\n"));
  EXPECT_THAT(run.Out, HasSubstr("port 1  cycle 2: 8 values, 1 failure\n"));
}

// The network ports through winsock: a device server's raw TCP port (the simulator) and
// an RFC 2217 one (ser2net), each stopped and started again mid-run.
TEST(WineEndToEndTest, NetworkPortsComeBackWhenTheirServerRestarts) {
  {
    auto instruments = std::make_unique<Instruments>(std::vector<std::string>{"--tcp", "0"});
    const std::string address = instruments->Device();
    ASSERT_FALSE(address.empty());
    OutagePlan plan;
    plan.PortTarget = address;
    plan.Outages = 1;
    plan.TakeAway = [&] { instruments.reset(); };
    plan.GiveBack = [&] {
      instruments = std::make_unique<Instruments>(
          std::vector<std::string>{"--tcp", address.substr(address.rfind(':') + 1)});
    };
    OutageFigures figures = RunWithOutages(plan);
    EXPECT_EQ(figures.ExitStatus, 0);
    EXPECT_EQ(figures.Outages, 1);
    EXPECT_GT(figures.Values, 0);
    EXPECT_EQ(figures.WrongValues, 0);
    EXPECT_EQ(figures.FailuresBeforeStop, 0);
  }
  {
    Instruments line({});
    const int port = FreeLoopbackPort();
    Ser2net server({{port, true, line.Device()}});
    ASSERT_TRUE(server.Start());
    OutagePlan plan;
    plan.PortTarget = "rfc2217://127.0.0.1:" + std::to_string(port) + "@19200,7E1";
    plan.Outages = 1;
    plan.TakeAway = [&] { server.Stop(); };
    plan.GiveBack = [&] { ASSERT_TRUE(server.Start()); };
    OutageFigures figures = RunWithOutages(plan);
    EXPECT_EQ(figures.ExitStatus, 0);
    EXPECT_EQ(figures.Outages, 1);
    EXPECT_GT(figures.Values, 0);
    EXPECT_EQ(figures.WrongValues, 0);
    EXPECT_EQ(figures.FailuresBeforeStop, 0);
  }
}

TEST(WineEndToEndTest, TableNamesReachTheModuleInGbkAndComeBackInUtf8) {
  std::string table = WriteScratchFile(
      "table.csv", std::string("port,key,device,code,channel,write,value,name\n") +
                       u8"1,1,1,500,2006,0,,温度 T1\n" + u8"1,2,300,500,2006,0,,压力 P2\n");
  ProgramRun run = RunPollhost({"--channels", table, "--json"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::vector<CycleEvents> cycles = SplitIntoCycles(ParseJsonLines(run.Out))[1];
  ASSERT_EQ(cycles.size(), 1u);
  ASSERT_EQ(cycles[0].Errors.size(), 1u);
  EXPECT_EQ(cycles[0].Errors[0].at("text"), DeviceOutOfRange + ChannelName + u8"压力 P2");
  EXPECT_EQ(cycles[0].Errors[0].at("meaning"), "the device number is outside 0 to 255");
  EXPECT_EQ(cycles[0].Errors[0].at("name"), u8"压力 P2");
  ASSERT_EQ(cycles[0].Data.size(), 1u);
  EXPECT_EQ(cycles[0].Data[0].at("name"), u8"温度 T1");
}

// A file name outside the ANSI code page of the user's system (1252 in the test prefix):
// pollhost.exe's manifest makes UTF-8 its code page, so the name arrives and opens.
TEST(WineEndToEndTest, OpensAFileWhoseNameIsOutsideTheUsersCodePage) {
  std::string table =
      WriteScratchFile(u8"表.csv", std::string("port,key,device,code,channel,write,value,name\n") +
                                       u8"1,1,1,500,2006,0,,温度 T1\n");
  ProgramRun run = RunPollhost({"--channels", table, "--cycles", "1", "--interval", "0"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_THAT(run.Out, HasSubstr(u8"表.csv"));
  EXPECT_THAT(run.Out, HasSubstr(u8"温度 T1"));
}

// The COM ports come from the registry wine keeps for its prefix; whatever it holds, the
// list goes through. send talks on the embedded instruments as on Linux.
TEST(WineEndToEndTest, PortsListsTheComPortsAndSendTalksToTheEmbeddedInstruments) {
  ProgramRun ports = RunPollhost({"ports"});
  EXPECT_EQ(ports.ExitStatus, 0) << ports.Err;
  EXPECT_THAT(ports.Out, MatchesRegex("(COM[0-9]+[^\n]*\n)*"));
  EXPECT_TRUE(ports.Out.empty() != ports.Err.empty()) << ports.Out << ports.Err;

  ProgramRun send = RunPollhost({"send", "--port", "1=sim", "@03RD"});
  EXPECT_EQ(send.ExitStatus, 0) << send.Err;
  EXPECT_THAT(send.Out, HasSubstr("port 1 > @03RD15\\r\n"));
  EXPECT_THAT(send.Out, HasSubstr(", correct\n"));
  EXPECT_THAT(send.Out, HasSubstr("RD reply of device 03: "));
}

// The console handler: wine hands a SIGINT to pollhost.exe as the console's Ctrl-C.
TEST(WineEndToEndTest, CtrlCEndsTheRunAfterTheCurrentCycle) {
  RunningProgram host(Pollhost({"--json", "--cycles", "0", "--interval", "5"}));
  std::string line;
  std::string output;
  while (host.ReadLine(&line)) {
    output += line + "\n";
    if (line.find("\"event\":\"cycle\"") != std::string::npos) break;
  }
  ASSERT_THAT(output, HasSubstr("\"event\":\"cycle\""));
  host.Signal(SIGINT);
  std::string rest;
  EXPECT_EQ(host.Wait(&rest), 0);
  std::vector<Json> events = ParseJsonLines(output + rest);
  EXPECT_EQ(SummaryOf(events).at("event"), "summary");
  std::map<int, std::vector<CycleEvents>> ports = SplitIntoCycles(events);
  ASSERT_FALSE(ports[1].empty());
  for (const CycleEvents& cycle : ports[1]) {
    EXPECT_NE(cycle.Cycle, 0) << "the output ends inside a cycle";
    EXPECT_EQ(cycle.Data.size(), 8u);
  }
}

// The archive is the same format on both platforms: what pollhost.exe stored, the Linux
// pollhost reads back object for object, as pollhost.exe itself does.
TEST(WineEndToEndTest, AnArchiveWrittenOnWindowsReadsBackOnLinux) {
  const std::string archive = WriteScratchFile("run.arc", "");
  // The scratch file exists already: --force lets the archive replace it.
  ProgramRun run =
      RunPollhost({"--json", "--cycles", "2", "--interval", "0", "--archive", archive, "--force"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const std::vector<Json> delivered = DataAsArchived(run.Out);
  ASSERT_EQ(delivered.size(), 16u);  // 8 values in each of 2 cycles

  ProgramRun onLinux = RunProgram({PollhostPath, "dump", archive, "--json"});
  ASSERT_EQ(onLinux.ExitStatus, 0) << onLinux.Err;
  EXPECT_EQ(ParseJsonLines(onLinux.Out), delivered);
  ProgramRun onWindows = RunPollhost({"dump", archive, "--json"});
  ASSERT_EQ(onWindows.ExitStatus, 0) << onWindows.Err;
  EXPECT_EQ(ParseJsonLines(onWindows.Out), delivered);
}

// On a console (wine gives one to a program whose standard output or error is a terminal)
// the texts go out through the console's wide calls, and the terminal gets their UTF-8:
// not the UTF-8 of their bytes taken for code-page characters, as the C library's narrow
// writes showed them. Each text is looked for whole, within what one write shows.
TEST(WineEndToEndTest, OnAConsoleTheTextsShowAsThemselves) {
  ProgramOnTerminal host(Pollhost({"--cycles", "1", "--interval", "0"}), 200, 30);
  ASSERT_EQ(host.Wait(), 0) << host.Err();
  EXPECT_EQ(host.Err(), "");
  for (const char* text :
       {u8"斜坡", u8"常数", u8"不存在的通道", u8"无法从返回数据中得到该通道的数据。",
        "cycle 1: 8 values, 1 failure"}) {
    EXPECT_THAT(host.Written(), HasSubstr(text));
  }

  RunSettings errorOnConsole;
  errorOnConsole.ErrorOnTerminal = true;
  ProgramRun failed = RunProgram(Pollhost({"--channels", u8"/nowhere/表.csv"}), errorOnConsole);
  EXPECT_EQ(failed.ExitStatus, 2);
  EXPECT_THAT(failed.Err, HasSubstr(u8"/nowhere/表.csv: cannot open"));
}

// The live view on wine's console, which has virtual-terminal processing: taken, drawn,
// and the screen given back with the last view on it.
TEST(WineEndToEndTest, TheLiveViewRunsOnAConsole) {
  ProgramOnTerminal host(Pollhost({"--live", "--cycles", "2", "--interval", "0"}), 200, 30);
  ASSERT_EQ(host.Wait(), 0) << host.Err();
  EXPECT_EQ(host.Err(), "");
  EXPECT_THAT(host.Written(), HasSubstr(TakeScreenCommands));
  EXPECT_THAT(host.Written(), HasSubstr(GiveScreenBackCommands));
  EXPECT_THAT(host.Written(), HasSubstr("cycle 2 of 2"));
  EXPECT_THAT(host.Written(), HasSubstr(u8"常数"));
}

// Two pollhost.exe on one COM port: wine lets both open it (it does not keep to share mode
// 0), the port's claim does not. The second is refused under another spelling of the
// port; once the first has ended, the port is free.
TEST(WineEndToEndTest, ASecondPollhostOnAComPortIsRefusedUntilTheFirstHasEnded) {
  Instruments instruments({});
  ASSERT_FALSE(instruments.Device().empty());
  PollhostLine line(instruments.Device());
  const std::string table = WriteScratchFile(
      "table.csv", "port,key,device,code,channel,write,value,name\n1,1,1,500,2006,0,,T\n");
  auto polling = [&table](const std::string& port, const char* cycles) {
    return std::vector<std::string>{"--port",   "1=" + port, "--channels", table, "--json",
                                    "--cycles", cycles,      "--interval", "100"};
  };
  RunningProgram first(Pollhost(polling(line.Name(), "0")));
  std::string output;
  for (std::string out; output.find("\"event\":\"cycle\"") == std::string::npos;) {
    ASSERT_TRUE(first.ReadLine(&out)) << "the first pollhost.exe polled no cycle: " << output;
    output += out + "\n";
  }
  std::string otherSpelling = "\\\\.\\" + line.Name();
  std::transform(otherSpelling.begin(), otherSpelling.end(), otherSpelling.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  ProgramRun second = RunPollhost(polling(otherSpelling, "1"));
  EXPECT_EQ(second.ExitStatus, 1);
  EXPECT_EQ(second.Err, "pollhost: " + otherSpelling + ": in use by another program\n");
  EXPECT_EQ(second.Out, "");

  first.Signal(SIGINT);
  std::string rest;
  EXPECT_EQ(first.Wait(&rest), 0);
  std::map<int, std::vector<CycleEvents>> polled = SplitIntoCycles(ParseJsonLines(output + rest));
  ASSERT_FALSE(polled[1].empty());
  for (const CycleEvents& cycle : polled[1]) {
    EXPECT_EQ(cycle.Data.size(), 1u) << "the first one was disturbed in cycle " << cycle.Cycle;
    EXPECT_TRUE(cycle.Errors.empty());
  }
  ProgramRun after = RunPollhost(polling(otherSpelling, "1"));
  EXPECT_EQ(after.ExitStatus, 0) << after.Err;
  std::vector<CycleEvents> cycles = SplitIntoCycles(ParseJsonLines(after.Out))[1];
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].Data.size(), 1u);
}

struct HostFault {
  const char* Why;
  std::vector<std::string> Arguments;
  std::string Error;  // standard error, as a regular expression
};

void PrintTo(const HostFault& fault, std::ostream* out) { *out << fault.Why; }

class WineHostFaultTest : public testing::TestWithParam<HostFault> {};

TEST_P(WineHostFaultTest, EndsTheRunWithStatus1InTheSystemsWords) {
  ProgramRun run = RunPollhost(GetParam().Arguments);
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_THAT(run.Err, MatchesRegex(GetParam().Error));
  EXPECT_THAT(run.Err, testing::Not(HasSubstr("system error")));  // words, not a number
  EXPECT_THAT(run.Err, testing::Not(HasSubstr("%1")));            // the inserts filled in
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WineHostFaultTest,
    testing::Values(
        // Not COM250, which the serial backend's unit tests claim beside this test.
        HostFault{"com_port_missing",
                  {"--port", "1=COM251@19200"},
                  "pollhost: COM251: cannot open: [^\n]+\n"},
        // A bare name is a file in the working directory.
        HostFault{"module_missing",
                  {"--module", "nothere.dll"},
                  "pollhost: cannot load the module [A-Z]:\\\\.*\\\\nothere\\.dll: [^\n]+\n"},
        // Debian has neither SQLite, libpq nor libmosquitto for mingw-w64.
        HostFault{"no_database_in_this_build",
                  {"--db", "run.db"},
                  "pollhost: run\\.db: this pollhost is built without SQLite and keeps no "
                  "database\n"},
        HostFault{"no_postgresql_in_this_build",
                  {"--db", "postgresql://plant@db1/lines"},
                  "pollhost: --db: this pollhost is built without PostgreSQL \\(libpq\\) and "
                  "keeps no database\n"},
        HostFault{"no_broker_in_this_build",
                  {"--mqtt", "mqtt://localhost"},
                  "pollhost: --mqtt: this pollhost is built without libmosquitto and publishes "
                  "to no broker\n"},
        HostFault{"module_not_a_library",
                  {"--module", "C:\\windows\\win.ini"},
                  "pollhost: cannot load the module C:\\\\windows\\\\win\\.ini: "
                  "[^\n]*C:\\\\windows\\\\win\\.ini[^\n]*\n"}),
    [](const testing::TestParamInfo<HostFault>& info) { return std::string(info.param.Why); });

}  // namespace
