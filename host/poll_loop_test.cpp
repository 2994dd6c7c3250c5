/*
 * Runs PollPorts against a module made of plain functions and compares the recorded calls and
 * events with the expected ones, so no driver or device is needed. The fixture points the exports
 * at the fakes, which reach the state of the running test through one global pointer. Poll returns
 * only when the run has ended, so the tests read the records afterwards without a lock. Lost lines
 * are scripted by two counters, one of frames until the loss and one of failing reopen attempts.
 * The read-back tests call SetParameterReadBack directly and poll nothing.
 */
#include "host/poll_loop.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "host/module/driver_functions.h"
#include "host/testing/failure_of.h"

namespace {

using testing::ElementsAre;

// A module made of plain functions, as the exports are: what they were called with, and
// what DoRead answers, per test.
struct FakeModule {
  // FakeAppendRead and FakeDoRead hold it while they record, because the port threads call them at
  // the same time.
  std::mutex Mutex;
  std::vector<std::string> Appended;   // "port/key/name/value/write"
  // A port without an entry starts at 0 and so is not busy.
  std::map<int, int> BusyAnswersLeft;  // per port: DoRead answers 0 this many times
  // Looked at before BusyAnswersLeft, whose counts then stay as they are.
  bool AlwaysBusy = false;
  bool FailingPort2 = false;
  std::vector<std::string> FunctionNames = {"Other", "SetParaReadBack"};
  int CalledFunction = -1;
  DriverFunctionArguments Block{};
  double Argument = -1;
  const char* Message = "";
  std::vector<long> TimerSlackInDoRead;  // nanoseconds, of the thread that called DoRead
  // A test that polls port 3 sets this before the run, since each DoRead(3) writes through it.
  PortBackend* LineOfPort3 = nullptr;    // DoRead(3) writes a frame on it
};
// The exports are plain function pointers without a context argument, so this pointer is how the
// fakes find their test.
FakeModule* fakeModule = nullptr;

int FakeAppendRead(int port, int key, int, int, int, int, int, int, int, const char* value,
                   const char*, int write, const char*, const char* name) {
  std::lock_guard<std::mutex> hold(fakeModule->Mutex);
  fakeModule->Appended.push_back(std::to_string(port) + "/" + std::to_string(key) + "/" + name +
                                 "/" + value + "/" + std::to_string(write));
  return 1;
}

// The scripted failure and the write on port 3 come before the lock is taken. A DoRead that raises
// there records nothing and uses up no busy answer.
int FakeDoRead(int port) {
  if (port == 2 && fakeModule->FailingPort2)
    throw HostFailure::HostFault("/dev/ttyX: cannot read: gone");
  if (port == 3) fakeModule->LineOfPort3->Write("@01RD17\r", 100);
  std::lock_guard<std::mutex> hold(fakeModule->Mutex);
#if defined(__linux__)
  // The slack belongs to a thread, so it has to be read here, on the thread that called DoRead,
  // and not in the test body.
  fakeModule->TimerSlackInDoRead.push_back(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
#endif
  if (fakeModule->AlwaysBusy) return 0;
  // A reference, so that the countdown is kept between calls: a count of 2 answers 0, 0 and then
  // 1.
  int& busy = fakeModule->BusyAnswersLeft[port];
  if (busy > 0) {
    --busy;
    return 0;
  }
  return 1;
}

// Answers 0 past the last name, which ends a caller's enumeration. Numbers start at 4 and not at
// the index, so that passing on the index by mistake would show: "Other" gets 4 and
// "SetParaReadBack" gets 5.
int FakeGetFunctionNames(char* name, char* display, int* number, unsigned int index) {
  if (index >= fakeModule->FunctionNames.size()) return 0;
  std::strcpy(name, fakeModule->FunctionNames[index].c_str());
  std::strcpy(display, name);
  *number = static_cast<int>(index) + 4;
  return 1;
}

// Copies the message whatever the number is, so a test can have a call that answers 1 and still
// carries an error text.
int FakeDoFunction(int, int number, int, int, const DriverFunctionArguments* block, char* message) {
  fakeModule->CalledFunction = number;
  fakeModule->Block = *block;
  // Read during the call, because the copied block holds only the pointer, and the caller's value
  // need not outlive the call.
  fakeModule->Argument = *block->Value;
  std::strcpy(message, fakeModule->Message);
  return number == 5 ? 1 : 0;
}

// Turns events into short texts that begin with the port and a colon; Of depends on that prefix.
// The mutex is needed because all port threads write to the same output. Data and failures are
// dropped, as the fake module delivers none.
struct RecordingOutput : EventOutput {
  std::mutex Mutex;
  std::vector<std::string> Events;
  void Data(const EventRequest&, const DeliveredData&) override {}
  void Failure(const EventRequest&, double, const FailureText&) override {}
  void Unserved(const EventRequest& request, double, const std::string& reason) override {
    std::lock_guard<std::mutex> hold(Mutex);
    Events.push_back(std::to_string(request.Port) + ": key " + std::to_string(request.Key) +
                     " unserved: " + reason);
  }
  // Port, cycle and DoRead result: "1:2=1" is port 1, cycle 2, answered 1.
  void CycleEnded(int port, int cycle, int result) override {
    std::lock_guard<std::mutex> hold(Mutex);
    Events.push_back(std::to_string(port) + ":" + std::to_string(cycle) + "=" +
                     std::to_string(result));
  }
  void PortChanged(const PortChange& change) override {
    std::lock_guard<std::mutex> hold(Mutex);
    Events.push_back(std::to_string(change.Port) + ": " +
                     (change.Status == PortStatus::Lost ? change.Reason : "back"));
  }
  // The events of different ports interleave differently from run to run, so tests compare one
  // port at a time. The colon in the prefix keeps port 1 apart from port 10. Takes no lock: call
  // it only after the run has ended.
  std::vector<std::string> Of(int port) {
    std::vector<std::string> events;
    for (const std::string& event : Events) {
      if (event.rfind(std::to_string(port) + ":", 0) == 0) events.push_back(event);
    }
    return events;
  }
};

class PollLoopTest : public testing::Test {
 protected:
  PollLoopTest() {
    fakeModule = &module_;
    exports_.AppendRead = &FakeAppendRead;
    exports_.DoRead = &FakeDoRead;
    exports_.GetFunctionNames = &FakeGetFunctionNames;
    exports_.DoFunction = &FakeDoFunction;
  }
  ~PollLoopTest() override { fakeModule = nullptr; }

  // Fields not named here keep the defaults of ChannelRow.
  static ChannelRow Row(int port, int key, const char* name, const char* value = "",
                        int write = 0) {
    ChannelRow row;
    row.Port = port;
    row.Key = key;
    row.Code = write == 1 ? 300 : 500;
    row.NameGbk = name;
    row.ValueGbk = value;
    row.Write = write;
    return row;
  }

  // The attribution gets the same rows and ports as the run. It may be a local because PollPorts
  // does not return before the port threads are done with it.
  void Poll(const PollPlan& plan) {
    RequestAttribution attribution(plan.Rows, plan.Ports, false, output_);
    PollPorts(exports_, plan, attribution, output_, control_);
  }

  // The test framework builds a new fixture for each test, so neither a stop nor a failure
  // recorded in control_ reaches the next one.
  FakeModule module_;
  ModuleExports exports_;
  RecordingOutput output_;
  RunControl control_;
};

TEST_F(PollLoopTest, EachCycleAppendsThePortsRowsInTableOrderThenReadsOnce) {
  PollPlan plan;
  plan.Ports = {1};
  plan.Rows = {Row(1, 10, "A"), Row(1, 11, "B", "7", 1)};
  plan.Cycles = 2;
  Poll(plan);
  EXPECT_FALSE(control_.Failed());
  EXPECT_THAT(module_.Appended, ElementsAre("1/10/A//0", "1/11/B/7/1", "1/10/A//0", "1/11/B/7/1"));
  EXPECT_THAT(output_.Of(1), ElementsAre("1:1=1", "1:2=1"));
}

TEST_F(PollLoopTest, ABusyDriverIsAskedAgainAndEveryAnswerIsShown) {
  // Used up in cycle 1: port 1 needs three DoRead calls there, each shown under cycle number 1,
  // and cycle 2 is answered at once. Port 2 has no entry and must show no extra call.
  module_.BusyAnswersLeft[1] = 2;
  PollPlan plan;
  plan.Ports = {1, 2};
  plan.Rows = {Row(1, 1, "one"), Row(2, 2, "two")};
  plan.Cycles = 2;
  Poll(plan);
  EXPECT_FALSE(control_.Failed());
  EXPECT_THAT(output_.Of(1), ElementsAre("1:1=0", "1:1=0", "1:1=1", "1:2=1"));
  EXPECT_THAT(output_.Of(2), ElementsAre("2:1=1", "2:2=1"));
  // The rows were appended once per cycle, not once per DoRead.
  EXPECT_EQ(std::count(module_.Appended.begin(), module_.Appended.end(), "1/1/one//0"), 2);
}

#if defined(__linux__)
// The module's 1 ms pause after each exchange is a sleep on the thread of DoRead; with
// the default slack (50 us) it would last 5% longer.
TEST_F(PollLoopTest, DoReadRunsWithAFineTimerSlackAndTheCallerKeepsItsOwn) {
  // Read before the run and compared after it, to show that the change made for the port threads
  // does not reach the thread that called PollPorts.
  const long callersSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  PollPlan plan;
  plan.Ports = {1, 2};
  plan.Cycles = 2;
  Poll(plan);
  // Two ports with two cycles each and no busy answer make four DoRead calls.
  ASSERT_EQ(module_.TimerSlackInDoRead.size(), 4u);
  // In nanoseconds: at most 1 us, against the 50 us of the default.
  for (long slack : module_.TimerSlackInDoRead) EXPECT_LE(slack, 1000);
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), callersSlack);
}
#endif

