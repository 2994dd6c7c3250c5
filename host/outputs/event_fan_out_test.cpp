// The fan-out in a run: events queued by several port threads reach every output on one
// writer thread, in the order they happened, with their terminal text written in few
// calls; a failing output stops the run.
#include "host/outputs/event_fan_out.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "host/base/host_failure.h"
#include "host/outputs/terminal/readable_output.h"
#include "platform/classlib/object.h"

namespace {

using testing::ElementsAreArray;

// What an output was handed, and on which thread.
struct Recording : EventOutput {
  std::mutex Mutex;
  std::vector<std::string> Events;
  std::set<std::thread::id> Threads;
  std::set<int> SchedulingPolicies;
  int FailAtEvent = 0;  // > 0: this event (counted from 1) throws
  bool Finished = false;

  void Record(const std::string& event) {
    std::lock_guard<std::mutex> hold(Mutex);
    Threads.insert(std::this_thread::get_id());
    SchedulingPolicies.insert(sched_getscheduler(0));
    Events.push_back(event);
    if (static_cast<int>(Events.size()) == FailAtEvent) {
      throw HostFailure::HostFault("cannot write the output: No space left on device");
    }
  }
  void Data(const EventRequest& request, const DeliveredData& data) override {
    Record(std::to_string(request.Port) + " data " + std::to_string(data.ChannelKey));
  }
  void Failure(const EventRequest& request, double, const FailureText& text) override {
    Record(std::to_string(request.Port) + " failure " + text.Gbk());
  }
  void Unserved(const EventRequest& request, double, const std::string& reason) override {
    Record(std::to_string(request.Port) + " unserved " + reason);
  }
  void CycleEnded(int port, int cycle, int result) override {
    Record(std::to_string(port) + " cycle " + std::to_string(cycle) + "=" + std::to_string(result));
  }
  void Summary(const RunSummary& summary) override {
    Record("summary of " + std::to_string(summary.Ports.size()) + " ports");
  }
  void Finish() override { Finished = true; }
};

// The request of `key` on `port`: device 1, channel 1005 + key.
EventRequest On(int port, int key) {
  return EventRequest{true, port, key, 1, 500, 1005 + key, "c" + std::to_string(key)};
}

DeliveredData Keyed(int key) {
  DeliveredData data;
  data.ChannelKey = key;
  data.Values = {{1, 500, 1005 + key, static_cast<double>(key)}};
  return data;
}

// One port's cycles as a port thread sends them: values, a failure, a request left
// unserved, the cycle's end.
void SendCycles(EventOutput& output, int port, int cycles, std::vector<std::string>* sent) {
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    for (int key = 1; key <= 3; ++key) {
      output.Data(On(port, key), Keyed(key));
      sent->push_back(std::to_string(port) + " data " + std::to_string(key));
    }
    output.Failure(On(port, 4), 0, "lost");
    sent->push_back(std::to_string(port) + " failure lost");
    output.Unserved(On(port, 5), 0, "gone");
    sent->push_back(std::to_string(port) + " unserved gone");
    output.CycleEnded(port, cycle, 1);
    sent->push_back(std::to_string(port) + " cycle " + std::to_string(cycle) + "=1");
  }
}

std::vector<std::string> OfPort(const std::vector<std::string>& events, int port) {
  std::vector<std::string> of;
  for (const std::string& event : events) {
    if (event.rfind(std::to_string(port) + " ", 0) == 0) of.push_back(event);
  }
  return of;
}

// Events queue in one queue, or each port's apart (as in a run); the outputs see the
// same either way.
class EventFanOutQueues : public testing::TestWithParam<bool> {
 protected:
  static void QueueAsAsked(EventFanOut& fanOut, int ports) {
    if (!GetParam()) return;
    std::vector<int> apart;
    for (int port = 1; port <= ports; ++port) apart.push_back(port);
    fanOut.QueuePortsApart(apart);
  }
};
INSTANTIATE_TEST_SUITE_P(OneQueueOrEachPortApart, EventFanOutQueues, testing::Bool());

