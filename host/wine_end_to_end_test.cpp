// pollhost.exe under wine as a person runs it on Windows: its embedded instruments, its
// texts in UTF-8 through the system's code pages, Ctrl-C through the console, its archive
// readable on Linux, its faults in the system's words. (Its serial line is tested by the
// pseudo-terminal tests, which this build runs against pollhost.exe as well.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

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
  const std::string failure = u8"无法从返回数据中得到该通道的数据。通道名 = 2号表 不存在的通道";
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
        HostFault{"com_port_missing",
                  {"--port", "1=COM250@19200"},
                  "pollhost: COM250: cannot open: [^\n]+\n"},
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