TEST_F(PollLoopTest, ADriverThatStaysBusyStopsTheRunAsAHostFault) {
  module_.AlwaysBusy = true;
  PollPlan plan;
  plan.Ports = {1};
  plan.Rows = {Row(1, 10, "A"), Row(1, 11, "B")};
  plan.Cycles = 3;
  // Short, so that the test is quick; the run gives up within cycle 1 of the 3 planned.
  plan.BusyLimitMilliseconds = 30;
  Poll(plan);
  EXPECT_TRUE(control_.Failed());
  EXPECT_EQ(control_.FailureMessage(), "port 1: the driver stayed busy for 30 ms");
  std::vector<std::string> events = output_.Of(1);
  // Every DoRead answered busy; then the cycle's requests, in serving order, are unserved.
  ASSERT_GE(events.size(), 3u);
  // How many busy answers fit into 30 ms depends on timing, so only their content is checked.
  // Adding 2 to i, rather than subtracting 2 from the unsigned size, keeps the bound from wrapping
  // round.
  for (std::size_t i = 0; i + 2 < events.size(); ++i) EXPECT_EQ(events[i], "1:1=0");
  EXPECT_THAT(std::vector<std::string>(events.end() - 2, events.end()),
              ElementsAre("1: key 11 unserved: the driver stayed busy for 30 ms",
                          "1: key 10 unserved: the driver stayed busy for 30 ms"));
}

