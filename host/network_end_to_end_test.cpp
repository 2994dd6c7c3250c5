// Ports on a real device server, end to end: Debian's ser2net, started by the test, joins
// loopback TCP ports (raw, and telnet with RFC 2217) to instrument-sim's pseudo-terminals.
// pollhost on them must read what it reads on the pseudo-terminal itself, set the line
// through RFC 2217, and ride out the device server going away and coming back.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>

#include "host/ports/rfc2217_port.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/line_outages.h"
#include "host/testing/loopback_port.h"
#include "host/testing/ser2net_server.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

const char Table[] =
    "port,key,device,code,channel,write,value,name\n"
    "P,1,1,500,1005,0,,D1 byte\n"
    "P,2,1,500,2006,0,,D1 word\n"
    "P,3,1,500,4010,0,,D1 float\n"
    "P,4,3,500,2006,0,,D3 word\n"
    "P,5,1,300,2020,1,321,D1 write 2020\n"
    "P,6,2,300,2020,0,,D2 parameter 2020\n"
    "P,7,9,500,2006,0,,no such device\n"
    "P,8,3,500,2030,0,,beyond the block\n";

// The table's rows on each of `ports`.
std::string TableOn(const std::vector<int>& ports) {
  std::string rows = "port,key,device,code,channel,write,value,name\n";
  std::string body = std::string(Table).substr(rows.size());
  for (int port : ports) {
    std::string own = body;
    for (std::size_t at = own.find("P,"); at != std::string::npos; at = own.find("\nP,", at)) {
      if (own[at] == '\n') ++at;
      own.replace(at, 1, std::to_string(port));
    }
    rows += own;
  }
  return rows;
}

// The answers of one port: by key, the value or the failure text.
std::map<int, std::string> AnswersOf(const std::vector<Json>& events, int port) {
  std::map<int, std::string> answers;
  for (const Json& event : events) {
    if (event.value("port", 0) != port) continue;
    const std::string kind = event.value("event", "");
    if (kind == "data") {
      answers[event.at("key").get<int>()] = event.at("values").at(0).at("value").dump();
    } else if (kind == "error") {
      answers[event.at("key").get<int>()] = "failure: " + event.at("text").get<std::string>();
    } else if (kind == "unserved") {
      answers[event.at("key").get<int>()] = "unserved";
    }
  }
  return answers;
}

// The simulated instruments on a pseudo-terminal, a raw and an RFC 2217 port of ser2net
// on two more: each connection has a simulator of its own.
struct DeviceServer {
  Instruments ForRaw{{}};
  Instruments ForTelnet{{}};
  int RawPort = FreeLoopbackPort();
  int TelnetPort = FreeLoopbackPort();
  Ser2net Server{{{RawPort, false, ForRaw.Device()}, {TelnetPort, true, ForTelnet.Device()}}};
  std::string Raw() const { return "tcp://127.0.0.1:" + std::to_string(RawPort); }
  std::string Telnet() const { return "rfc2217://127.0.0.1:" + std::to_string(TelnetPort); }
};

