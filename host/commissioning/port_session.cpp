/*
 * Puts questions to a module over one port and brings back its answers. Open assembles the parts
 * without starting the module, and Start installs the host context and then lends the services,
 * after which Ask can be used. During a question the module's deliveries reach the collector
 * through a delivery object that lives only for that question, and Ask then empties the collector
 * into its result. The destructor undoes Start.
 */
#include "host/commissioning/port_session.h"

#include <iostream>

#include "host/module/data_delivery.h"
#include "host/module/do_read.h"
#include "host/module/driver_functions.h"
#include "host/outputs/terminal_writer.h"
#include "host/poll_loop.h"
#include "host/ports/last_reply.h"
#include "host/ports/port_factory.h"
#include "host/ports/port_stack.h"
#include "host/request_attribution.h"

void AnswerCollector::Data(const EventRequest& request, const DeliveredData& data) {
  ModuleAnswer answer;
  answer.Request = request;
  answer.Delivered = true;
  answer.Data = data.Reading();
  answer.Time = data.Time;
  answers_.push_back(std::move(answer));
}

void AnswerCollector::Failure(const EventRequest& request, double time, const FailureText& text) {
  ModuleAnswer answer;
  answer.Request = request;
  answer.Time = time;
  answer.Failure = text;
  answers_.push_back(std::move(answer));
}

// Swapping leaves the collector empty, so the next question starts without the answers of this
// one.
std::vector<ModuleAnswer> AnswerCollector::Take() {
  std::vector<ModuleAnswer> taken;
  taken.swap(answers_);
  return taken;
}

std::unique_ptr<PortSession> PortSession::Open(const std::string& modulePath,
                                               const LineOptions& line) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<PortSession> session(new PortSession());
  session->module_ = LoadModule(modulePath);
  session->port_ = line.Port.Id;
  session->context_.TimeoutMilliseconds = line.TimeoutMilliseconds;
  auto port = std::make_unique<HostPort>();
  port->Backend = WrapPortBackend(
      OpenPortBackend(line.Port, session->control_.StopDescriptor()), line.Wrapping, line.Port,
      line.TimeoutMilliseconds, line.Utc ? ShownZone::Utc : ShownZone::Local,
      [](const std::string& text) { WriteDiagnosticLine(std::cerr, text); }, port->Counters);
  auto keeper = std::make_unique<LastReplyKeeper>(std::move(port->Backend));
  // The plain pointer is taken before the move below. Moving the unique_ptr leaves the keeper at
  // the same address, and the HostPort in context_ owns it from then on.
  session->replies_ = keeper.get();
  port->Backend = std::move(keeper);
  session->context_.Ports[line.Port.Id] = std::move(port);
  return session;
}

PortSession::~PortSession() {
  // A session that was opened but not started has no startup to undo.
  if (!started_) return;
  Exports().Shutdown();
  SetHostContext(nullptr);
}

void PortSession::Start() {
  SetHostContext(&context_);
  Exports().Start(MakeHostServices());
  started_ = true;
}

void PortSession::SwitchReadBack(bool on) {
  SetParameterReadBack(Exports(), on);
  // Set after the call, so a refusal that throws leaves the flag as it was.
  readBackOff_ = !on;
}

std::vector<ModuleAnswer> PortSession::Ask(const std::vector<ChannelRow>& requests) {
  RequestAttribution attribution(requests, {port_}, readBackOff_, answers_);
  DataDelivery delivery(attribution, control_);
  context_.Delivery = &delivery;
  attribution.BeginCycle(port_);
  AppendRows(Exports(), port_, requests);
  const DoReadAnswer answer = CallDoRead(Exports(), port_);
  context_.Delivery = nullptr;  // `delivery` ends with this question
  if (answer.Raised) {
    // Answers gathered before the exception are dropped, or the next question would return them as
    // its own.
    answers_.Take();
    throw HostFailure::HostFault("port " + std::to_string(port_) + ": " + answer.Reason);
  }
  // Nobody else calls the module, so its lock is never busy here.
  if (answer.Result == 0) {
    throw HostFailure::HostFault("port " + std::to_string(port_) +
                                 ": DoRead found the driver busy");
  }
  control_.ThrowIfFailed();
  return answers_.Take();
}

const std::string& PortSession::LastReply() const { return replies_->LastReply(); }

ChannelRow OneShotRequest(const std::string& command, int port, int key, int device, int code,
                          int channel) {
  ChannelRow row;
  row.Port = port;
  row.Key = key;
  row.Device = device;
  row.Code = code;
  row.Channel = channel;
  row.Name = command;
  row.NameGbk = command;  // ASCII
  return row;
}