// Port 1 has no rows but still polls, and with Cycles at 0 only the failure of port 2 can end it:
// if the stop did not reach port 1, Poll would not return. Port 2 shows no cycle event, since its
// DoRead raised instead of answering.
TEST_F(PollLoopTest, AFailingPortStopsEveryPortAfterItsCurrentCycle) {
  module_.FailingPort2 = true;
  PollPlan plan;
  plan.Ports = {1, 2};
  plan.Cycles = 0;  // until stopped
  plan.Rows = {Row(2, 20, "P", "5", 1), Row(2, 21, "V"), Row(2, 22, "W")};
  Poll(plan);
  EXPECT_TRUE(control_.Failed());
  EXPECT_EQ(control_.FailureMessage(), "port 2: /dev/ttyX: cannot read: gone");
  // The parameter first, then the values newest first: none got a report.
  EXPECT_THAT(output_.Of(2), ElementsAre("2: key 20 unserved: /dev/ttyX: cannot read: gone",
                                         "2: key 22 unserved: /dev/ttyX: cannot read: gone",
                                         "2: key 21 unserved: /dev/ttyX: cannot read: gone"));
}

// A line that takes frames until it is told it is gone, as a device node whose far end
// went away; and an opener that fails a given number of times before it opens one.
struct LosingLine : PortBackend {
  // The counter belongs to the LineScript and is shared with it, so the script must outlive the
  // line.
  explicit LosingLine(int* framesBeforeLoss) : FramesLeft(framesBeforeLoss) {}
  void Write(const std::string&, int) override {
    // Compares before it decrements: from 1, the first write passes and leaves 0, and the second
    // raises. A counter that starts below 0 only moves further away from 0, so such a line keeps
    // taking frames.
    if ((*FramesLeft)-- == 0) throw LineLost("/dev/ttyX: cannot write: Input/output error");
  }
  PortRead ReadUntil(char, int) override { return PortRead{}; }
  void Prepare() override {}
  std::string Describe() const override { return "/dev/ttyX"; }
  int* FramesLeft;
};

