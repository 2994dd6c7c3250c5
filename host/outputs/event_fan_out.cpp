#include "host/outputs/event_fan_out.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "host/base/background_thread.h"
#include "host/base/cache_line.h"
#include "host/base/exception_description.h"
#include "host/base/host_failure.h"
#include "host/outputs/terminal_writer.h"

namespace {

// Events queued and not yet taken by the writer, at most: a bound on what a stalled
// output (a terminal scrolled back, a slow disk) lets pile up before the ports wait.
constexpr std::size_t MostQueuedEvents = 1 << 16;
// A writer that lets this many events wait has fallen behind; one that takes fewer
// than CaughtUpEvents at once has caught up again (64 ports or 64 channels bring about 65 per
// cycle).
constexpr std::size_t BehindEvents = 4096;
constexpr std::size_t CaughtUpEvents = 256;
// The queue's storage changes hands between the ports and the writer and is kept for
// the next events; storage that has grown past this many events (a writer that fell
// behind) is given back once it is emptied.
constexpr std::size_t KeptEventStorage = 2 * BehindEvents;
// The writer takes what is queued at most once a beat. A port that ends a cycle wakes the
// writer only when it sleeps with nothing queued; while events keep coming, the writer
// comes back after the beat of its own accord, so that the ports make no system call for
// it and it takes many ports' cycles at once. A cycle's lines appear at most a beat after
// it ended.
constexpr std::chrono::microseconds WriterBeat{1000};
// A port queued apart holds its share of MostQueuedEvents, and at least this many (a few
// cycles of a port of many channels).
constexpr std::size_t LeastPortQueueEvents = 1024;

// The events as queued, one record per kind, each holding what its call was given.
struct DataEvent {
  DataEvent(const EventRequest& request, DeliveredData&& data)
      : Request(request), Data(std::move(data)) {}
  EventRequest Request;
  DeliveredData Data;
};
struct FailureEvent {
  EventRequest Request;
  double Time;
  FailureText Text;
};
struct UnservedEvent {
  EventRequest Request;
  double Time;
  std::string Reason;
};
struct InterruptedEvent {
  EventRequest Request;
  double Time;
};
struct CycleEndedEvent {
  int Port;
  int Cycle;
  int Result;
};
struct PortChangedEvent {
  PortChange Change;
};
struct SummaryEvent {
  RunSummary Summary;
};

// Hands a queued event to one output.
struct HandOver {
  EventOutput& Output;
  void operator()(const DataEvent& event) const { Output.Data(event.Request, event.Data); }
  void operator()(const FailureEvent& event) const {
    Output.Failure(event.Request, event.Time, event.Text);
  }
  void operator()(const UnservedEvent& event) const {
    Output.Unserved(event.Request, event.Time, event.Reason);
  }
  void operator()(const InterruptedEvent& event) const {
    Output.Interrupted(event.Request, event.Time);
  }
  void operator()(const CycleEndedEvent& event) const {
    Output.CycleEnded(event.Port, event.Cycle, event.Result);
  }
  void operator()(const PortChangedEvent& event) const { Output.PortChanged(event.Change); }
  void operator()(const SummaryEvent& event) const { Output.Summary(event.Summary); }
};

}  // namespace

struct EventFanOut::Event {
  template <class Made, class... Fields>
  Event(std::in_place_type_t<Made> made, Fields&&... fields)
      : Kind(made, std::forward<Fields>(fields)...) {}
  std::variant<DataEvent, FailureEvent, UnservedEvent, InterruptedEvent, CycleEndedEvent,
               PortChangedEvent, SummaryEvent>
      Kind;
};

// The events of one port queued apart (QueuePortsApart), on cache lines of their own: the
// port's thread and the writer are all that take its mutex.
struct alignas(CacheLineBytes) EventFanOut::PortQueue {
  std::mutex Mutex;
  std::condition_variable Room;  // for the port's thread: the writer took some
  // Guarded by Mutex, as is everything below. The writer swaps it for its own emptied one.
  std::vector<Event> Events;
  bool Wake = false;  // an event that should be shown now is queued
  OutputWaits Waited;
  // Bounds on the events that wait here: a share of the fan-out's.
  std::size_t Most = MostQueuedEvents;
  std::size_t Behind = BehindEvents;
  std::size_t CaughtUp = CaughtUpEvents;
};

