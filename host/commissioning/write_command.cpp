/*
 * Carries out one parameter write and shows its outcome. The options become a table row, checked
 * and encoded before the session opens, so a refused value throws with no port touched. The row is
 * asked once and the answers decide: none with the read-back off prints the value sent, one goes
 * to the output as data or failure, and any other count is a host fault.
 */
#include "host/commissioning/write_command.h"

#include <iostream>

#include "common/quoted_input.h"
#include "host/base/text_encoding.h"
#include "host/base/time_text.h"
#include "host/commissioning/commissioning_lines.h"
#include "host/commissioning/port_session.h"
#include "host/outputs/output_table.h"
#include "host/outputs/terminal_writer.h"
#include "host/request_attribution.h"
#include "host/table_checks.h"

namespace {

constexpr int ParameterRequest = 300;
constexpr int Key = 1;

// The write as a table row; refused as a table row would be.
ChannelRow WriteRequest(const WriteOptions& options) {
  ChannelRow row = OneShotRequest("write", options.Line.Port.Id, Key, options.Device,
                                  ParameterRequest, options.Channel);
  row.Write = 1;
  row.Value = options.Value;
  row.RawValue = options.Value;  // a one-shot write has no units
  // With the check off the row is still tested, but 300 for the one-byte channel 1010 then passes.
  const std::string problem =
      RowProblem(row, options.CheckValue ? ValueCheck::Checked : ValueCheck::AsWritten);
  if (!problem.empty()) throw HostFailure::BadUse("write: " + problem);
  if (!Utf8ToGbk(options.Value, &row.ValueGbk)) {
    throw HostFailure::BadUse("write: value " + QuotedInput(options.Value) +
                              " is not text GBK can hold");
  }
  return row;
}

}  // namespace

void RunWrite(const std::string& modulePath, const WriteOptions& options) {
  const ChannelRow request = WriteRequest(options);
  std::unique_ptr<PortSession> session = PortSession::Open(modulePath, options.Line);
  const ShownZone zone = options.Line.Utc ? ShownZone::Utc : ShownZone::Local;
  OutputSettings settings;
  settings.Terminal = &std::cout;
  settings.Zone = zone;
  std::unique_ptr<EventOutput> output =
      MakeOutput(options.Line.Json ? "json" : "readable", settings);

  session->Start();
  // Must precede Ask, which carries out the write.
  if (!options.ReadBack) session->SwitchReadBack(false);
  std::vector<ModuleAnswer> answers = session->Ask({request});
  // A write that succeeds with the read-back off is followed by nothing.
  if (answers.empty() && !options.ReadBack) {
    const WrittenParameter written{RequestAttribution::RequestOf(request), HostTime(),
                                   request.Value};
    // This text bypasses the output object, so it takes the terminal lock itself.
    std::lock_guard<std::mutex> hold(TerminalMutex());
    WriteAndFlush(
        std::cout,
        (options.Line.Json ? JsonWritten(written) : ReadableWritten(written, zone)) + "\n");
    return;
  }
  // Zero answers get here only with the read-back on, where silence is as much a fault as two
  // answers.
  if (answers.size() != 1) {
    throw HostFailure::HostFault("the module gave " + std::to_string(answers.size()) +
                                 " answers to one write");
  }
  const ModuleAnswer& answer = answers.front();
  if (answer.Delivered) {
    output->Data(answer.Request, answer.Data);
    output->Finish();
    return;
  }
  // Shown and finished before the throw, whose message leaves out the module's own text.
  output->Failure(answer.Request, answer.Time, answer.Failure);
  output->Finish();
  throw HostFailure::RequestsFailed("write: the module reported a failure");
}