struct LineScript {
  int FramesBeforeLoss = 1;  // of the first line; a reopened one never fails
  int FailedOpensLeft = 0;
  int Opens = 0;
  // The opener captures this script by address, so a test declares the script before the
  // ReopenableLine that uses it.
  ReopenableLine::Opener Opener() {
    return [this]() -> std::unique_ptr<PortBackend> {
      ++Opens;
      // The first open is exempt and leaves FailedOpensLeft alone, because && stops at its left
      // side. With 2 failures set, opens 2 and 3 raise and open 4 succeeds.
      if (Opens > 1 && FailedOpensLeft-- > 0) {
        throw HostFailure::HostFault("/dev/ttyX: cannot open: No such file or directory");
      }
      // The reopened line shares the counter of the lost one; -1 keeps it from being lost again.
      if (Opens > 1) FramesBeforeLoss = -1;
      return std::make_unique<LosingLine>(&FramesBeforeLoss);
    };
  }
};

// Cycles 2 to 4 show no cycle event, since no DoRead answered in them. In cycle 5 the reopening
// comes first, so "back" stands before "3:5=1".
TEST_F(PollLoopTest, ALostLineGoesOfflineItsRequestsUnservedUntilItIsReopened) {
  LineScript script;
  script.FramesBeforeLoss = 1;  // cycle 1 served, cycle 2 loses the line
  script.FailedOpensLeft = 2;   // cycles 3 and 4 offline, back in cycle 5
  ReopenableLine line(script.Opener(), "/dev/ttyX");
  module_.LineOfPort3 = &line;
  PollPlan plan;
  plan.Ports = {1, 3};
  plan.Rows = {Row(3, 30, "A"), Row(3, 31, "B")};
  plan.Cycles = 6;
  plan.Lines[3] = &line;
  // Back-offs of 1 and 2 ms in place of the defaults of 500 and 10000 ms keep the test short.
  plan.FirstReopenMilliseconds = 1;
  plan.LongestReopenMilliseconds = 2;
  Poll(plan);
  EXPECT_FALSE(control_.Failed()) << control_.FailureMessage();
  const std::string lost = "line lost: /dev/ttyX: cannot write: Input/output error";
  EXPECT_THAT(output_.Of(3),
              ElementsAre("3:1=1", "3: key 31 unserved: " + lost, "3: key 30 unserved: " + lost,
                          "3: " + lost,  // cycle 2: the line went away
                          "3: key 31 unserved: " + lost, "3: key 30 unserved: " + lost,
                          "3: key 31 unserved: " + lost, "3: key 30 unserved: " + lost, "3: back",
                          "3:5=1", "3:6=1"));
  // One open at the start, failed attempts in cycles 3 and 4, and the successful one in cycle 5.
  EXPECT_EQ(script.Opens, 4);  // at the start, and once in each offline cycle
  // The other port never waited: all its cycles ran.
  EXPECT_THAT(output_.Of(1), ElementsAre("1:1=1", "1:2=1", "1:3=1", "1:4=1", "1:5=1", "1:6=1"));
}

// The very first write loses the line. The reason then carries no "line lost: " prefix and no port
// event appears, which tells this path from going offline. Cycles is 0, so Poll returns only
// because the failure ends the run.
TEST_F(PollLoopTest, WithReopeningOffALostLineStopsTheRun) {
  LineScript script;
  script.FramesBeforeLoss = 0;
  ReopenableLine line(script.Opener(), "/dev/ttyX");
  module_.LineOfPort3 = &line;
  PollPlan plan;
  plan.Ports = {3};
  plan.Rows = {Row(3, 30, "A")};
  plan.Cycles = 0;
  plan.Lines[3] = &line;
  plan.Reopen = false;
  Poll(plan);
  EXPECT_TRUE(control_.Failed());
  EXPECT_EQ(control_.FailureMessage(), "port 3: /dev/ttyX: cannot write: Input/output error");
  EXPECT_THAT(output_.Of(3),
              ElementsAre("3: key 30 unserved: /dev/ttyX: cannot write: Input/output error"));
  EXPECT_EQ(script.Opens, 1);
}