TEST(NetworkEndToEndTest, RawAndRfc2217PortsReadWhatThePseudoTerminalReads) {
  Instruments direct({});
  DeviceServer server;
  ASSERT_TRUE(server.Server.Start());
  const std::string table = WriteScratchFile("table.csv", TableOn({1, 2, 3}));
  ProgramRun run = RunProgram({PollhostPath, "--port", "1=" + direct.Device(), "--port",
                               "2=" + server.Raw(), "--port", "3=" + server.Telnet() + "@19200,7E1",
                               "--channels", table, "--json", "--cycles", "2", "--timeout", "300"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const std::vector<Json> events = ParseJsonLines(run.Out);
  const std::map<int, std::string> onThePty = AnswersOf(events, 1);
  ASSERT_EQ(onThePty.size(), 8u);
  EXPECT_THAT(onThePty.at(7), HasSubstr("failure: "));  // a device that never answers
  EXPECT_EQ(onThePty.at(5), "321");
  EXPECT_EQ(AnswersOf(events, 2), onThePty);
  EXPECT_EQ(AnswersOf(events, 3), onThePty);
  const Json summary = SummaryOf(events);
  for (const Json& port : summary.at("ports")) {
    EXPECT_EQ(port.at("unserved").get<int>(), 0);
    EXPECT_EQ(port.at("cycles").get<int>(), 2);
  }
}

// What RFC 2217 asks reaches the line: ser2net sets the pseudo-terminal as asked and
// confirms it; a port that does not speak RFC 2217 is reported, not trusted. A Linux
// pseudo-terminal keeps the speed, the stop bits and the flow control it is given, but
// always reports 8 data bits without parity: those two are known from ser2net's
// confirmation alone (which the port checks against what it asked).
TEST(NetworkEndToEndTest, Rfc2217SettingsReachTheLineAndAServerThatIgnoresThemIsReported) {
  DeviceServer server;
  ASSERT_TRUE(server.Server.Start());
  struct Case {
    SerialLineSettings Line;
    speed_t Speed;
    std::string Confirmed;
  };
  SerialLineSettings fast;
  fast.Baud = 19200;
  fast.Framing = {7, 'E', 2};
  fast.Flow = FlowControl::XonXoff;
  SerialLineSettings slow;
  slow.Baud = 4800;
  slow.Framing = {8, 'O', 1};
  slow.Flow = FlowControl::RtsCts;
  for (const Case& one : {Case{fast, B19200, "19200 baud, 7E2, flow xonxoff"},
                          Case{slow, B4800, "4800 baud, 8O1, flow rtscts"}}) {
    std::unique_ptr<Rfc2217Port> port =
        Rfc2217Port::Open("127.0.0.1", server.TelnetPort, one.Line, 1000, -1);
    std::cout << "ser2net confirmed " << port->Confirmed() << std::endl;
    EXPECT_EQ(port->Confirmed(), one.Confirmed);
    const int line = open(server.ForTelnet.Device().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(line, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(line, &settings), 0);
    close(line);
    EXPECT_EQ(cfgetospeed(&settings), one.Speed);
    EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, one.Line.Framing.StopBits == 2);
    EXPECT_EQ((settings.c_iflag & IXON) != 0, one.Line.Flow == FlowControl::XonXoff);
    EXPECT_EQ((settings.c_cflag & CRTSCTS) != 0, one.Line.Flow == FlowControl::RtsCts);
    // The line works at those settings.
    port->Prepare();
    port->Write("@03RD15\r", 1000);
    EXPECT_EQ(port->ReadUntil('\r', 1000).Bytes, "@03RD00D204000000000067\r");
  }
  // The raw port passes the telnet bytes on to the line and answers nothing.
  ProgramRun refused =
      RunProgram({PollhostPath, "--port", "1=rfc2217://127.0.0.1:" + std::to_string(server.RawPort),
                  "--cycles", "1", "--timeout", "300"});
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_THAT(refused.Err, HasSubstr("rfc2217://127.0.0.1:" + std::to_string(server.RawPort) +
                                     ": the device server did not take up the COM port control "
                                     "option (RFC 2217) within 300 ms"));
}

// scan, read and write on a device server's ports, raw and RFC 2217, and on the
// simulator's own TCP port.
TEST(NetworkEndToEndTest, ScanReadAndWriteWorkOnEveryKindOfNetworkPort) {
  DeviceServer server;
  ASSERT_TRUE(server.Server.Start());
  Instruments onTcp({"--tcp", "0"});
  for (const std::string& target : {server.Raw(), server.Telnet() + "@19200,8E1", onTcp.Device()}) {
    SCOPED_TRACE(target);
    ProgramRun scan = RunProgram(
        {PollhostPath, "scan", "--port", "1=" + target, "--devices", "0-4", "--timeout", "100"});
    ASSERT_EQ(scan.ExitStatus, 0) << scan.Err;
    EXPECT_THAT(scan.Out, StartsWith("device 1  36 bytes (addresses 5-40)  1005="));
    EXPECT_THAT(scan.Out, HasSubstr("\ndevice 3  8 bytes (addresses 5-12)  1005=0 1006=210 "));
    EXPECT_THAT(scan.Out, HasSubstr("\nport 1: 3 devices answered, 5 device numbers asked in "));

    ProgramRun read = RunProgram({PollhostPath, "read", "--port", "1=" + target, "3", "2006"});
    ASSERT_EQ(read.ExitStatus, 0) << read.Err;
    EXPECT_THAT(read.Out, HasSubstr("  key 1  device 3  channel 2006  value 1234"));

    ProgramRun write =
        RunProgram({PollhostPath, "write", "--port", "1=" + target, "1", "2020", "321"});
    ASSERT_EQ(write.ExitStatus, 0) << write.Err;
    EXPECT_THAT(write.Out, HasSubstr("  key 1  device 1  channel 2020  value 321  write\n"));
  }
}

// ser2net stopped and started again mid-run on its ports: each kind of network port goes
// offline and comes back, the other port never stops, no value is wrong.
TEST(NetworkEndToEndTest, APortComesBackWhenTheDeviceServerRestarts) {
  for (bool rfc2217 : {false, true}) {
    SCOPED_TRACE(rfc2217 ? "rfc2217" : "raw");
    DeviceServer server;
    ASSERT_TRUE(server.Server.Start());
    OutagePlan plan;
    plan.PortTarget = rfc2217 ? server.Telnet() : server.Raw();
    plan.TakeAway = [&] { server.Server.Stop(); };
    plan.GiveBack = [&] { ASSERT_TRUE(server.Server.Start()); };
    OutageFigures figures = RunWithOutages(plan);
    EXPECT_EQ(figures.ExitStatus, 0);
    EXPECT_EQ(figures.Outages, 2);
    EXPECT_GT(figures.Values, 0);
    EXPECT_EQ(figures.WrongValues, 0);
    EXPECT_GT(figures.OtherPortValuesWhileOffline, 0);
    const std::string address = plan.PortTarget.substr(0, plan.PortTarget.find('@'));
    for (const std::string& reason : figures.LostReasons) {
      EXPECT_THAT(reason, StartsWith("line lost: " + address + ": "));
    }
    ASSERT_TRUE(figures.Summary.is_object());
    EXPECT_EQ(figures.Summary.at("ports").at(0).at("line_losses").get<int>(), 2);
    EXPECT_EQ(figures.FailuresBeforeStop, 0);
  }
}

}  // namespace
