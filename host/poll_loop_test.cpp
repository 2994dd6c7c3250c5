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
  std::mutex Mutex;
  std::vector<std::string> Appended;   // "port/key/name/value/write"
  std::map<int, int> BusyAnswersLeft;  // per port: DoRead answers 0 this many times
  bool AlwaysBusy = false;
  bool FailingPort2 = false;
  std::vector<std::string> FunctionNames = {"Other", "SetParaReadBack"};
  int CalledFunction = -1;
  DriverFunctionArguments Block{};
  double Argument = -1;
  const char* Message = "";
  std::vector<long> TimerSlackInDoRead;  // nanoseconds, of the thread that called DoRead
};
FakeModule* fakeModule = nullptr;

int FakeAppendRead(int port, int key, int, int, int, int, int, int, int, const char* value,
                   const char*, int write, const char*, const char* name) {
  std::lock_guard<std::mutex> hold(fakeModule->Mutex);
  fakeModule->Appended.push_back(std::to_string(port) + "/" + std::to_string(key) + "/" + name +
                                 "/" + value + "/" + std::to_string(write));
  return 1;
}

int FakeDoRead(int port) {
  if (port == 2 && fakeModule->FailingPort2)
    throw HostFailure::HostFault("/dev/ttyX: cannot read: gone");
  std::lock_guard<std::mutex> hold(fakeModule->Mutex);
#if defined(__linux__)
  fakeModule->TimerSlackInDoRead.push_back(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
#endif
  if (fakeModule->AlwaysBusy) return 0;
  int& busy = fakeModule->BusyAnswersLeft[port];
  if (busy > 0) {
    --busy;
    return 0;
  }
  return 1;
}

int FakeGetFunctionNames(char* name, char* display, int* number, unsigned int index) {
  if (index >= fakeModule->FunctionNames.size()) return 0;
  std::strcpy(name, fakeModule->FunctionNames[index].c_str());
  std::strcpy(display, name);
  *number = static_cast<int>(index) + 4;
  return 1;
}

int FakeDoFunction(int, int number, int, int, const DriverFunctionArguments* block, char* message) {
  fakeModule->CalledFunction = number;
  fakeModule->Block = *block;
  fakeModule->Argument = *block->Value;
  std::strcpy(message, fakeModule->Message);
  return number == 5 ? 1 : 0;
}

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
  void CycleEnded(int port, int cycle, int result) override {
    std::lock_guard<std::mutex> hold(Mutex);
    Events.push_back(std::to_string(port) + ":" + std::to_string(cycle) + "=" +
                     std::to_string(result));
  }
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

  void Poll(const PollPlan& plan) {
    RequestAttribution attribution(plan.Rows, plan.Ports, false, output_);
    PollPorts(exports_, plan, attribution, output_, control_);
  }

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
  const long callersSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  PollPlan plan;
  plan.Ports = {1, 2};
  plan.Cycles = 2;
  Poll(plan);
  ASSERT_EQ(module_.TimerSlackInDoRead.size(), 4u);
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
  plan.BusyLimitMilliseconds = 30;
  Poll(plan);
  EXPECT_TRUE(control_.Failed());
  EXPECT_EQ(control_.FailureMessage(), "port 1: the driver stayed busy for 30 ms");
  std::vector<std::string> events = output_.Of(1);
  // Every DoRead answered busy; then the cycle's requests, in serving order, are unserved.
  ASSERT_GE(events.size(), 3u);
  for (std::size_t i = 0; i + 2 < events.size(); ++i) EXPECT_EQ(events[i], "1:1=0");
  EXPECT_THAT(std::vector<std::string>(events.end() - 2, events.end()),
              ElementsAre("1: key 11 unserved: the driver stayed busy for 30 ms",
                          "1: key 10 unserved: the driver stayed busy for 30 ms"));
}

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

TEST_F(PollLoopTest, AStopRequestEndsTheRunBeforeTheNextCycle) {
  control_.RequestStop();
  PollPlan plan;
  plan.Ports = {1};
  plan.Cycles = 0;
  Poll(plan);
  EXPECT_FALSE(control_.Failed());
  EXPECT_TRUE(output_.Events.empty());
}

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
  module_.Message = "\xB2\xCE\xCA\xFD\xCA\xE4\xC8\xEB\xB4\xED\xCE\xF3\n";  // 参数输入错误, GBK
  EXPECT_EQ(FailureOf([&] { SetParameterReadBack(exports_, true); }),
            u8"SetParaReadBack: 参数输入错误");

  module_.FunctionNames = {"Other"};
  EXPECT_EQ(FailureOf([&] { SetParameterReadBack(exports_, true); }),
            "the module offers no function SetParaReadBack");
}

}  // namespace