TEST_F(PollLoopTest, AStopWhileOfflineEndsThePortWithoutAnotherAttempt) {
  LineScript script;
  script.FramesBeforeLoss = 0;
  // More failures than the test can use up, so the line cannot come back before the stop.
  script.FailedOpensLeft = 1000;
  ReopenableLine line(script.Opener(), "/dev/ttyX");
  module_.LineOfPort3 = &line;
  PollPlan plan;
  plan.Ports = {3};
  plan.Rows = {Row(3, 30, "A")};
  plan.Cycles = 0;
  plan.Lines[3] = &line;
  plan.FirstReopenMilliseconds = 1;
  plan.LongestReopenMilliseconds = 1;
  // The stop comes from the output of the second offline cycle's unserved request.
  struct StoppingOutput : RecordingOutput {
    RunControl* Control = nullptr;
    int Left = 2;
    // Records first, then counts, so that the event which triggers the stop is itself kept. Left
    // needs no lock, as port 3 is the only port. The first call comes from the cycle that loses
    // the line, the second after the failed attempt of the next cycle, which makes two opens in
    // all.
    void Unserved(const EventRequest& request, double time, const std::string& reason) override {
      RecordingOutput::Unserved(request, time, reason);
      if (--Left == 0) Control->RequestStop();
    }
  } stopping;
  stopping.Control = &control_;
  // Built by hand instead of through Poll, which would send the events to output_.
  RequestAttribution attribution(plan.Rows, plan.Ports, false, stopping);
  PollPorts(exports_, plan, attribution, stopping, control_);
  EXPECT_FALSE(control_.Failed());
  EXPECT_EQ(script.Opens, 2);  // the start, one attempt
  EXPECT_EQ(stopping.Of(3).back(),
            "3: key 30 unserved: line lost: /dev/ttyX: cannot write: "
            "Input/output error");
}

// With Cycles at 0 nothing else would end the run; the empty event list shows that not even one
// cycle began.
TEST_F(PollLoopTest, AStopRequestEndsTheRunBeforeTheNextCycle) {
  control_.RequestStop();
  PollPlan plan;
  plan.Ports = {1};
  plan.Cycles = 0;
  Poll(plan);
  EXPECT_FALSE(control_.Failed());
  EXPECT_TRUE(output_.Events.empty());
}

// The flag reaches the module reversed: false is sent as 1 and true as 0.
TEST_F(PollLoopTest, ReadBackIsSwitchedThroughTheFunctionFoundByName) {
  ASSERT_EQ(FailureOf([&] { SetParameterReadBack(exports_, false); }), NoFailure);
  EXPECT_EQ(module_.CalledFunction, 5);  // the number GetFunctionNames gave for it
  EXPECT_EQ(module_.Block.Field1, 1);
  EXPECT_EQ(module_.Block.Field4, 0);
  EXPECT_EQ(module_.Argument, 1.0);  // 1: no read-back after writes
  ASSERT_EQ(FailureOf([&] { SetParameterReadBack(exports_, true); }), NoFailure);
  EXPECT_EQ(module_.Argument, 0.0);
}

TEST_F(PollLoopTest, ReadBackFailuresAreExplained) {
  // The function found still answers 1 here, so it is the text alone that makes the call a
  // failure. The expected message is UTF-8 and lacks the closing line break.
  module_.Message = "\xB2\xCE\xCA\xFD\xCA\xE4\xC8\xEB\xB4\xED\xCE\xF3\n";  // 参数输入错误, GBK
  EXPECT_EQ(FailureOf([&] { SetParameterReadBack(exports_, true); }),
            u8"SetParaReadBack: 参数输入错误");

  // Without the name the enumeration ends at index 1, and the failure must name the function that
  // was looked for.
  module_.FunctionNames = {"Other"};
  EXPECT_EQ(FailureOf([&] { SetParameterReadBack(exports_, true); }),
            "the module offers no function SetParaReadBack");
}

}  // namespace
