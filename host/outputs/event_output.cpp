#include "host/outputs/event_output.h"

#include <exception>

void EventFanOut::Data(int port, const DeliveredData& data) {
  for (const auto& output : outputs_) output->Data(port, data);
}

void EventFanOut::Failure(int port, double time, const std::string& gbkText) {
  for (const auto& output : outputs_) output->Failure(port, time, gbkText);
}

void EventFanOut::CycleEnded(int port, int cycle, int result) {
  for (const auto& output : outputs_) output->CycleEnded(port, cycle, result);
}

void EventFanOut::Finish() {
  std::exception_ptr first;
  for (const auto& output : outputs_) {
    try {
      output->Finish();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}
