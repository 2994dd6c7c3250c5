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
// record of its kind; the writer thread hands them to the outputs in that order and then
// drops them (and the data objects with them), so that formatting, writing and freeing
// happen neither on the port threads nor under any lock of theirs. TakeData queues the
// record handed over, object and all (as the attribution hands data on); Data queues a
// Reading of it, which holds no object. The writer takes what is queued when a cycle
// has ended, a request was left unserved (its cycle ended without DoRead) or a port
// went offline or came back (a value or a failure alone does not wake it) and writes the terminal
// text of all it took with one call (a TerminalBatch): one write per cycle at most, not one per
// value, so a cycle's lines appear when it ends. An event goes to the outputs in order; one that
// fails stops the event there, and the writer drops every later event: the failure is thrown out of
// the next event call (on any thread) and out of Finish, and the run stops on it. A port thread
// whose events pile up faster than the outputs take them waits for room; how often and how long is
// counted (Waits), for the summary. The outputs that may fall behind (a database, a broker) have
// threads and queues of their own, so that only a terminal or a file that takes nothing makes the
// ports wait.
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
  struct Queue;
  // Queues an event of kind `Kind`, made in place from `fields`. `wakeWriter`: the event
  // closes a group the writer should show now.
  template <class Kind, class... Fields>
  void Enqueue(bool wakeWriter, Fields&&... fields);
  void WriteEvents();  // the writer thread

  std::vector<std::unique_ptr<EventOutput>> outputs_;  // fixed before the first event
  std::unique_ptr<Queue> queue_;
};
