/*
 * Drives the host services through the function table a module would get, on a fixture whose
 * context holds one simulated port, 7, and checks the answers, the port's state and the reports
 * that come out. A report travels from ReportError through a real DataDelivery into
 * RecordingReports, which keeps it with its port. The context is process-wide, so the fixture
 * attaches it on construction and detaches it on destruction, and two fixtures cannot be live at
 * once. The last test needs no context and checks only how a trace writes a frame's bytes.
 */
#include "host/module/host_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "host/module/data_delivery.h"
#include "host/ports/frame_trace.h"
#include "host/ports/sim_port.h"

namespace {

using testing::ElementsAre;
using testing::Pair;

struct RecordingReports : ModuleReports {
  std::mutex Mutex;
  std::vector<std::pair<int, std::string>> Reports;
  void Data(int, DeliveredData&&) override {}
  void Failure(int port, double, const FailureText& text) override {
    std::lock_guard<std::mutex> hold(Mutex);
    Reports.emplace_back(port, text.Gbk());
  }
  // Overridden because the base version forwards to Failure, which would hide the difference the
  // stop test looks for.
  void Interrupted(int port, double, const FailureText& text) override {
    std::lock_guard<std::mutex> hold(Mutex);
    Reports.emplace_back(port, "interrupted: " + text.Gbk());
  }
};

class HostServicesTest : public testing::Test {
 protected:
  HostServicesTest() {
    auto port = std::make_unique<HostPort>();
    auto bank = std::make_unique<InstrumentBank>();
    bank->SetStatic(true);
    port->Backend = std::make_unique<SimPort>(std::move(bank));
    context_.Ports[7] = std::move(port);
    // Port 7 keeps its own time-out at 0, so this one applies and a silent read or a refused lock
    // costs about 20 ms.
    context_.TimeoutMilliseconds = 20;
    context_.Delivery = &delivery_;
    SetHostContext(&context_);
  }
  // Detaches before the members go, so that the services never hold a pointer to a destroyed
  // context.
  ~HostServicesTest() override { SetHostContext(nullptr); }

