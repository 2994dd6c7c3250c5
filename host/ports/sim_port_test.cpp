/*
 * Checks SimPort's reply order, time-outs and discarding against a bank with static values and a
 * clock that the tests own. Each test writes frames, reads up to CR, and judges the wait by how
 * far the clock has moved. Late replies come from a fault rate of 1.0, so nothing depends on
 * chance.
 */
#include "host/ports/sim_port.h"

#include <gtest/gtest.h>

namespace {

using Clock = SimPort::Clock;
using std::chrono::milliseconds;

// A port clock that only moves when the port waits, so every wait is seen and costs no
// real time.
struct SimulatedClock {
  Clock::time_point Now = Clock::time_point() + std::chrono::hours(1);
  int Waits = 0;
  SimPort::Timing Timing() {
    return SimPort::Timing{[this] { return Now; },
                           [this](Clock::time_point until) {
                             ++Waits;
                             // A time already past leaves the clock where it is, but still counts
                             // as a wait.
                             if (until > Now) Now = until;
                           }};
  }
};

std::unique_ptr<InstrumentBank> StaticBank(FaultRates faults = {}) {
  auto bank = std::make_unique<InstrumentBank>();
  bank->SetStatic(true);
  bank->SetFaults(faults, 1);
  return bank;
}

// An RD reply: "@", the device, "RD", the value block, the checksum and CR.
bool IsReadValuesReplyOf(const std::string& reply, const std::string& device) {
  // "@", two device digits, "RD", two checksum digits and CR make 8 bytes, so a longer reply has a
  // value block and an echo of the request does not pass.
  return reply.size() > 8 && reply.compare(0, 5, "@" + device + "RD") == 0 && reply.back() == '\r';
}

TEST(SimPortTest, AnswersAFrameWithTheInstrumentsReply) {
  SimulatedClock clock;
  SimPort port(StaticBank(), clock.Timing());
  port.Prepare();
  port.Write("@01RD17\r", 0);
  std::string reply = port.ReadUntil('\r', 1000).Bytes;
  EXPECT_TRUE(IsReadValuesReplyOf(reply, "01")) << reply;
  // The reply is due at the moment of the write, so the first look finds it.
  EXPECT_EQ(clock.Waits, 0);
}

TEST(SimPortTest, WithNoReplyComingReadReturnsAtOnceWithNothing) {
  SimulatedClock clock;
  SimPort port(StaticBank(), clock.Timing());
  port.Write("@09RD1F\r", 0);  // no device 9
  Clock::time_point before = clock.Now;
  EXPECT_EQ(port.ReadUntil('\r', 1000).Bytes, "");
  EXPECT_EQ(clock.Now, before);
}

TEST(SimPortTest, RepliesAreReadOneAtATimeUpToTheTerminator) {
  SimulatedClock clock;
  SimPort port(StaticBank(), clock.Timing());
  port.Write("@01RD17\r", 0);
  port.Write("@02RD14\r", 0);
  EXPECT_TRUE(IsReadValuesReplyOf(port.ReadUntil('\r', 1000).Bytes, "01"));
  EXPECT_TRUE(IsReadValuesReplyOf(port.ReadUntil('\r', 1000).Bytes, "02"));
  // Queue and buffer are both empty by now, so this read ends without waiting.
  EXPECT_EQ(port.ReadUntil('\r', 1000).Bytes, "");
}

TEST(SimPortTest, ALateReplyMissesItsTimeOutAndWouldLandOnTheNextExchange) {
  FaultRates late;
  late.LateMilliseconds = 300;
  late.Late = 1.0;  // every reply late
  SimulatedClock clock;
  SimPort port(StaticBank(late), clock.Timing());

  port.Write("@01RD17\r", 0);
  Clock::time_point asked = clock.Now;
  EXPECT_EQ(port.ReadUntil('\r', 100).Bytes, "");  // waited the whole time-out
  EXPECT_EQ(clock.Now - asked, milliseconds(100));

  // Without discarding stale input, device 2's exchange reads device 1's late reply.
  port.Write("@02RD14\r", 0);
  // Device 1 was asked 100 ms earlier, so under the same delay its reply comes first.
  EXPECT_TRUE(IsReadValuesReplyOf(port.ReadUntil('\r', 1000).Bytes, "01"));
}

TEST(SimPortTest, PrepareDiscardsALateReplyStillInFlight) {
  FaultRates late;
  late.LateMilliseconds = 300;
  late.Late = 1.0;
  SimulatedClock clock;
  SimPort port(StaticBank(late), clock.Timing());

  port.Write("@01RD17\r", 0);
  EXPECT_EQ(port.ReadUntil('\r', 100).Bytes, "");
  port.Prepare();
  port.Write("@02RD14\r", 0);
  // The time-out of 1000 ms outlasts the delay of 300 ms, so device 2's own reply is read.
  EXPECT_TRUE(IsReadValuesReplyOf(port.ReadUntil('\r', 1000).Bytes, "02"));
}

}  // namespace