struct EventFanOut::Queue {
  std::mutex Mutex;
  std::condition_variable Ready;  // for the writer: a group to show, or the end
  std::condition_variable Room;   // for the port threads and WaitUntilHandedOver
  // The events of no port queued apart (and the summary). Guarded by Mutex, as is
  // everything below but the atomics.
  std::vector<Event> Events;
  bool Wake = false;     // an event that should be shown now is queued here
  bool Woken = false;    // a port queued an event to show while the writer was idle
  bool Hurry = false;    // the writer cuts its beat short and takes everything
  bool Writing = false;  // the writer holds events it has taken
  std::optional<HostFailure> Failed;
  OutputWaits Waited;   // how often and how long threads waited for room here
  bool Behind = false;  // the writer runs as an ordinary thread until it has caught up
  std::thread Writer;   // started with the first event
  // Read by the port threads without the mutex.
  std::atomic<bool> Started{false};
  std::atomic<bool> Idle{false};  // the writer sleeps until an event to show wakes it
  std::atomic<bool> HasFailed{false};
  std::atomic<bool> Finishing{false};
  // Fixed before the first event, in port order.
  std::map<int, std::unique_ptr<PortQueue>> Ports;
};

EventFanOut::EventFanOut() : queue_(std::make_unique<Queue>()) {}

EventFanOut::~EventFanOut() {
  {
    std::lock_guard<std::mutex> hold(queue_->Mutex);
    for (auto& [port, portQueue] : queue_->Ports) {
      std::lock_guard<std::mutex> holdPort(portQueue->Mutex);
      portQueue->Events.clear();
    }
    queue_->Events.clear();
    queue_->Finishing = true;
  }
  queue_->Ready.notify_one();
  if (queue_->Writer.joinable()) queue_->Writer.join();
}

void EventFanOut::QueuePortsApart(const std::vector<int>& ports) {
  Queue& queue = *queue_;
  const std::size_t count = std::max<std::size_t>(ports.size(), 1);
  for (int port : ports) {
    auto portQueue = std::make_unique<PortQueue>();
    portQueue->Most = std::max(MostQueuedEvents / count, LeastPortQueueEvents);
    portQueue->Behind = std::max<std::size_t>(portQueue->Most / 16, 1);
    portQueue->CaughtUp = std::max<std::size_t>(portQueue->Most / 256, 1);
    queue.Ports[port] = std::move(portQueue);
  }
}

void EventFanOut::StartWriter() {
  Queue& queue = *queue_;
  std::lock_guard<std::mutex> hold(queue.Mutex);
  if (queue.Started.load()) return;
  queue.Writer = std::thread([this] { WriteEvents(); });
  queue.Started = true;
}

void EventFanOut::ThrowFailure() const {
  std::lock_guard<std::mutex> hold(queue_->Mutex);
  if (queue_->Failed) throw *queue_->Failed;
}

void EventFanOut::RaiseWriter() {
  std::lock_guard<std::mutex> hold(queue_->Mutex);
  if (queue_->Behind) return;
  queue_->Behind = true;
  ScheduleBehindThePorts(queue_->Writer, true);
}

void EventFanOut::HurryWriter() {
  std::lock_guard<std::mutex> hold(queue_->Mutex);
  queue_->Hurry = true;
  queue_->Ready.notify_one();
}