TEST_P(EventFanOutQueues, EveryOutputGetsEveryPortsEventsInOrderOnOneThreadOfItsOwn) {
  auto first = std::make_unique<Recording>();
  auto second = std::make_unique<Recording>();
  Recording& one = *first;
  Recording& two = *second;
  EventFanOut fanOut;
  fanOut.Add(std::move(first));
  fanOut.Add(std::move(second));

  constexpr int Ports = 4;
  QueueAsAsked(fanOut, Ports);
  std::vector<std::vector<std::string>> sent(Ports + 1);
  std::vector<std::thread> ports;
  for (int port = 1; port <= Ports; ++port) {
    ports.emplace_back([&, port] { SendCycles(fanOut, port, 50, &sent[port]); });
  }
  for (std::thread& port : ports) port.join();
  RunSummary summary;
  summary.Ports.resize(Ports);
  fanOut.Summary(summary);
  fanOut.Finish();

  EXPECT_EQ(one.Events, two.Events);                   // the same events in the same order
  EXPECT_EQ(one.Events.back(), "summary of 4 ports");  // after every event, as sent
  for (int port = 1; port <= Ports; ++port) {
    EXPECT_THAT(OfPort(one.Events, port), ElementsAreArray(sent[port])) << "port " << port;
  }
  EXPECT_EQ(one.Threads.size(), 1u);
  EXPECT_EQ(one.Threads, two.Threads);
  for (const std::thread& port : ports) EXPECT_EQ(one.Threads.count(port.get_id()), 0u);
#if defined(__linux__)
  // An idle-class thread, which gives way to a port thread that wakes beside it.
  EXPECT_EQ(one.SchedulingPolicies, std::set<int>{SCHED_IDLE});
#endif
  EXPECT_TRUE(one.Finished && two.Finished);
}

// A stream that counts the writes that reach it (each text is written with one).
class CountingBuffer : public std::stringbuf {
 public:
  int Calls = 0;

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    ++Calls;
    return std::stringbuf::xsputn(text, count);
  }
};

TEST_P(EventFanOutQueues, TerminalTextIsTheSameAsWrittenAtOnceInAtMostOneCallPerCycle) {
  constexpr int Cycles = 5, Values = 64;
  auto send = [&](EventOutput& output) {
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
      for (int key = 1; key <= Values; ++key) output.Data(On(1, key), Keyed(key));
      output.Failure(On(1, Values + 1), 1793534400, "lost");
      output.CycleEnded(1, cycle, 1);
    }
    output.Finish();
  };

  std::ostringstream direct;
  ReadableEventOutput readable(direct, ShownZone::Utc);
  send(readable);

  CountingBuffer counted;
  std::ostream out(&counted);
  EventFanOut fanOut;
  fanOut.Add(std::make_unique<ReadableEventOutput>(out, ShownZone::Utc));
  QueueAsAsked(fanOut, 1);
  send(fanOut);

  EXPECT_EQ(counted.str(), direct.str());
  EXPECT_GE(counted.Calls, 1);
  // At most one call per cycle, however the writer's takes fall, and one more at the end:
  // Finish writes the line of the failure repeated in every cycle.
  EXPECT_LE(counted.Calls, Cycles + 1);
}

// Stands for the module's object: records when it is destroyed, and on which thread.
struct Sentinel : CObject {
  Sentinel(std::atomic<bool>* destroyed, std::thread::id* destroyedOn)
      : Destroyed(destroyed), DestroyedOn(destroyedOn) {}
  ~Sentinel() override {
    *DestroyedOn = std::this_thread::get_id();
    *Destroyed = true;
  }
  std::atomic<bool>* Destroyed;
  std::thread::id* DestroyedOn;
};

struct ObjectWatcher : EventOutput {
  std::atomic<bool>* Destroyed;
  bool AliveWhenHandedOver = false;
  std::thread::id HandedOverOn;
  explicit ObjectWatcher(std::atomic<bool>* destroyed) : Destroyed(destroyed) {}
  void Data(const EventRequest&, const DeliveredData& data) override {
    AliveWhenHandedOver = data.Object != nullptr && !*Destroyed;
    HandedOverOn = std::this_thread::get_id();
  }
  void Failure(const EventRequest&, double, const FailureText&) override {}
  void Unserved(const EventRequest&, double, const std::string&) override {}
  void CycleEnded(int, int, int) override {}
  void Summary(const RunSummary&) override {}
  void Finish() override {}
};

