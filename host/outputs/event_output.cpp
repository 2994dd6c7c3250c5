/*
 * Hands each event, on the caller's thread, to the outputs in outputs_ one after another. An
 * exception thrown by an event call leaves its loop at once, so the outputs further down the list
 * do not get that event.
 */
#include "host/outputs/event_output.h"

#include <exception>

void EventFanOut::Data(const EventRequest& request, const DeliveredData& data) {
  for (const auto& output : outputs_) output->Data(request, data);
}

void EventFanOut::Failure(const EventRequest& request, double time, const std::string& gbkText) {
  for (const auto& output : outputs_) output->Failure(request, time, gbkText);
}

void EventFanOut::Unserved(const EventRequest& request, double time, const std::string& reason) {
  for (const auto& output : outputs_) output->Unserved(request, time, reason);
}

void EventFanOut::CycleEnded(int port, int cycle, int result) {
  for (const auto& output : outputs_) output->CycleEnded(port, cycle, result);
}

void EventFanOut::Summary(const RunSummary& summary) {
  for (const auto& output : outputs_) output->Summary(summary);
}

void EventFanOut::Finish() {
  std::exception_ptr first;
  for (const auto& output : outputs_) {
    try {
      // One output's exception must not keep the later ones from closing what they hold; the first
      // is rethrown after the loop.
      output->Finish();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}
