/*
 * Matches the reports the module makes on a port to the table rows whose requests caused them, and
 * hands them to the outputs with each request's names and units. A port's serving order is worked
 * out when it takes a table, and a cursor, Next, moves through it. BeginCycle puts the cursor at
 * the start, Data and the failure calls move it past the place they settle on, and AbandonCycle
 * runs it to the end. A report that fits no place still goes out, under a request that is not
 * Known.
 */
#include "host/request_attribution.h"

#include <algorithm>
#include <stdexcept>

#include "host/base/time_text.h"

namespace {

constexpr int ParameterRequest = 300;
constexpr int ValueRequest = 500;

// "通道名 = ", as the module writes it (GBK) in front of the channel's name.
const std::string ChannelNameLabelGbk = "\xCD\xA8\xB5\xC0\xC3\xFB = ";

// The length is tested first: for a text shorter than the ending the unsigned subtraction would
// wrap, and compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<const ChannelRow*> RequestAttribution::ServingOrder(const std::vector<ChannelRow>& rows,
                                                                int port) {
  std::vector<const ChannelRow*> order;
  // One backward pass per code: keys 1 (500), 2 (300), 3 (500), 4 (300) give 4, 2, 3, 1. The
  // pointers lead into the caller's vector, which must not reallocate while they are in use.
  for (int code : {ParameterRequest, ValueRequest}) {
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      if (row->Port == port && row->Code == code) order.push_back(&*row);
    }
  }
  return order;
}

std::vector<RequestAttribution::Place> RequestAttribution::OrderOf(
    const std::vector<ChannelRow>& rows, int port) {
  std::vector<Place> order;
  for (const ChannelRow* row : ServingOrder(rows, port)) order.push_back({row, RequestOf(*row)});
  return order;
}

RequestAttribution::RequestAttribution(const std::vector<ChannelRow>& rows,
                                       const std::vector<int>& ports, bool readBackOff,
                                       EventOutput& output)
    : portNumbers_(ports), readBackOff_(readBackOff), output_(output) {
  // StateOf searches by halving, so the numbers must be sorted; a port given twice gets one state.
  std::sort(portNumbers_.begin(), portNumbers_.end());
  portNumbers_.erase(std::unique(portNumbers_.begin(), portNumbers_.end()), portNumbers_.end());
  ports_.resize(portNumbers_.size());
  for (std::size_t at = 0; at < portNumbers_.size(); ++at)
    ports_[at].Order = OrderOf(rows, portNumbers_[at]);
}

RequestAttribution::PortState& RequestAttribution::StateOf(int port) {
  auto found = std::lower_bound(portNumbers_.begin(), portNumbers_.end(), port);
  // With ports 1 and 3, a search for 2 lands on 3, hence the second test.
  if (found == portNumbers_.end() || *found != port) {
    throw std::out_of_range("port " + std::to_string(port) + " is not one of the run's");
  }
  return ports_[static_cast<std::size_t>(found - portNumbers_.begin())];
}

EventRequest RequestAttribution::RequestOf(const ChannelRow& row) {
  EventRequest request;
  request.Known = true;
  request.Port = row.Port;
  request.Key = row.Key;
  request.Device = row.Device;
  request.Code = row.Code;
  request.Channel = row.Channel;
  request.Name = row.Name;
  request.Scale = row.Scale;
  request.Offset = row.Offset;
  request.Unit = row.Unit;
  return request;
}

void RequestAttribution::BeginCycle(int port) { StateOf(port).Next = 0; }

void RequestAttribution::UseTable(int port, const std::vector<ChannelRow>& rows) {
  PortState& state = StateOf(port);
  state.Order = OrderOf(rows, port);
  state.Next = 0;
}

void RequestAttribution::AbandonCycle(int port, const std::string& reason) {
  PortState& state = StateOf(port);
  const double now = HostTime();
  // The loop moves the cursor itself, so a second call in the same cycle reports nothing twice.
  for (; state.Next < state.Order.size(); ++state.Next) {
    output_.Unserved(state.Order[state.Next].Request, now, reason);
  }
}

void RequestAttribution::Data(int port, DeliveredData&& data) {
  PortState& state = StateOf(port);
  // Each place's request holds the key: the rows lie elsewhere in memory.
  for (std::size_t at = state.Next; at < state.Order.size(); ++at) {
    // The search only goes forward. With serving order 3, 1, 4, 2, data for key 1 sets Next to 2,
    // and write 3 gets no event; a key already passed is not found again and leaves the cursor
    // where it is.
    if (state.Order[at].Request.Key != data.ChannelKey) continue;
    state.Next = at + 1;
    ToEngineeringUnits(state.Order[at].Request, data);
    output_.TakeData(state.Order[at].Request, std::move(data));
    return;
  }
  EventRequest unplaced;
  unplaced.Port = port;
  unplaced.Key = data.ChannelKey;
  output_.TakeData(unplaced, std::move(data));
}

std::size_t RequestAttribution::PlaceOfFailure(const PortState& state,
                                               const FailureText& text) const {
  if (!readBackOff_) return state.Next;
  for (std::size_t at = state.Next; at < state.Order.size(); ++at) {
    const ChannelRow& row = *state.Order[at].Row;
    if (EndsWith(text.Gbk(), ChannelNameLabelGbk + row.NameGbk)) return at;
    // Tested after the name, so the first request that is not a write can still match but nothing
    // beyond it can.
    if (row.Write != 1) break;  // only a write without read-back can pass without a report
  }
  return state.Next;
}

const EventRequest* RequestAttribution::TakeRequestOfFailure(int port, const FailureText& text) {
  PortState& state = StateOf(port);
  const std::size_t at = PlaceOfFailure(state, text);
  if (at >= state.Order.size()) return nullptr;
  state.Next = at + 1;
  // Points into Order, so it holds until the port's next UseTable.
  return &state.Order[at].Request;
}

void RequestAttribution::Failure(int port, double time, const FailureText& text) {
  if (const EventRequest* request = TakeRequestOfFailure(port, text)) {
    output_.Failure(*request, time, text);
    return;
  }
  EventRequest unplaced;
  unplaced.Port = port;
  output_.Failure(unplaced, time, text);
}

void RequestAttribution::Interrupted(int port, double time, const FailureText& text) {
  if (const EventRequest* request = TakeRequestOfFailure(port, text)) {
    output_.Interrupted(*request, time);
    return;
  }
  EventRequest unplaced;
  unplaced.Port = port;
  output_.Interrupted(unplaced, time);
}
