#include "host/outputs/web/web_output.h"

void WebOutput::Data(const EventRequest& request, const DeliveredData& data) {
  for (const DeliveredValue& value : data.Values)
    state_->AddValue(request.Port, data.ChannelKey, data.Time, value.Value, value.Raw);
}

void WebOutput::Failure(const EventRequest& request, double time, const FailureText& text) {
  // A failure the host could not place has no key of its own: it counts for its port.
  state_->AddFailure(request.Port, request.Known ? request.Key : -1, time, text.Utf8(),
                     text.Meaning());
}

void WebOutput::Unserved(const EventRequest& /*request*/, double /*time*/,
                         const std::string& /*reason*/) {}

void WebOutput::CycleEnded(int port, int /*cycle*/, int result) {
  if (result != 0) state_->CycleEnded(port);
}

void WebOutput::PortChanged(const PortChange& change) {
  if (change.Status == PortStatus::Lost)
    state_->PortLost(change.Port, change.Time, change.Reason);
  else
    state_->PortBack(change.Port, change.OfflineSeconds);
}
