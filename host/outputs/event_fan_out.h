// The fan-out: every output that is on, behind one EventOutput, on one writer thread of
// its own (see EventFanOut below).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/outputs/event_output.h"

// Every output that is on, behind one EventOutput, served by one writer thread.
//
// The port threads only queue their events, in the order they happen, each as a plain
// record of its kind (in one queue, or each port's in its own: QueuePortsApart); the writer
// thread hands them to the outputs in that order (each port's, with QueuePortsApart) and then
// drops them (and the data objects with them), so that formatting, writing and freeing
// happen neither on the port threads nor under any lock of theirs. TakeData queues the
// record handed over, object and all (as the attribution hands data on); Data queues a
// Reading of it, which holds no object. The writer takes what is queued when a cycle
// has ended, a request was left unserved (its cycle ended without DoRead) or a port
// went offline or came back (a value or a failure alone does not wake it), at most once a beat
// (1 ms: while events keep coming it comes back by itself, and the ports never wake it), and writes
// the terminal text of all it took with one call (a TerminalBatch): one write per beat at most, not
// one per value, so a cycle's lines appear within a beat of its end. An event goes to the outputs
// in order; one that fails stops the event there, and the writer drops every later event: the
// failure is thrown out of the next event call (on any thread) and out of Finish, and the run stops
// on it. A port thread whose events pile up faster than the outputs take them waits for room; how
// often and how long is counted (Waits), for the summary. The outputs that may fall behind (a
// database, a broker) have threads and queues of their own, so that only a terminal or a file that
// takes nothing makes the ports wait.
//
// Finish waits until the writer has handed over everything queued, then finishes every
// output even when one fails, so that each closes its files, and throws the first
// failure.
class EventFanOut : public EventOutput {
 public:
  EventFanOut();
  ~EventFanOut() override;  // stops the writer; events still queued are dropped
  EventFanOut(const EventFanOut&) = delete;
  EventFanOut& operator=(const EventFanOut&) = delete;

  // REQUIRES: before the first event.
  void Add(std::unique_ptr<EventOutput> output) { outputs_.push_back(std::move(output)); }
  // The events of each of `ports` queue apart, each port's behind a mutex of its own
  // that only the port's thread and the writer take, so that the ports share no lock on
  // their events; each port may hold its share of the queue's bound. The writer takes
  // every port's events in turn: each port's stay in their order, and events of no port
  // queued apart (the summary) come after those of the ports taken with them.
  // REQUIRES: before the first event.
  void QueuePortsApart(const std::vector<int>& ports);
  void Data(const EventRequest& request, const DeliveredData& data) override;
  void TakeData(const EventRequest& request, DeliveredData&& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  void Unserved(const EventRequest& request, double time, const std::string& reason) override;
  void Interrupted(const EventRequest& request, double time) override;
  void CycleEnded(int port, int cycle, int result) override;
  void PortChanged(const PortChange& change) override;
  // Every output's, on the calling thread, beside the writer's events (each output
  // guards its file).
  void ReopenFiles(const FileReopening& paths, std::vector<ReopenNote>& notes) override;
  // REQUIRES: WaitUntilHandedOver has returned, and no event comes after it. Every
  // output adds its figures, in the table's order, on the calling thread; then how often
  // and how long the ports waited for them.
  void AddToSummary(RunSummary& summary) override;
  void Summary(const RunSummary& summary) override;
  void Finish() override;
  // Returns once the outputs have had every event queued so far (or the writer has
  // failed and dropped them), so that what an output counted can be read.
  void WaitUntilHandedOver();
  // How often and how long the port threads waited for the outputs so far.
  OutputWaits Waits() const;
  // Every output's queue, in the table's order; thread-safe.
  void AddSinkQueues(std::vector<SinkQueue>& queues) override;

 private:
  struct Event;  // one event as queued: its kind and what it carries
  struct PortQueue;
  struct Queue;
  // Queues an event of kind `Kind` of `port`, made in place from `fields`, in the port's
  // own queue or the shared one. `wakeWriter`: the event closes a group the writer should
  // show now.
  template <class Kind, class... Fields>
  void Enqueue(int port, bool wakeWriter, Fields&&... fields);
  template <class Kind, class... Fields>
  void EnqueueShared(bool wakeWriter, Fields&&... fields);
  void StartWriter();
  void ThrowFailure() const;  // the writer's failure, if it failed
  void RaiseWriter();         // as an ordinary thread, until it has caught up
  void HurryWriter();         // to take everything now
  // REQUIRES: the shared queue's mutex held (both).
  bool SomethingToShow() const;
  bool AllHandedOver() const;
  void WriteEvents();  // the writer thread

  std::vector<std::unique_ptr<EventOutput>> outputs_;  // fixed before the first event
  std::unique_ptr<Queue> queue_;
};
