/*
 * Sends a single write request through a port session and prints its outcome to standard output as
 * JSON or readable text. The request is built before the session opens, so a value GBK cannot hold
 * is refused before the module is asked anything.
 */
#include "host/write_command.h"

#include <iostream>

#include "host/base/text_encoding.h"
#include "host/base/time_text.h"
#include "host/module/driver_functions.h"
#include "host/outputs/commissioning_lines.h"
#include "host/outputs/output_table.h"
#include "host/outputs/terminal_writer.h"
#include "host/port_session.h"
#include "host/request_order.h"

namespace {

constexpr int ParameterRequest = 300;
constexpr int Key = 1;

ChannelRow WriteRequest(const WriteOptions& options) {
  ChannelRow row =
      OneShotRequest(options.Line.Port.Id, Key, options.Device, ParameterRequest, options.Channel);
  row.Write = 1;
  row.Value = options.Value;
  if (!Utf8ToGbk(options.Value, &row.ValueGbk)) {
    throw HostFailure::BadUse("VALUE \"" + options.Value + "\" is not text that GBK can hold");
  }
  return row;
}

}  // namespace

void RunWrite(const std::string& modulePath, const WriteOptions& options) {
  const ChannelRow request = WriteRequest(options);
  std::unique_ptr<PortSession> session = PortSession::Open(modulePath, options.Line);
  OutputSettings settings;
  settings.Terminal = &std::cout;
  std::unique_ptr<EventOutput> output =
      MakeOutput(options.Line.Json ? "json" : "readable", settings);

  session->Start();
  // Comes after Start and before Ask, so the setting is in place when the request goes out.
  if (!options.ReadBack) SetParameterReadBack(session->Exports(), false);
  std::vector<ModuleAnswer> answers = session->Ask({request});
  // With read-back off, no answer means the write went through, so the line is made from the
  // request itself and the host's clock; a failure still arrives as an answer and is handled
  // below.
  if (answers.empty() && !options.ReadBack) {
    WrittenParameter written{request.Port,   request.Key,     HostTime(),
                             request.Device, request.Channel, request.Value};
    std::lock_guard<std::mutex> hold(TerminalMutex());
    WriteAndFlush(std::cout,
                  (options.Line.Json ? JsonWritten(written) : ReadableWritten(written)) + "\n");
    return;
  }
  const ModuleAnswer answer = AnswersInRequestOrder({request}, std::move(answers)).front();
  if (answer.Delivered) {
    output->Data(session->Port(), answer.Data);
    output->Finish();
    return;
  }
  // Printed and finished before the throw, which leaves the function.
  output->Failure(session->Port(), answer.Time, answer.FailureGbk);
  output->Finish();
  throw HostFailure::RequestFailed("write: the module reported a failure");
}
