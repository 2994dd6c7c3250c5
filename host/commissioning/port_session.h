// PortSession: the module started on one port, for the commands that ask it a few
// questions and end (scan, read, write). Each question is a few requests appended and
// one DoRead; its answers are what the module delivered and reported during it, each
// placed on its request by the run's own attribution (request_attribution.h), held until
// the command shows them in its own order.
//
// It is built the way a polling run is (run.h): the stopping signals answered from the
// start (a Ctrl-C cuts the wait for a reply short), the module loaded, the port opened
// and wrapped as a run's (settling, reply matching, the frame trace), every fault found
// before the module is started; then Start lends the module the host services. The
// module is shut down when the session ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/base/run_control.h"
#include "host/channel_table.h"
#include "host/commissioning/commissioning_options.h"
#include "host/module/host_services.h"
#include "host/module/module_loader.h"
#include "host/outputs/event_output.h"
#include "host/stop_signals.h"

// One answer of the module: a data object delivered or a failure reported, and the
// request it belongs to.
struct ModuleAnswer {
  EventRequest Request;
  bool Delivered = false;
  DeliveredData Data;   // delivered: its values (Object is null, the object is gone)
  double Time = 0;      // reported: when
  FailureText Failure;  // reported: the text
};

// Keeps the answers of a question, to be shown after it. Requests a raising DoRead left
// unserved are not kept: the question fails as a whole then.
class AnswerCollector : public EventOutput {
 public:
  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  void Unserved(const EventRequest&, double, const std::string&) override {}  // see above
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
  // Switches the module's read-back after parameter writes (SetParaReadBack); on after
  // Start. HostFailure (HostFault) when the module refuses.
  void SwitchReadBack(bool on);
  int Port() const { return port_; }
  // Asked to stop (Ctrl-C, SIGTERM, SIGHUP).
  bool StopRequested() const { return control_.StopRequested(); }

  // Appends `requests` in their order (rows of the session's port, keys unique), runs
  // one DoRead and returns the answers in the order the module gave them. HostFailure
  // (HostFault) for an exception out of the module (a port that failed) or what the host
  // could not take of an answer.
  std::vector<ModuleAnswer> Ask(const std::vector<ChannelRow>& requests);

  // The reply of the latest exchange of the latest Ask, as the port read it.
  const std::string& LastReply() const;

 private:
  PortSession() = default;
  const ModuleExports& Exports() const { return module_->Exports(); }

  // First, so that it is unloaded last: the module's classes must stay while anything
  // of the session still holds an object the module made.
  std::unique_ptr<LoadedModule> module_;
  // Before the port, so that a signal is answered from before the line is opened until
  // after it is closed.
  RunControl control_;
  StopSignals signals_{control_};
  int port_ = 0;
  HostContext context_;
  LastReplyKeeper* replies_ = nullptr;  // the outermost backend of the port
  AnswerCollector answers_;
  bool readBackOff_ = false;
  bool started_ = false;
};

// A request of a one-shot command, as a table row with those fields would be; `command`
// ("scan", "read", "write") is its name, which the module puts into its failure texts.
ChannelRow OneShotRequest(const std::string& command, int port, int key, int device, int code,
                          int channel);
