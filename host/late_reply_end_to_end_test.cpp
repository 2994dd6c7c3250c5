// Replies that come later than their read's time-out, beside every other fault of the
// simulator, over a real pseudo-terminal: no delivered value may be another request's.
// The bank (tests/soak/late_reply_bank.conf) reads parameters of one device one after
// the other, of equal and of different widths, whose RE replies name no address: a late
// reply of one would decode as another's, were the line not let settle long enough and
// replies not judged by their length. The longer soak of the same runs is
// tests/soak/late_reply_soak.py (./dev soak).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <string>

#include "host/channel_table.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/host_under_test.h"
#include "host/testing/json_lines.h"
#include "host/testing/subprocess.h"
#include "sim/instrument_bank.h"

namespace {

// What the static bank holds for each row of the table, by key.
std::map<int, double> TrueValues() {
  InstrumentBank bank;
  std::string error;
  EXPECT_TRUE(bank.LoadConfig(LATE_REPLY_BANK, &error)) << error;
  bank.SetStatic(true);
  std::map<int, double> values;
  for (const ChannelRow& row : LoadChannelTable(LATE_REPLY_TABLE)) {
    double held = 0;
    const bool found = row.Code == 300 ? bank.ParameterValue(row.Device, row.Channel, &held)
                                       : bank.ChannelValue(row.Device, row.Channel, 0, &held);
    EXPECT_TRUE(found) << "key " << row.Key;
    values[row.Key] = held;
  }
  return values;
}

struct LateCase {
  const char* Name;
  int LateMilliseconds;
  int TimeoutMilliseconds;
  int StartingWindow;  // twice the time-out, above the least window of 200 ms
  int Drained;         // late replies drained before the stop
  int Sent;            // frames sent before the stop
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.Name; }

class LateReplyTest : public testing::TestWithParam<LateCase> {};

// pollhost polls until the trace shows late replies drained and is then stopped
// (SIGTERM: it ends gracefully, its summary written). Every value delivered is the
// bank's; how many come (faults are drawn by the seed, the stop comes when it comes) is
// not the test's business.
TEST_P(LateReplyTest, EveryDeliveredValueIsItsOwnRequests) {
  const LateCase& c = GetParam();
  Instruments instruments(
      {"--config", LATE_REPLY_BANK, "--seed", "3", "--fault",
       "checksum=0.05,silence=0.05,garbage=0.05,lowercase=0.05,truncate=0.05,late=" +
           std::to_string(c.LateMilliseconds)});
  ASSERT_FALSE(instruments.Device().empty());
  PollhostLine line(instruments.Device());
  RunningSettings settings;
  settings.CaptureErrors = true;
  RunningProgram host(
      Pollhost({"--port", "1=" + line.Name(), "--channels", LATE_REPLY_TABLE, "--json", "--cycles",
                "0", "--timeout", std::to_string(c.TimeoutMilliseconds), "--trace"}),
      settings);
  // Until late replies were drained and frames sent: the exchanges right after a drain
  // are those a late reply would reach.
  std::string trace;
  int drained = 0;
  int sent = 0;
  while ((drained < c.Drained || sent < c.Sent) && host.ReadErrorLine(&trace)) {
    if (trace.find(" port 1 drained ") != std::string::npos) ++drained;
    if (trace.find(" port 1 > ") != std::string::npos) ++sent;
  }
  ASSERT_GE(drained, c.Drained);
  host.Signal(SIGTERM);
  std::string output;
  ASSERT_EQ(host.Wait(&output), 0);

  const std::map<int, double> held = TrueValues();
  const std::vector<Json> events = ParseJsonLines(output);
  for (const Json& event : events) {
    if (event.at("event") != "data") continue;
    const int key = event.at("key").get<int>();
    ASSERT_EQ(held.count(key), 1u) << event.dump();
    EXPECT_EQ(event.at("values").at(0).at("value").get<double>(), held.at(key))
        << "key " << key << ": " << event.dump();
  }
  // The window started at twice the time-out and grew, if at all, within its limit.
  const Json summary = SummaryOf(events);
  const int window = summary.at("ports").at(0).value("settle_window", -1);
  EXPECT_GE(window, c.StartingWindow);
  EXPECT_LE(window, std::max(10 * c.TimeoutMilliseconds, 2000));
}

INSTANTIATE_TEST_SUITE_P(PastTheTimeOut, LateReplyTest,
                         testing::Values(LateCase{"Late250Timeout100", 250, 100, 200, 2, 12},
                                         LateCase{"Late1250Timeout1000", 1250, 1000, 2000, 1, 6}),
                         [](const testing::TestParamInfo<LateCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
