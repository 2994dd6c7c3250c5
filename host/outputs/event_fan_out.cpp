#include "host/outputs/event_fan_out.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "host/base/background_thread.h"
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

struct EventFanOut::Queue {
  std::mutex Mutex;
  std::condition_variable Ready;  // for the writer: a group to show, or the end
  std::condition_variable Room;   // for the port threads: the queue took some
  // Guarded by Mutex, as is everything below. The writer swaps it for its own emptied
  // one, so that after the first cycles the storage only changes hands.
  std::vector<Event> Events;
  bool Wake = false;     // an event that should be shown now is queued
  bool Writing = false;  // the writer holds events it has taken
  bool Finishing = false;
  std::optional<HostFailure> Failed;
  OutputWaits Waited;   // how often and how long port threads waited for room
  bool Behind = false;  // the writer runs as an ordinary thread until it has caught up
  std::thread Writer;   // started with the first event
};

EventFanOut::EventFanOut() : queue_(std::make_unique<Queue>()) {}

EventFanOut::~EventFanOut() {
  {
    std::lock_guard<std::mutex> hold(queue_->Mutex);
    queue_->Events.clear();
    queue_->Finishing = true;
  }
  queue_->Ready.notify_one();
  if (queue_->Writer.joinable()) queue_->Writer.join();
}

template <class Kind, class... Fields>
void EventFanOut::Enqueue(bool wakeWriter, Fields&&... fields) {
  Queue& queue = *queue_;
  std::unique_lock<std::mutex> hold(queue.Mutex);
  if (queue.Failed) throw *queue.Failed;
  if (queue.Finishing) return;  // an event after the end of the run has nowhere to go
  if (!queue.Writer.joinable()) queue.Writer = std::thread([this] { WriteEvents(); });
  if (queue.Events.size() >= MostQueuedEvents) {
    queue.Wake = true;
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
  // The port raises a writer that has fallen behind: as an idle-class thread on a machine
  // busy to its last core it might not run at all to raise itself.
  if (!queue.Behind && queue.Events.size() >= BehindEvents) {
    queue.Behind = true;
    ScheduleBehindThePorts(queue.Writer, true);
  }
  if (!wakeWriter) return;
  queue.Wake = true;
  hold.unlock();
  queue.Ready.notify_one();  // no system call when the writer is not waiting
}

void EventFanOut::Data(const EventRequest& request, const DeliveredData& data) {
  Enqueue<DataEvent>(false, request, data.Reading());
}

void EventFanOut::TakeData(const EventRequest& request, DeliveredData&& data) {
  Enqueue<DataEvent>(false, request, std::move(data));
}

void EventFanOut::Failure(const EventRequest& request, double time, const FailureText& text) {
  Enqueue<FailureEvent>(false, FailureEvent{request, time, text});
}

void EventFanOut::Unserved(const EventRequest& request, double time, const std::string& reason) {
  Enqueue<UnservedEvent>(true, UnservedEvent{request, time, reason});
}

void EventFanOut::Interrupted(const EventRequest& request, double time) {
  Enqueue<InterruptedEvent>(false, InterruptedEvent{request, time});
}

void EventFanOut::PortChanged(const PortChange& change) {
  Enqueue<PortChangedEvent>(true, PortChangedEvent{change});
}

void EventFanOut::ReopenFiles(const FileReopening& paths, std::vector<ReopenNote>& notes) {
  for (const std::unique_ptr<EventOutput>& output : outputs_) output->ReopenFiles(paths, notes);
}

void EventFanOut::CycleEnded(int port, int cycle, int result) {
  Enqueue<CycleEndedEvent>(true, CycleEndedEvent{port, cycle, result});
}

void EventFanOut::WriteEvents() {
  Queue& queue = *queue_;
  {
    std::lock_guard<std::mutex> hold(queue.Mutex);
    ScheduleBehindThePorts(queue.Behind);  // unless a port has raised it already
  }
  std::vector<Event> taken;
  while (true) {
    {
      std::unique_lock<std::mutex> hold(queue.Mutex);
      queue.Writing = false;
      // Waiting ports and WaitUntilHandedOver learn of room, of the end of what was
      // taken, and of a failure.
      queue.Room.notify_all();
      queue.Ready.wait(
          hold, [&queue] { return (queue.Wake && !queue.Events.empty()) || queue.Finishing; });
      if (queue.Events.empty()) return;  // finishing, with everything handed over
      taken.swap(queue.Events);
      queue.Wake = false;
      queue.Writing = true;
      if (queue.Behind && taken.size() < CaughtUpEvents) {
        queue.Behind = false;
        ScheduleBehindThePorts(false);
      }
    }
    queue.Room.notify_all();
    std::optional<HostFailure> failure;
    TerminalBatch batch;
    try {
      for (const Event& event : taken) {
        for (const auto& output : outputs_) std::visit(HandOver{*output}, event.Kind);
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
    taken.clear();  // the records go, and with them the data objects they kept
    if (taken.capacity() > KeptEventStorage) taken = std::vector<Event>();
    if (failure) {
      std::lock_guard<std::mutex> hold(queue.Mutex);
      if (!queue.Failed) queue.Failed = *failure;
      queue.Events.clear();
    }
  }
}

void EventFanOut::Summary(const RunSummary& summary) {
  Enqueue<SummaryEvent>(true, SummaryEvent{summary});
}

void EventFanOut::WaitUntilHandedOver() {
  Queue& queue = *queue_;
  std::unique_lock<std::mutex> hold(queue.Mutex);
  if (!queue.Writer.joinable()) return;
  if (!queue.Events.empty()) {
    queue.Wake = true;
    queue.Ready.notify_one();
  }
  queue.Room.wait(hold, [&queue] { return queue.Events.empty() && !queue.Writing; });
}

void EventFanOut::AddToSummary(RunSummary& summary) {
  for (const auto& output : outputs_) output->AddToSummary(summary);
  summary.Waited = Waits();
}

OutputWaits EventFanOut::Waits() const {
  std::lock_guard<std::mutex> hold(queue_->Mutex);
  return queue_->Waited;
}

void EventFanOut::Finish() {
  Queue& queue = *queue_;
  {
    std::unique_lock<std::mutex> hold(queue.Mutex);
    queue.Finishing = true;
  }
  queue.Ready.notify_one();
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
