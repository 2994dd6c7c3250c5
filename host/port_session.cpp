/*
 * Puts questions to a loaded module on one port and hands back its answers. Open builds the
 * session, Start lends the module the host context, and each Ask appends rows, runs one DoRead and
 * takes what the collector gathered meanwhile. The context points into the session, so the
 * destructor detaches it again.
 */
#include "host/port_session.h"

#include <iostream>

#include "host/outputs/terminal_writer.h"
#include "host/poll_loop.h"
#include "host/ports/frame_trace.h"
#include "host/ports/last_reply.h"
#include "host/ports/port_factory.h"

void AnswerCollector::Data(int, const DeliveredData& data) {
  ModuleAnswer answer;
  answer.Delivered = true;
  answer.Data = data;
  // The object does not outlive the delivery, so the kept copy must not point to it.
  answer.Data.Object = nullptr;
  answer.Time = data.Time;
  answers_.push_back(std::move(answer));
}

void AnswerCollector::Failure(int, double time, const std::string& gbkText) {
  ModuleAnswer answer;
  answer.Time = time;
  answer.FailureGbk = gbkText;
  answers_.push_back(std::move(answer));
}

std::vector<ModuleAnswer> AnswerCollector::Take() {
  std::vector<ModuleAnswer> taken;
  // The swap also empties the collector, so the next question starts with no old answers.
  taken.swap(answers_);
  return taken;
}

std::unique_ptr<PortSession> PortSession::Open(const std::string& modulePath,
                                               const LineOptions& line) {
  std::unique_ptr<PortSession> session(new PortSession());
  session->module_ = LoadModule(modulePath);
  session->port_ = line.Port.Id;
  session->context_.TimeoutMilliseconds = line.TimeoutMilliseconds;
  auto port = std::make_unique<HostPort>();
  port->Backend = OpenPortBackend(line.Port);
  if (line.Trace) {
    // The trace wraps the real backend and the reply keeper wraps the trace, so the keeper sees
    // what finally comes out of the port.
    port->Backend = std::make_unique<FrameTrace>(
        std::move(port->Backend), line.Port.Id,
        [](const std::string& text) { WriteDiagnosticLine(std::cerr, text); });
  }
  auto keeper = std::make_unique<LastReplyKeeper>(std::move(port->Backend));
  // Taken before the move; the keeper stays at the same address when its ownership passes to the
  // port.
  session->replies_ = keeper.get();
  port->Backend = std::move(keeper);
  session->context_.Ports[line.Port.Id] = std::move(port);
  session->context_.Listener = &session->delivery_;
  return session;
}

// A session that was opened but not started has nothing to shut down. Otherwise the module shuts
// down while the context is still set.
PortSession::~PortSession() {
  if (!started_) return;
  Exports().Shutdown();
  SetHostContext(nullptr);
}

void PortSession::Start() {
  SetHostContext(&context_);
  Exports().Start(MakeHostServices());
  // Set last, so that a Start that raises is not followed by Shutdown.
  started_ = true;
}

std::vector<ModuleAnswer> PortSession::Ask(const std::vector<ChannelRow>& requests) {
  for (const ChannelRow& request : requests) AppendRow(Exports(), request);
  // Nobody else calls the module, so its lock is never busy here.
  if (DoReadOnPort(Exports(), port_) == 0) {
    throw HostFailure::HostFault("port " + std::to_string(port_) +
                                 ": DoRead found the driver busy");
  }
  // Raises what was recorded as a failure during the DoRead, before any answer is handed out.
  control_.ThrowIfFailed();
  return answers_.Take();
}

const std::string& PortSession::LastReply() const { return replies_->LastReply(); }

std::string OneShotChannelName(int device, int channel) {
  return "device " + std::to_string(device) + " channel " + std::to_string(channel);
}

ChannelRow OneShotRequest(int port, int key, int device, int code, int channel) {
  ChannelRow row;
  row.Port = port;
  row.Key = key;
  row.Device = device;
  row.Code = code;
  row.Channel = channel;
  row.Name = OneShotChannelName(device, channel);
  row.NameGbk = row.Name;  // ASCII
  return row;
}
