// The records of an event, as the module's services hand them on and every output takes
// them: a delivered data object as the host read it, a failure text the module reported,
// and the request each belongs to. They are the words the module's side (module/), the
// attribution (the core) and the outputs share, so they live where all of them may look.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/base/delivered_values.h"

class CObject;

// Deletes a data object through its virtual destructor (whose code is the module's, which
// must still be loaded).
struct DeleteThroughVirtualDestructor {
  void operator()(const CObject* object) const;
};

// A delivered data object, as the host read it. It has one owner at a time, as the
// object it holds: it is moved on, and Reading copies what was read.
struct DeliveredData {
  int ChannelKey = 0;
  double Time = 0;
  DeliveredValues Values;
  // The object as the module made it, for outputs that store objects whole (the
  // archive); it goes with the record (the fan-out keeps the record until every output
  // had it). Null for data that was not delivered by the module, and in a Reading.
  std::unique_ptr<const CObject, DeleteThroughVirtualDestructor> Object;

  // What was read, without the object.
  DeliveredData Reading() const;
};

// A failure text as the module reported it (GBK), with its UTF-8, which every output
// that shows or stores the text takes from here. It is converted once, when it is first
// asked for: on the fan-out's writer thread, not on the port thread that reported it,
// which may hold the module's locks. Made from the GBK bytes alone (implicitly, so that
// a text reads as what it is). One thread reads a record at a time (the fan-out's
// writer, or the one thread of a commissioning command).
class FailureText {
 public:
  FailureText() = default;
  FailureText(std::string gbk) : gbk_(std::move(gbk)) {}
  FailureText(const char* gbk) : gbk_(gbk) {}
  const std::string& Gbk() const { return gbk_; }
  const std::string& Utf8() const;
  // Its English meaning (failure_meaning.h), made once with the UTF-8; empty for a text
  // the table does not know.
  const std::string& Meaning() const;

 private:
  std::string gbk_;
  mutable std::optional<std::string> utf8_;
  mutable std::optional<std::string> meaning_;
};

// The request an event belongs to, as the host appended it. Known is false only for a
// report the host could not place (which a module that serves each request once never
// sends); then Port alone is set, and Key for data (the object's own key).
struct EventRequest {
  bool Known = false;
  int Port = 0;
  int Key = 0;
  int Device = 0;
  int Code = 0;
  int Channel = 0;
  std::string Name;  // UTF-8, as in the channel table
  // The channel's engineering units, from the table's optional columns: its values are
  // shown as raw x Scale + Offset, in Unit (UTF-8; empty: none). 1, 0 and "" without them.
  double Scale = 1;
  double Offset = 0;
  std::string Unit{};

  bool HasScale() const { return Scale != 1 || Offset != 0; }
};

// Puts the values of `data` into `request`'s engineering units, each keeping the module's
// own value as its Raw: done once, where a report is placed on its request, so that every
// output takes the same numbers.
void ToEngineeringUnits(const EventRequest& request, DeliveredData& data);

// A port whose line went away (Lost) or came back (Back): see poll_loop.h.
enum class PortStatus { Lost, Back };
struct PortChange {
  int Port = 0;
  PortStatus Status = PortStatus::Lost;
  double Time = 0;            // when, as the module's times are
  std::string Reason;         // Lost: "line lost: " and the line's failure
  double OfflineSeconds = 0;  // Back: how long the port was offline
};
