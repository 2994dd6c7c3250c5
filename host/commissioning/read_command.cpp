/*
 * Turns the channels of a command line into one question and prints what comes back. Each channel
 * becomes a request with its own key, a single Ask serves them together, and the answers are
 * sorted by key before they go to the output. Failed reads are shown like the others and only
 * counted, so the command fails after its output is complete.
 */
#include "host/commissioning/read_command.h"

#include <algorithm>
#include <iostream>

#include "host/commissioning/port_session.h"
#include "host/outputs/output_table.h"

namespace {

constexpr int ValueRequest = 500;
constexpr int ParameterRequest = 300;

}  // namespace

void RunRead(const std::string& modulePath, const ReadOptions& options) {
  std::unique_ptr<PortSession> session = PortSession::Open(modulePath, options.Line);
  OutputSettings settings;
  settings.Terminal = &std::cout;
  settings.Zone = options.Line.Utc ? ShownZone::Utc : ShownZone::Local;
  std::unique_ptr<EventOutput> output =
      MakeOutput(options.Line.Json ? "json" : "readable", settings);

  // The key of each request is its channel's place on the command line.
  std::vector<ChannelRow> requests;
  // Keys count from 1: channels 1009 and 1005 get keys 1 and 2. A channel given twice still gets
  // two distinct keys.
  for (int channel : options.Channels) {
    requests.push_back(OneShotRequest(
        "read", session->Port(), static_cast<int>(requests.size()) + 1, options.Device,
        options.Parameters ? ParameterRequest : ValueRequest, channel));
  }
  session->Start();
  std::vector<ModuleAnswer> answers = session->Ask(requests);
  // Checked before anything is shown, so a mismatch prints no partial result.
  if (answers.size() != requests.size()) {
    throw HostFailure::HostFault("the module gave " + std::to_string(answers.size()) +
                                 " answers to " + std::to_string(requests.size()) + " reads");
  }
  std::stable_sort(
      answers.begin(), answers.end(),
      [](const ModuleAnswer& a, const ModuleAnswer& b) { return a.Request.Key < b.Request.Key; });
  int failed = 0;
  for (const ModuleAnswer& answer : answers) {
    if (answer.Delivered) {
      output->Data(answer.Request, answer.Data);
    } else {
      output->Failure(answer.Request, answer.Time, answer.Failure);
      ++failed;
    }
  }
  output->Finish();
  if (failed > 0) {
    throw HostFailure::RequestsFailed("read: the module reported " + std::to_string(failed) +
                                      " of " + std::to_string(requests.size()) +
                                      (requests.size() == 1 ? " read" : " reads") + " as failed");
  }
}
