// Which request each report of the module belongs to.
//
// The module serves every request a cycle took exactly once, in a fixed order: first the
// parameter requests (code 300), then the value requests (code 500), each group newest
// first, that is in the reverse of the order in which they were appended. Every request
// it serves ends in one report, a data object (DeliverData) or a failure text
// (ReportError), with one exception: a parameter write that succeeds while the read-back
// is off is followed by nothing. pollhost appends a port's rows in table order right
// before that port's DoRead and nothing else for the port in between, so it knows the
// order, and each report belongs to the next request in it:
// - a data object carries its request's key (unique per port, see table_checks.h), which
//   confirms the place; requests passed over on the way are writes that succeeded
//   without read-back;
// - a failure text belongs to the next request; only a write without read-back may be
//   passed over, when the text names a later request ("通道名 = NAME" ends every failure
//   text) and not the write.
// Requests left without a report when DoRead raised an exception (the module drops the
// rest of its cycle then), or when it never ran, are reported as unserved.
//
// Each port's state is touched only by that port's thread: the services call back on
// the thread of the DoRead they serve, and the port's poller begins and ends its cycles.
#pragma once

#include <string>
#include <vector>

#include "host/base/cache_line.h"
#include "host/channel_table.h"
#include "host/module/data_delivery.h"
#include "host/outputs/event_output.h"

class RequestAttribution : public ModuleReports {
 public:
  // `rows`: the table (checked: codes 300 and 500, keys unique per port); `ports`: every
  // port of the run; `readBackOff`: whether successful writes are followed by nothing.
  RequestAttribution(const std::vector<ChannelRow>& rows, const std::vector<int>& ports,
                     bool readBackOff, EventOutput& output);

  // Before a port's rows are appended for its next cycle.
  void BeginCycle(int port);
  // A reload's table for `port` from its next cycle on (between two of its cycles, on its
  // thread). `rows` must outlive their use, until the next UseTable of the port.
  void UseTable(int port, const std::vector<ChannelRow>& rows);
  // DoRead raised an exception, or never ran: every request of the cycle that has had no
  // report is unserved, for `reason`.
  void AbandonCycle(int port, const std::string& reason);

  // From the module, through DataDelivery: attributed and handed to the outputs.
  void Data(int port, DeliveredData&& data) override;
  void Failure(int port, double time, const FailureText& text) override;
  // Placed as a failure is, and handed on as interrupted.
  void Interrupted(int port, double time, const FailureText& text) override;

  // The order in which the module serves the rows of `port`.
  static std::vector<const ChannelRow*> ServingOrder(const std::vector<ChannelRow>& rows, int port);
  // The request a row makes, as events name it.
  static EventRequest RequestOf(const ChannelRow& row);

 private:
  // A request in serving order, and the request its events name (made once, not per
  // event).
  struct Place {
    const ChannelRow* Row;
    EventRequest Request;
  };
  static std::vector<Place> OrderOf(const std::vector<ChannelRow>& rows, int port);
  // On cache lines of its own: its port's thread moves Next on every report, while the
  // other ports' threads read their own states beside it.
  struct alignas(CacheLineBytes) PortState {
    std::vector<Place> Order;
    std::size_t Next = 0;  // the first request of the running cycle without a report
  };
  // The place of a failure text among the requests from `state.Next` on.
  std::size_t PlaceOfFailure(const PortState& state, const FailureText& text) const;
  // The request `text` reports on, which it then passes; null when it has none (the
  // request the event names is then only its port's).
  const EventRequest* TakeRequestOfFailure(int port, const FailureText& text);

  // The state of `port`; std::out_of_range for a port not of the run.
  PortState& StateOf(int port);

  // The ports are fixed at construction: their numbers in ascending order, searched
  // without touching any port's state, and each one's state at the same place (its port's
  // thread's).
  std::vector<int> portNumbers_;
  std::vector<PortState> ports_;
  bool readBackOff_;
  EventOutput& output_;
};