template <class Kind, class... Fields>
void EventFanOut::Enqueue(int port, bool wakeWriter, Fields&&... fields) {
  Queue& queue = *queue_;
  if (queue.HasFailed.load()) ThrowFailure();
  if (queue.Finishing.load()) return;  // an event after the end of the run has nowhere to go
  if (!queue.Started.load()) StartWriter();
  auto apart = queue.Ports.find(port);
  if (apart == queue.Ports.end()) {
    EnqueueShared<Kind>(wakeWriter, std::forward<Fields>(fields)...);
    return;
  }
  PortQueue& portQueue = *apart->second;
  std::unique_lock<std::mutex> hold(portQueue.Mutex);
  if (portQueue.Events.size() >= portQueue.Most) {
    hold.unlock();
    HurryWriter();  // never with the port's mutex held: the writer takes the two the other way
    hold.lock();
    const auto began = std::chrono::steady_clock::now();
    portQueue.Room.wait(hold, [&] {
      return portQueue.Events.size() < portQueue.Most || queue.HasFailed.load() ||
             queue.Finishing.load();
    });
    ++portQueue.Waited.Times;
    portQueue.Waited.LongestSeconds =
        std::max(portQueue.Waited.LongestSeconds,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (queue.HasFailed.load()) {
      hold.unlock();
      ThrowFailure();
    }
  }
  portQueue.Events.emplace_back(std::in_place_type<Kind>, std::forward<Fields>(fields)...);
  const bool behind = portQueue.Events.size() == portQueue.Behind;
  if (wakeWriter) portQueue.Wake = true;
  hold.unlock();
  // The port raises a writer that has fallen behind: as an idle-class thread on a machine
  // busy to its last core it might not run at all to raise itself.
  if (behind) RaiseWriter();
  if (!wakeWriter || !queue.Idle.load()) return;  // the writer comes back after its beat
  std::lock_guard<std::mutex> holdShared(queue.Mutex);
  queue.Woken = true;
  queue.Ready.notify_one();
}

template <class Kind, class... Fields>
void EventFanOut::EnqueueShared(bool wakeWriter, Fields&&... fields) {
  Queue& queue = *queue_;
  std::unique_lock<std::mutex> hold(queue.Mutex);
  if (queue.Failed) throw *queue.Failed;
  if (queue.Finishing) return;
  if (queue.Events.size() >= MostQueuedEvents) {
    queue.Hurry = true;
    queue.Ready.notify_one();
    const auto began = std::chrono::steady_clock::now();
    queue.Room.wait(hold, [&queue] {
      return queue.Events.size() < MostQueuedEvents || queue.Failed || queue.Finishing;
    });
    ++queue.Waited.Times;
    queue.Waited.LongestSeconds =
        std::max(queue.Waited.LongestSeconds,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (queue.Failed) throw *queue.Failed;
  }
  queue.Events.emplace_back(std::in_place_type<Kind>, std::forward<Fields>(fields)...);
  if (!queue.Behind && queue.Events.size() >= BehindEvents) {
    queue.Behind = true;
    ScheduleBehindThePorts(queue.Writer, true);
  }
  if (!wakeWriter) return;
  queue.Wake = true;
  if (!queue.Idle.load()) return;
  queue.Woken = true;
  hold.unlock();
  queue.Ready.notify_one();
}

void EventFanOut::Data(const EventRequest& request, const DeliveredData& data) {
  Enqueue<DataEvent>(request.Port, false, request, data.Reading());
}

void EventFanOut::TakeData(const EventRequest& request, DeliveredData&& data) {
  Enqueue<DataEvent>(request.Port, false, request, std::move(data));
}

void EventFanOut::Failure(const EventRequest& request, double time, const FailureText& text) {
  Enqueue<FailureEvent>(request.Port, false, FailureEvent{request, time, text});
}

void EventFanOut::Unserved(const EventRequest& request, double time, const std::string& reason) {
  Enqueue<UnservedEvent>(request.Port, true, UnservedEvent{request, time, reason});
}

void EventFanOut::Interrupted(const EventRequest& request, double time) {
  Enqueue<InterruptedEvent>(request.Port, false, InterruptedEvent{request, time});
}

void EventFanOut::PortChanged(const PortChange& change) {
  Enqueue<PortChangedEvent>(change.Port, true, PortChangedEvent{change});
}

void EventFanOut::ReopenFiles(const FileReopening& paths, std::vector<ReopenNote>& notes) {
  for (const std::unique_ptr<EventOutput>& output : outputs_) output->ReopenFiles(paths, notes);
}

void EventFanOut::CycleEnded(int port, int cycle, int result) {
  Enqueue<CycleEndedEvent>(port, true, CycleEndedEvent{port, cycle, result});
}

bool EventFanOut::SomethingToShow() const {
  const Queue& queue = *queue_;
  if (queue.Finishing || queue.Hurry || (queue.Wake && !queue.Events.empty())) return true;
  for (const auto& [port, portQueue] : queue.Ports) {
    std::lock_guard<std::mutex> hold(portQueue->Mutex);
    if (portQueue->Wake && !portQueue->Events.empty()) return true;
  }
  return false;
}

bool EventFanOut::AllHandedOver() const {
  const Queue& queue = *queue_;
  if (queue.Writing || !queue.Events.empty()) return false;
  for (const auto& [port, portQueue] : queue.Ports) {
    std::lock_guard<std::mutex> hold(portQueue->Mutex);
    if (!portQueue->Events.empty()) return false;
  }
  return true;
}

void EventFanOut::WriteEvents() {
  Queue& queue = *queue_;
  {
    std::lock_guard<std::mutex> hold(queue.Mutex);
    ScheduleBehindThePorts(queue.Behind);  // unless a port has raised it already
  }
  // What the writer took, each port's apart (in port order) and then the shared queue's;
  // the storage changes hands with the queues'.
  std::vector<std::vector<Event>> taken(queue.Ports.size() + 1);
  auto lastTaken = std::chrono::steady_clock::now();
  while (true) {
    {
      std::unique_lock<std::mutex> hold(queue.Mutex);
      queue.Writing = false;
      // Waiting threads and WaitUntilHandedOver learn of room, of the end of what was
      // taken, and of a failure.
      queue.Room.notify_all();
      // A writer that took longer than a beat to hand over what it took goes on at once.
      const auto beatEnds = lastTaken + WriterBeat;
      if (std::chrono::steady_clock::now() < beatEnds) {
        queue.Ready.wait_until(hold, beatEnds, [&queue] { return queue.Hurry || queue.Finishing; });
      }
      // Idle first, then the look at the queues: a port that queues after the look finds
      // the writer idle and wakes it.
      queue.Idle = true;
      queue.Ready.wait(hold, [this, &queue] { return queue.Woken || SomethingToShow(); });
      queue.Idle = false;
      queue.Woken = false;
      bool anything = false;
      bool caughtUp = true;
      std::size_t slot = 0;
      for (auto& [port, portQueue] : queue.Ports) {
        std::vector<Event>& mine = taken[slot++];
        {
          std::lock_guard<std::mutex> holdPort(portQueue->Mutex);
          mine.swap(portQueue->Events);
          portQueue->Wake = false;
        }
        portQueue->Room.notify_all();  // no system call when no one waits
        anything = anything || !mine.empty();
        if (mine.size() >= portQueue->CaughtUp) caughtUp = false;
      }
      std::vector<Event>& shared = taken.back();
      shared.swap(queue.Events);
      queue.Wake = false;
      anything = anything || !shared.empty();
      if (shared.size() >= CaughtUpEvents) caughtUp = false;
      if (!anything && queue.Finishing) return;  // everything handed over
      lastTaken = std::chrono::steady_clock::now();
      queue.Hurry = false;
      queue.Writing = true;
      if (queue.Behind && caughtUp) {
        queue.Behind = false;
        ScheduleBehindThePorts(false);
      }
    }
    queue.Room.notify_all();
    std::optional<HostFailure> failure;
    TerminalBatch batch;
    try {
      for (const std::vector<Event>& events : taken) {
        for (const Event& event : events) {
          for (const auto& output : outputs_) std::visit(HandOver{*output}, event.Kind);
        }
      }
      batch.Write();
    } catch (const HostFailure& caught) {
      failure = caught;
    } catch (...) {
      failure = HostFailure::HostFault("cannot write the output: " + DescribeCurrentException());
    }
    if (failure) {
      try {
        batch.Write();  // what came before the failure is shown, as far as it can be
      } catch (const HostFailure&) {
      }
    }
    for (std::vector<Event>& events : taken) {
      events.clear();  // the records go, and with them the data objects they kept
      if (events.capacity() > KeptEventStorage) events = std::vector<Event>();
    }
    if (failure) {
      std::lock_guard<std::mutex> hold(queue.Mutex);
      if (!queue.Failed) queue.Failed = *failure;
      queue.HasFailed = true;
      queue.Events.clear();
      for (auto& [port, portQueue] : queue.Ports) {
        {
          std::lock_guard<std::mutex> holdPort(portQueue->Mutex);
          portQueue->Events.clear();
        }
        portQueue->Room.notify_all();
      }
    }
  }
}

void EventFanOut::Summary(const RunSummary& summary) {
  Queue& queue = *queue_;
  if (queue.HasFailed.load()) ThrowFailure();
  if (queue.Finishing.load()) return;
  if (!queue.Started.load()) StartWriter();
  EnqueueShared<SummaryEvent>(true, SummaryEvent{summary});
}

void EventFanOut::WaitUntilHandedOver() {
  Queue& queue = *queue_;
  std::unique_lock<std::mutex> hold(queue.Mutex);
  if (!queue.Writer.joinable()) return;
  if (!AllHandedOver()) {
    queue.Hurry = true;
    queue.Ready.notify_one();
  }
  queue.Room.wait(hold, [this, &queue] { return queue.Failed || AllHandedOver(); });
}

void EventFanOut::AddToSummary(RunSummary& summary) {
  for (const auto& output : outputs_) output->AddToSummary(summary);
  summary.Waited = Waits();
}

OutputWaits EventFanOut::Waits() const {
  std::lock_guard<std::mutex> hold(queue_->Mutex);
  OutputWaits waited = queue_->Waited;
  for (const auto& [port, portQueue] : queue_->Ports) {
    std::lock_guard<std::mutex> holdPort(portQueue->Mutex);
    waited.Times += portQueue->Waited.Times;
    waited.LongestSeconds = std::max(waited.LongestSeconds, portQueue->Waited.LongestSeconds);
  }
  return waited;
}

void EventFanOut::Finish() {
  Queue& queue = *queue_;
  {
    std::unique_lock<std::mutex> hold(queue.Mutex);
    queue.Finishing = true;
  }
  queue.Ready.notify_one();
  for (auto& [port, portQueue] : queue.Ports) {
    // A port thread waiting for room gives up: the run is over.
    { std::lock_guard<std::mutex> holdPort(portQueue->Mutex); }
    portQueue->Room.notify_all();
  }
  if (queue.Writer.joinable()) queue.Writer.join();

  std::exception_ptr first;
  if (queue.Failed) first = std::make_exception_ptr(*queue.Failed);
  for (const auto& output : outputs_) {
    try {
      output->Finish();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void EventFanOut::AddSinkQueues(std::vector<SinkQueue>& queues) {
  for (const std::unique_ptr<EventOutput>& output : outputs_) output->AddSinkQueues(queues);
}