  HostContext context_;
  RecordingReports reports_;
  RunControl control_;
  DataDelivery delivery_{reports_, control_};
  HostServices services_ = MakeHostServices();
};

TEST_F(HostServicesTest, UnusedSlotsAreEmptyAndTheOthersSet) {
  EXPECT_EQ(services_.Slot4, nullptr);
  EXPECT_EQ(services_.Slot6, nullptr);
  EXPECT_EQ(services_.Slot10, nullptr);
  EXPECT_EQ(services_.Slot11, nullptr);
  EXPECT_NE(services_.DeliverData, nullptr);
  EXPECT_NE(services_.LockPort, nullptr);
}

TEST_F(HostServicesTest, AnExchangeThroughThePortServicesFillsTheReplyText) {
  std::ostringstream traced;
  HostPort& port = *context_.Ports[7];
  // The trace takes over the simulated backend and becomes the port's backend itself; the services
  // notice nothing.
  port.Backend = std::make_unique<FrameTrace>(
      std::move(port.Backend), 7, [&traced](const std::string& line) { traced << line << '\n'; });
  ASSERT_EQ(services_.LockPort(7, LockPortAcquire, 0), 1);
  services_.PreparePort(7);
  CString frame("@03RD15\r");
  services_.WritePort(7, &frame, 0);
  CString reply;
  services_.ReadPortUntil(7, '\r', &reply);
  services_.LockPort(7, LockPortRelease, 0);

  // Device 3 holds 1234 (04D2) at address 6: index 2 * 6 - 5, low byte first.
  std::string text(reply.GetString(), static_cast<std::size_t>(reply.GetLength()));
  EXPECT_EQ(text.substr(0, 5), "@03RD");
  EXPECT_EQ(text.substr(7, 4), "D204");
  EXPECT_EQ(text.back(), '\r');
  std::string lines = traced.str();
  EXPECT_NE(lines.find(" port 7 > @03RD15\\r\n"), std::string::npos) << lines;
  // The reply's final carriage return is dropped here because the trace shows it as a backslash
  // and an r.
  EXPECT_NE(lines.find(" port 7 < " + text.substr(0, text.size() - 1) + "\\r\n"), std::string::npos)
      << lines;
}

TEST_F(HostServicesTest, LockPortRefusesWhileAnotherHoldsThePort) {
  ASSERT_EQ(services_.LockPort(7, LockPortAcquire, 0), 1);
  // The port stays held until the other caller has its answer: refused at the time-out.
  int whileHeld = -1;
  std::thread([&] { whileHeld = services_.LockPort(7, LockPortAcquire, 0); }).join();
  EXPECT_EQ(whileHeld, 0);
  services_.LockPort(7, LockPortRelease, 0);
}

TEST_F(HostServicesTest, LockPortGrantsAWaitingCallerOnRelease) {
  // Far longer than the test takes: only the release can end the other caller's wait.
  context_.TimeoutMilliseconds = 60000;
  ASSERT_EQ(services_.LockPort(7, LockPortAcquire, 0), 1);
  std::atomic<int> granted{-1};
  std::thread waiter([&] { granted = services_.LockPort(7, LockPortAcquire, 0); });
  // The loop below ends once the other thread is queued, or once it has an answer, so that a wrong
  // early answer fails the check instead of spinning forever.
  const PortLock& lock = context_.Ports.at(7)->Lock;
  while (lock.Waiting() == 0 && granted.load() == -1) std::this_thread::yield();
  EXPECT_EQ(granted.load(), -1) << "answered while the port was held";
  services_.LockPort(7, LockPortRelease, 0);
  waiter.join();
  EXPECT_EQ(granted.load(), 1);
  EXPECT_EQ(lock.Waiting(), 0);
  // Gives up the hold that the waiter was granted, whose thread has already ended.
  services_.LockPort(7, LockPortRelease, 0);
}

TEST_F(HostServicesTest, PortsTheHostDoesNotHaveAreRefusedAndLeftAlone) {
  EXPECT_EQ(services_.LockPort(8, LockPortAcquire, 0), 0);
  CString frame("@01RD17\r");
  services_.WritePort(8, &frame, 0);
  CString reply;
  services_.ReadPortUntil(8, '\r', &reply);
  services_.PreparePort(8);
  EXPECT_TRUE(reply.IsEmpty());
  // Without a context even port 7, which exists, is refused.
  SetHostContext(nullptr);
  EXPECT_EQ(services_.LockPort(7, LockPortAcquire, 0), 0);
}

// Ports 3 and 4 are not in the context: a report needs no known port to be passed on, and outside
// any CurrentPort it carries 0. Joining each thread before the next starts fixes the order of the
// reports.
TEST_F(HostServicesTest, ReportsCarryThePortOfTheDoReadOnTheirThread) {
  auto reportFrom = [this](int port, const char* text) {
    CurrentPort current(port);
    services_.ReportError(CString(text));
  };
  std::thread first(reportFrom, 3, "from 3");
  first.join();
  std::thread second(reportFrom, 4, "from 4");
  second.join();
  services_.ReportError(CString("outside"));
  EXPECT_THAT(reports_.Reports,
              ElementsAre(Pair(3, "from 3"), Pair(4, "from 4"), Pair(0, "outside")));
}

// One exchange with `device` of the static instruments (9 has none: the read ends at the
// time-out), with a stop requested before it when `stopFirst`, then the module's report.
struct CutCase {
  const char* Name;
  int Device;
  bool StopFirst;
  bool NewExchangeBeforeTheReport;  // another exchange (a whole reply) comes between
  const char* Reported;
  long long TimeOuts;
};

// Device 9 after a stop: the read ends without its terminator, so ReadCutByStop is set, no
// time-out is counted, and ReportError takes the flag and reports an interruption. Device 3 after
// a stop: the terminator arrives, the flag stays false, and the report is a plain failure.
TEST_F(HostServicesTest, AReadThatAStopCutShortMakesTheNextReportInterrupted) {
  const CutCase cases[] = {
      {"silence, no stop: a failure and a time-out", 9, false, false, "R", 1},
      {"silence after a stop: interrupted, no time-out", 9, true, false, "interrupted: R", 0},
      {"a whole reply after a stop: a failure", 3, true, false, "R", 0},
      {"a cut read, then a whole exchange: a failure", 9, true, true, "R", 0},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh control for each case, so that a stop requested in one does not reach the next.
    RunControl control;
    context_.Control = &control;
    HostPort& port = *context_.Ports.at(7);
    port.Counters.TimeOuts = 0;
    reports_.Reports.clear();
    if (c.StopFirst) control.RequestStop();
    auto exchange = [this](int device) {
      CString frame(device == 3 ? "@03RD15\r" : "@09RD1F\r");
      services_.PreparePort(7);
      services_.WritePort(7, &frame, 0);
      CString reply;
      services_.ReadPortUntil(7, '\r', &reply);
    };
    exchange(c.Device);
    // The second exchange clears the flag the cut read left, so the report is no longer taken to
    // be about that read.
    if (c.NewExchangeBeforeTheReport) exchange(3);
    {
      // ReportError finds the flag through this port number; without it the report would go to
      // port 0 as a plain failure.
      CurrentPort current(7);
      services_.ReportError(CString("R"));
    }
    EXPECT_THAT(reports_.Reports, ElementsAre(Pair(7, c.Reported)));
    EXPECT_EQ(port.Counters.TimeOuts.load(), c.TimeOuts);
    // The control ends with this pass of the loop, so the context must let go of it first.
    context_.Control = nullptr;
  }
}

TEST_F(HostServicesTest, TimeIsSecondsSinceTheEpoch) {
  double before =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  double now = services_.GetTime();
  double after =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_GE(now, before - 0.001);
  EXPECT_LE(now, after + 0.001);
}

TEST(FrameTraceTest, EscapesWhatIsNotPrintableAscii) {
  EXPECT_EQ(EscapeFrame("@01RD17\r"), "@01RD17\\r");
  // The length is given as 7, one for each byte: a stays, newline and tab become letter escapes,
  // the backslash is doubled, and 01, B7 and 7F become two-digit hex.
  EXPECT_EQ(EscapeFrame(std::string("a\n\t\\\x01\xB7\x7F", 7)), "a\\n\\t\\\\\\x01\\xB7\\x7F");
}

}  // namespace
