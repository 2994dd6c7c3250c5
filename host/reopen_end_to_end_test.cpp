// Lines that go away and come back, end to end: pollhost polling a line whose far end the
// test stops and starts again under the same name, beside a port that never goes away.
// Every outage must take the port offline and bring it back, with no value wrong, no run
// ended and the other port polled throughout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "host/testing/end_to_end_support.h"
#include "host/testing/line_outages.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// What every kind of line must show after its outages.
void ExpectOutagesSurvived(const OutageFigures& figures, int outages, const std::string& line) {
  EXPECT_EQ(figures.ExitStatus, 0);
  EXPECT_EQ(figures.Outages, outages);
  EXPECT_GT(figures.Values, 0);
  EXPECT_EQ(figures.WrongValues, 0);
  EXPECT_GT(figures.OtherPortValuesWhileOffline, 0) << "port 2 waited for port 1";
  for (const std::string& reason : figures.LostReasons) {
    EXPECT_THAT(reason, StartsWith("line lost: " + line + ": "));
  }
  // Each outage lasted from the loss to the first attempt after the line was back: the
  // line came back right after the loss, so at most two back-off steps (0.5 s, 1 s).
  for (double seconds : figures.OfflineSeconds) {
    EXPECT_GT(seconds, 0.4);
    EXPECT_LT(seconds, 10.0);
  }
  ASSERT_TRUE(figures.Summary.is_object());
  const Json& port1 = figures.Summary.at("ports").at(0);
  EXPECT_EQ(port1.at("line_losses").get<int>(), outages);
  EXPECT_GT(port1.at("offline_seconds").get<double>(), 0.4 * outages);
  EXPECT_EQ(figures.FailuresBeforeStop, 0) << "an outage must not show as module failures";
  const Json& port2 = figures.Summary.at("ports").at(1);
  EXPECT_EQ(port2.at("line_losses").get<int>(), 0);
  EXPECT_EQ(port2.at("unserved").get<int>(), 0);
  // Every unserved request of port 1 carries the reason of its outage.
  for (const Json& event : figures.Events) {
    if (event.value("event", "") != "unserved") continue;
    EXPECT_EQ(event.value("port", 0), 1);
    EXPECT_THAT(event.value("reason", ""), StartsWith("line lost: "));
  }
}

TEST(ReopenEndToEndTest, APseudoTerminalLineComesBackWhenTheSimulatorRestartsOnItsLink) {
  const std::string link = WriteScratchFile("line", "") + ".link";
  auto instruments = std::make_unique<Instruments>(std::vector<std::string>{"--link", link});
  ASSERT_FALSE(instruments->Device().empty());
  OutagePlan plan;
  plan.PortTarget = link;
  plan.TakeAway = [&] { instruments.reset(); };
  plan.GiveBack = [&] {
    instruments = std::make_unique<Instruments>(std::vector<std::string>{"--link", link});
  };
  OutageFigures figures = RunWithOutages(plan);
  ExpectOutagesSurvived(figures, 2, link);
}

// A device server that goes away and comes back on its port (the simulator on TCP, stopped
// and started again on the same port).
TEST(ReopenEndToEndTest, ATcpLineComesBackWhenItsServerRestartsOnItsPort) {
  auto instruments = std::make_unique<Instruments>(std::vector<std::string>{"--tcp", "0"});
  ASSERT_THAT(instruments->Device(), StartsWith("tcp://127.0.0.1:"));
  const std::string address = instruments->Device();
  const std::string port = address.substr(address.rfind(':') + 1);
  OutagePlan plan;
  plan.PortTarget = address;
  plan.TakeAway = [&] { instruments.reset(); };
  plan.GiveBack = [&] {
    instruments = std::make_unique<Instruments>(std::vector<std::string>{"--tcp", port});
    ASSERT_EQ(instruments->Device(), address);
  };
  OutageFigures figures = RunWithOutages(plan);
  ExpectOutagesSurvived(figures, 2, address);
}

// A pseudo-terminal's number goes to the next program that asks for one: named by its
// number, a lost one stays offline rather than be reopened as somebody else's terminal.
TEST(ReopenEndToEndTest, APseudoTerminalNamedByItsNumberIsNotReopened) {
  auto instruments = std::make_unique<Instruments>(std::vector<std::string>{});
  ASSERT_FALSE(instruments->Device().empty());
  const std::string device = instruments->Device();
  std::string table = WriteScratchFile("table.csv",
                                       "port,key,device,code,channel,write,value,name\n"
                                       "1,1,1,500,2006,0,,D1 word\n");
  RunningProgram pollhost(
      {PollhostPath, "--port", "1=" + device, "--channels", table, "--cycles", "0", "--json"});
  std::string line;
  ASSERT_TRUE(pollhost.ReadLine(&line));  // polling works
  instruments.reset();
  // Another pseudo-terminal, likely of the same number now.
  Instruments other({});
  while (pollhost.ReadLine(&line) && line.find("\"status\":\"lost\"") == std::string::npos) {
  }
  ASSERT_THAT(line, HasSubstr("line lost: " + device + ": "));
  // The first attempt to reopen (after 0.5 s) is refused: the next offline cycle's request
  // is unserved, and nothing ever arrives from the other simulator.
  while (pollhost.ReadLine(&line) && line.find("\"unserved\"") == std::string::npos) {
  }
  pollhost.Signal(SIGTERM);
  std::string rest;
  EXPECT_EQ(pollhost.Wait(&rest), 0);
  EXPECT_THAT(rest, Not(HasSubstr("\"status\":\"back\"")));
  EXPECT_THAT(rest, Not(HasSubstr("\"event\":\"data\"")));
}

}  // namespace
