// PortSession: the module started on one port, for the commands that ask it a few
// questions and end (scan, read, write). Each question is one or more requests appended
// and one DoRead; the answers are what the module delivered and reported during it, in
// the order it gave them, held until the command shows them in its own order.
//
// It is built the way a polling run is (run.h): the module loaded, the port opened (with
// the frame trace when asked), every fault found before the module is started; then
// Start lends the module the host services. The module is shut down when the session
// ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/base/run_control.h"
#include "host/channel_table.h"
#include "host/commissioning_options.h"
#include "host/module/data_delivery.h"
#include "host/module/host_services.h"
#include "host/module/module_loader.h"
#include "host/outputs/event_output.h"

// One answer of the module: a data object delivered or a failure reported.
struct ModuleAnswer {
  bool Delivered = false;
  DeliveredData Data;  // delivered: its values (Object is null, the object is gone)
  double Time = 0;     // reported: when
  std::string FailureGbk;
};

// Keeps every event of a question, to be shown after it.
class AnswerCollector : public EventOutput {
 public:
  void Data(int port, const DeliveredData& data) override;
  void Failure(int port, double time, const std::string& gbkText) override;
  void CycleEnded(int, int, int) override {}
  void Finish() override {}
  std::vector<ModuleAnswer> Take();

 private:
  std::vector<ModuleAnswer> answers_;  // only the DoRead's thread adds to it
};

class LastReplyKeeper;

class PortSession {
 public:
  // HostFailure (HostFault) for a module that does not load or a port that does not open.
  static std::unique_ptr<PortSession> Open(const std::string& modulePath, const LineOptions& line);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  // Startup with the host services.
  void Start();
  const ModuleExports& Exports() const { return module_->Exports(); }
  int Port() const { return port_; }

  // Appends `requests` in their order (their Port is the session's), runs one DoRead
  // and returns the answers as they came. HostFailure (HostFault) for an exception out
  // of the module (a port that failed) or what the host could not take of an answer.
  std::vector<ModuleAnswer> Ask(const std::vector<ChannelRow>& requests);

  // The reply of the latest exchange of the latest Ask, as the port read it.
  const std::string& LastReply() const;

 private:
  PortSession() = default;
  // First, so that it is unloaded last: the module's classes must stay while anything
  // of the session still holds an object the module made.
  std::unique_ptr<LoadedModule> module_;
  int port_ = 0;
  HostContext context_;
  LastReplyKeeper* replies_ = nullptr;  // the outermost backend of the port
  AnswerCollector answers_;
  RunControl control_;
  DataDelivery delivery_{answers_, control_};
  bool started_ = false;
};

// The name a one-shot request gives its channel, which the module puts into its failure
// texts: "device 1 channel 2006".
std::string OneShotChannelName(int device, int channel);

// A read request of a one-shot command, as a table row with those fields would be.
ChannelRow OneShotRequest(int port, int key, int device, int code, int channel);
