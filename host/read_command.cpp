/*
 * Sends one batch of read requests, one per channel asked for, through a module session and writes
 * the answers to standard output as JSON or readable text.
 */
#include "host/read_command.h"

#include <iostream>

#include "host/outputs/output_table.h"
#include "host/port_session.h"
#include "host/request_order.h"

namespace {

constexpr int ValueRequest = 500;
constexpr int ParameterRequest = 300;

}  // namespace

void RunRead(const std::string& modulePath, const ReadOptions& options) {
  std::unique_ptr<PortSession> session = PortSession::Open(modulePath, options.Line);
  OutputSettings settings;
  settings.Terminal = &std::cout;
  std::unique_ptr<EventOutput> output =
      MakeOutput(options.Line.Json ? "json" : "readable", settings);

  std::vector<ChannelRow> requests;
  for (int channel : options.Channels) {
    // The number is the row's place counted from 1: channels 7, 9, 7 get 1, 2, 3, so a repeated
    // channel keeps a number of its own.
    requests.push_back(
        OneShotRequest(session->Port(), static_cast<int>(requests.size()) + 1, options.Device,
                       options.Parameters ? ParameterRequest : ValueRequest, channel));
  }
  session->Start();
  int failed = 0;
  for (const ModuleAnswer& answer : AnswersInRequestOrder(requests, session->Ask(requests))) {
    if (answer.Delivered) {
      output->Data(session->Port(), answer.Data);
    } else {
      output->Failure(session->Port(), answer.Time, answer.FailureGbk);
      // Counted rather than thrown here, so the answers after a failed one are still written.
      ++failed;
    }
  }
  output->Finish();
  if (failed > 0) {
    // Thrown only after Finish has run; the plural follows the total, as in "1 of 3 reads".
    throw HostFailure::RequestFailed("read: the module reported " + std::to_string(failed) +
                                     " of " + std::to_string(requests.size()) +
                                     (requests.size() == 1 ? " read" : " reads") + " as failed");
  }
}