TEST(EventFanOutTest, AHandedOverObjectLivesUntilTheOutputsHadItAndGoesOnTheWritersThread) {
  std::atomic<bool> destroyed{false};
  std::thread::id destroyedOn;
  auto watcher = std::make_unique<ObjectWatcher>(&destroyed);
  ObjectWatcher& watching = *watcher;
  EventFanOut fanOut;
  fanOut.Add(std::move(watcher));
  {
    DeliveredData data = Keyed(1);
    data.Object.reset(new Sentinel(&destroyed, &destroyedOn));
    fanOut.TakeData(On(1, 1), std::move(data));
  }  // the caller's record is gone before the writer has taken the event
  EXPECT_FALSE(destroyed);
  fanOut.Finish();
  EXPECT_TRUE(watching.AliveWhenHandedOver);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(destroyedOn, watching.HandedOverOn);
}

// Data keeps a reading of what it is given: the caller's object stays the caller's.
TEST(EventFanOutTest, DataQueuesWhatWasReadWithoutTheObject) {
  std::atomic<bool> destroyed{false};
  std::thread::id destroyedOn;
  auto watcher = std::make_unique<ObjectWatcher>(&destroyed);
  ObjectWatcher& watching = *watcher;
  auto recording = std::make_unique<Recording>();
  Recording& recorded = *recording;
  EventFanOut fanOut;
  fanOut.Add(std::move(watcher));
  fanOut.Add(std::move(recording));
  DeliveredData data = Keyed(7);
  data.Object.reset(new Sentinel(&destroyed, &destroyedOn));
  fanOut.Data(On(1, 7), data);
  fanOut.Finish();
  EXPECT_THAT(recorded.Events, ElementsAreArray({"1 data 7"}));
  EXPECT_FALSE(watching.AliveWhenHandedOver);  // no object came with it
  EXPECT_FALSE(destroyed);
  ASSERT_NE(data.Object, nullptr);
}

TEST_P(EventFanOutQueues, AFailingOutputStopsTheEventsAndItsFailureReachesThePortsAndFinish) {
  auto first = std::make_unique<Recording>();
  auto second = std::make_unique<Recording>();
  first->FailAtEvent = 2;
  Recording& failing = *first;
  Recording& after = *second;
  EventFanOut fanOut;
  fanOut.Add(std::move(first));
  fanOut.Add(std::move(second));
  QueueAsAsked(fanOut, 1);

  fanOut.Data(On(1, 1), Keyed(1));
  fanOut.Data(On(1, 2), Keyed(2));
  fanOut.CycleEnded(1, 1, 1);  // wakes the writer, which fails on the second event
  // The writer may have failed before this event is queued: then it hears of the failure.
  // Otherwise it is queued and dropped with the rest, and the end raises the failure.
  try {
    fanOut.Data(On(1, 3), Keyed(3));
  } catch (const HostFailure& failure) {
    EXPECT_STREQ(failure.what(), "cannot write the output: No space left on device");
  }
  // Finish waits for the writer and raises its failure either way.
  try {
    fanOut.Finish();
    ADD_FAILURE() << "Finish raised nothing";
  } catch (const HostFailure& failure) {
    EXPECT_STREQ(failure.what(), "cannot write the output: No space left on device");
  }
  // A port thread's next event hears of it.
  try {
    fanOut.CycleEnded(1, 2, 1);
    ADD_FAILURE() << "an event after the failure raised nothing";
  } catch (const HostFailure& failure) {
    EXPECT_STREQ(failure.what(), "cannot write the output: No space left on device");
  }
  EXPECT_THAT(failing.Events, ElementsAreArray({"1 data 1", "1 data 2"}));
  EXPECT_THAT(after.Events, ElementsAreArray({"1 data 1"}));  // the event stopped there
  EXPECT_TRUE(failing.Finished && after.Finished);
}

}  // namespace
