// Fuzz target of the reply path: the instrument's replies to the module's RD, RE and W
// frames, for requests queued with AppendRead and served by DoRead, as a host meets them.
//
// Input, read front to back (a byte past the end reads as 0):
//   options byte   bits 0-2: requests - 1 (1 .. 8); bit 3: read-back off (SetParaReadBack
//                  1); bits 4-5: poll cycles - 1 (1 .. 4), each cycle queues the same
//                  requests again as a host does for its next poll and then runs DoRead
//                  for every one of Ports in turn; bit 6: the last cycle runs out of
//                  memory at the allocation chosen by the byte after the requests (counted
//                  over that cycle's DoReads); bit 7: the host refuses every third
//                  acquisition of a port (counted over all ports)
//   4 bytes per request
//     a     bits 0-2: device, one of DeviceChoices; bit 3: parameter request (code 300)
//           or value request (500); bit 4: write flag; bits 5-7: channel, one of the
//           forms in ChannelFor with b and c
//     b, c  the channel's address, (b + 256 c) modulo 1000, so every address 0 .. 999;
//           or, by b, which of OddChannels
//     d     bits 0-2: which of WriteValueTexts a write sends; bits 3-4: its port, one of
//           Ports
//   [allocation byte, only with options bit 6]
//   the replies, one per read, in order, each a length and that many bytes: a length byte
//   below 128 is the length; from 128 on, its low seven bits and the next byte make a
//   15-bit length, high bits first. A length running past the input takes what is left.
//   A reply may hold any byte; one without CR is a reply cut short, an empty one a silent
//   instrument. When the replies run out, the fake host's instrument bank answers every
//   further frame as a sound instrument would.
//
// The fake host hands each reply back up to its first CR, as a serial read would. What is
// checked, from the calls the fake host recorded, for each port's DoRead on its own:
// - every value delivered came from a reply whose checksum is valid (computed here, apart
//   from the module): a parameter read's own RE reply; for a write, also its W reply; a
//   value read's RD reply of that device in the same cycle, the first that passed (for a
//   request that did not receive it, that reply up to its first zero byte);
// - the delivered value is what the module's reply parser reads for the channel out of
//   that reply, so no other reply (an earlier cycle's, another device's, a cut copy of a
//   long one) served it (the decoding itself is the codec tests' business);
// - requests are served in the order a host attributes events by (parameter requests,
//   then value requests, newest first each), and each gets exactly one event: its data
//   object, or one failure report naming its channel; a write read back only when on;
// - a refused frame is one the frame rules refuse; every frame written is well formed;
// - ports are used only while held and always released, the memory exception reaches
//   the host unchanged, and nothing of the shared allocator is left behind.
// A failed check stops the run with a trap; the sanitizers report the rest.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dataobjects/raw_data.h"
#include "driver/asciidrv.h"
#include "platform/classlib/allocator.h"
#include "platform/classlib/exceptions.h"
#include "protocol/read_parameter.h"
#include "protocol/read_values.h"
#include "tests/fake_host.h"

namespace {

// The ports a request may name; each cycle runs DoRead for them in this order, so a port's
// cycle leaves the other ports' requests queued.
constexpr int Ports[] = {7, 8, 0, 255};
constexpr int ParameterCode = 300;
constexpr int ValueCode = 500;
constexpr int SetParaReadBackNumber = 1;
constexpr char Terminator = '\r';

// Mostly devices that share the reply cache; 0 and 255 at its edges; two that no frame
// may carry.
constexpr int DeviceChoices[] = {1, 2, 1, 2, 0, 255, 256, -1};
// Channel numbers outside the four-digit form: too short, too long, signed.
constexpr int OddChannels[] = {123, 12345, -123, 99, 0, 9999, 5, -1};
const char* const WriteValueTexts[] = {"0", "300", "-300", "12.7", "abc", "40000", "1e30", "0.001"};
static_assert(sizeof WriteValueTexts / sizeof WriteValueTexts[0] == 8, "chosen by three bits");
static_assert(sizeof Ports / sizeof Ports[0] == 4, "chosen by two bits");

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

struct PlannedRequest {
  int PortId = 0;
  int ChannelKey = 0;
  int DeviceNumber = 0;
  int RequestCode = 0;
  int ChannelNumber = 0;
  int WriteFlag = 0;
  const char* ValueText = "";
  std::string ChannelName;
};

struct Plan {
  std::vector<PlannedRequest> Requests;
  bool ReadBackOff = false;
  int Cycles = 1;
  long FailingAllocation = 0;  // 0: none
  bool PortRefusals = false;
  std::vector<std::string> Replies;
};

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned int Next() { return next_ < size_ ? data_[next_++] : 0u; }
  bool AtEnd() const { return next_ >= size_; }
  // The next `length` bytes, or as many as are left.
  std::string Take(std::size_t length) {
    const std::size_t taken = next_ < size_ ? std::min(length, size_ - next_) : 0;
    std::string bytes(reinterpret_cast<const char*>(data_) + next_, taken);
    next_ += taken;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

int ChannelFor(unsigned int form, unsigned int b, unsigned int c) {
  const int address = static_cast<int>((b + 256u * c) % 1000u);
  switch (form) {
    case 0:
    case 1:
      return 1000 + address;
    case 2:
    case 3:
      return 2000 + address;
    case 4:
    case 5:
      return 4000 + address;
    case 6:
      return 3000 + address;  // a width digit no field has
    default:
      return OddChannels[b % (sizeof OddChannels / sizeof OddChannels[0])];
  }
}

std::vector<std::string> ReadReplies(ByteReader& reader) {
  std::vector<std::string> replies;
  while (!reader.AtEnd()) {
    std::size_t length = reader.Next();
    if (length >= 128) length = ((length & 127u) << 8) | reader.Next();
    replies.push_back(reader.Take(length));
  }
  return replies;
}

Plan ReadPlan(const std::uint8_t* data, std::size_t size) {
  ByteReader reader(data, size);
  Plan plan;
  const unsigned int options = reader.Next();
  const int count = 1 + static_cast<int>(options & 7u);
  plan.ReadBackOff = (options & 8u) != 0;
  plan.Cycles = 1 + static_cast<int>((options >> 4) & 3u);
  for (int index = 0; index < count; ++index) {
    const unsigned int a = reader.Next();
    const unsigned int b = reader.Next();
    const unsigned int c = reader.Next();
    const unsigned int d = reader.Next();
    PlannedRequest request;
    request.PortId = Ports[(d >> 3) & 3u];
    request.ChannelKey = index + 1;
    request.DeviceNumber = DeviceChoices[a & 7u];
    request.RequestCode = (a & 8u) != 0 ? ParameterCode : ValueCode;
    request.WriteFlag = (a >> 4) & 1u;
    request.ChannelNumber = ChannelFor(a >> 5, b, c);
    request.ValueText = WriteValueTexts[d & 7u];
    request.ChannelName = "ch" + std::to_string(index + 1);
    plan.Requests.push_back(request);
  }
  if ((options & 64u) != 0) plan.FailingAllocation = 1 + static_cast<long>(reader.Next());
  plan.PortRefusals = (options & 128u) != 0;
  plan.Replies = ReadReplies(reader);
  return plan;
}

// --- what a reply and a frame must be, written apart from the module --------------------

// The reply check: the body is the reply without its first character and its last three,
// the received checksum the two characters ahead of the last (from the start, for replies
// shorter than three); it must equal the body's XOR as two upper-case hex digits.
bool ChecksumValid(const std::string& reply) {
  const std::size_t n = reply.size();
  if (n == 0) return false;
  const std::string body = n > 4 ? reply.substr(1, n - 4) : std::string();
  const std::string received = reply.substr(n > 3 ? n - 3 : 0, 2);
  return received == FakeHost::Checksum(body);
}

std::string DeviceDigits(int deviceNumber) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned int>(deviceNumber) & 0xFFu);
  return digits;
}

// "@", the request's device, the command letters, hex payload, a valid checksum, CR.
bool IsFrameOf(const std::string& frame, const PlannedRequest& request, const char* letters) {
  if (frame.size() < 8 || frame.front() != '@' || frame.back() != Terminator) return false;
  if (!ChecksumValid(frame)) return false;
  const std::string body = frame.substr(1, frame.size() - 4);
  for (char ch : body) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z'))) return false;
  }
  return body.compare(0, 2, DeviceDigits(request.DeviceNumber)) == 0 &&
         body.compare(2, std::strlen(letters), letters) == 0;
}

// Whether the frame rules refuse the request before anything is sent: a device outside
// 0 .. 255, a channel whose decimal text is not four characters, and for a write a width
// digit other than 1, 2 or 4.
bool FrameMayBeRefused(const PlannedRequest& request, const char* letters) {
  const std::string text = std::to_string(request.ChannelNumber);
  if (request.DeviceNumber < 0 || request.DeviceNumber > 255 || text.size() != 4) return true;
  return letters[0] == 'W' && text[0] != '1' && text[0] != '2' && text[0] != '4';
}

// --- the events of one poll cycle --------------------------------------------------------

// With refusals on, the host refuses the 3rd, 6th, 9th ... acquisition of the run.
bool AcquisitionRefused(bool refusals, long ordinal) { return refusals && ordinal % 3 == 0; }

struct Event {
  enum class Kind { Exchange, PortRefused, Delivery, Report };
  Kind What = Kind::Exchange;
  std::string Frame;  // Exchange: the frame written
  std::string Reply;  // Exchange: the reply handed back; Report: the text
  const CRawData* Data = nullptr;
};

// The calls of one DoRead: from index `From` up to `To`, for `Port`.
struct CycleCalls {
  int Port = 0;
  std::size_t From = 0;
  std::size_t To = 0;
};

// The exchanges, refused acquisitions, deliveries and reports among one DoRead's calls, in
// order; the port services all name its port. Every write is followed by exactly one read
// for CR.
std::vector<Event> EventsOf(const std::vector<HostCall>& calls, const CycleCalls& cycle,
                            bool refusals) {
  std::vector<Event> events;
  bool awaitingReply = false;
  long acquisitions = 0;
  const std::size_t from = cycle.From;
  for (std::size_t index = 0; index < cycle.To; ++index) {
    const HostCall& call = calls[index];
    if (call.Service == HostService::LockPort && call.Mode == LockPortAcquire) {
      const bool refused = AcquisitionRefused(refusals, ++acquisitions);
      if (refused && index >= from) {
        Require(call.Port == cycle.Port);
        events.push_back(Event{Event::Kind::PortRefused, "", "", nullptr});
      }
    }
    if (index < from) continue;
    switch (call.Service) {
      case HostService::WritePort:
        Require(!awaitingReply && call.Port == cycle.Port && call.Mode == 0);
        events.push_back(Event{Event::Kind::Exchange, call.Bytes, "", nullptr});
        awaitingReply = true;
        break;
      case HostService::ReadPortUntil:
        Require(awaitingReply && call.Port == cycle.Port && call.Mode == Terminator);
        events.back().Reply = call.Bytes;
        awaitingReply = false;
        break;
      case HostService::DeliverData:
        Require(!awaitingReply && call.Mode == 0);
        events.push_back(Event{Event::Kind::Delivery, "", "", call.Data});
        break;
      case HostService::ReportError:
        Require(!awaitingReply);
        events.push_back(Event{Event::Kind::Report, "", call.Bytes, nullptr});
        break;
      default:
        break;
    }
  }
  Require(!awaitingReply);
  return events;
}

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Walks one cycle's events along the requests in service order.
class CycleCheck {
 public:
  CycleCheck(const std::vector<Event>& events, bool readBackOff)
      : events_(events), readBackOff_(readBackOff) {}

  void ServeParameter(const PlannedRequest& request) {
    std::string reply;
    if (request.WriteFlag != 0) {
      if (Command(request, "W", reply) != Outcome::Accepted) return;
      if (readBackOff_) return;
    }
    if (Command(request, "RE", reply) == Outcome::Accepted) Decoded(request, reply, true);
  }

  void ServeValue(const PlannedRequest& request) {
    const auto cached = cachedReplies_.find(request.DeviceNumber);
    if (cached != cachedReplies_.end()) {
      Decoded(request, cached->second, false);
      return;
    }
    std::string reply;
    if (Command(request, "RD", reply) != Outcome::Accepted) return;
    // Later requests of the device read the stored reply up to its first zero byte.
    cachedReplies_[request.DeviceNumber] = reply.substr(0, reply.find('\0'));
    Decoded(request, reply, false);
  }

  void RequireAllSeen() const { Require(next_ == events_.size()); }

 private:
  enum class Outcome { Refused, Failed, Accepted };

  const Event& Take() {
    Require(next_ < events_.size());
    return events_[next_++];
  }

  static void RequireReportOf(const Event& event, const PlannedRequest& request) {
    // Every report ends with the channel-name label's " = " and the channel's name.
    const std::string ending = "= " + request.ChannelName;
    Require(event.What == Event::Kind::Report && event.Reply.size() > ending.size() &&
            event.Reply.compare(event.Reply.size() - ending.size(), ending.size(), ending) == 0);
  }

  // One command of the request: refused before sending (a report and no exchange), the
  // port refused (a report and no exchange), or one exchange whose reply either fails the
  // check (then a report) or is accepted.
  Outcome Command(const PlannedRequest& request, const char* letters, std::string& reply) {
    const Event& event = Take();
    if (event.What == Event::Kind::PortRefused) {
      RequireReportOf(Take(), request);
      return Outcome::Failed;
    }
    if (event.What == Event::Kind::Report) {
      RequireReportOf(event, request);
      Require(FrameMayBeRefused(request, letters));
      return Outcome::Refused;
    }
    Require(event.What == Event::Kind::Exchange && IsFrameOf(event.Frame, request, letters));
    if (!ChecksumValid(event.Reply)) {
      RequireReportOf(Take(), request);
      return Outcome::Failed;
    }
    reply = event.Reply;
    return Outcome::Accepted;
  }

  // After an accepted reply: the request's data object holding the channel's value from
  // that reply, or a report when the reply holds none.
  void Decoded(const PlannedRequest& request, const std::string& reply, bool parameter) {
    const CString replyText(reply.data(), static_cast<int>(reply.size()));
    double expected = 0;
    const bool found = parameter
                           ? ParseReadParameterReply(request.ChannelNumber, replyText, expected)
                           : ParseReadValuesReply(request.ChannelNumber, replyText, expected);
    const Event& event = Take();
    if (!found) {
      RequireReportOf(event, request);
      return;
    }
    Require(event.What == Event::Kind::Delivery && event.Data != nullptr);
    const CRawData& data = *event.Data;
    Require(data.ChannelKey == request.ChannelKey && data.Values.GetSize() == 1);
    const CObject* element = data.Values.GetAt(0);
    Require(element != nullptr && element->GetRuntimeClass() == RUNTIME_CLASS(CRawDataValues));
    const auto& value = *static_cast<const CRawDataValues*>(element);
    Require(value.DeviceNumber == request.DeviceNumber &&
            value.RequestCode == request.RequestCode &&
            value.ChannelNumber == request.ChannelNumber && SameValue(value.Value, expected));
  }

  const std::vector<Event>& events_;
  const bool readBackOff_;
  std::size_t next_ = 0;
  std::map<int, std::string> cachedReplies_;  // each device's first accepted RD reply, as stored
};

void StartModule() {
  const HostServices services = FakeHost::Services();
  Startup(services.DeliverData, services.GetTime, services.ReportError, nullptr, services.WritePort,
          nullptr, services.ReadPortUntil, services.PreparePort, services.LockPort, nullptr,
          nullptr);
}

void SetReadBackOff(bool off) {
  const double value = off ? 1.0 : 0.0;
  const DriverFunctionArguments arguments{1, 0, 0, 0, &value};
  char message[256] = {};
  Require(DoFunction(0, SetParaReadBackNumber, 0, 0, &arguments, message) == 1 &&
          message[0] == '\0');
}

void QueueRequests(const Plan& plan) {
  for (const PlannedRequest& r : plan.Requests) {
    Require(AppendRead(r.PortId, r.ChannelKey, r.DeviceNumber, r.RequestCode, r.ChannelNumber, 0, 0,
                       0, 0, r.ValueText, "", r.WriteFlag, "", r.ChannelName.c_str()) == 1);
  }
}

// One port's events of a cycle against the plan: that port's parameter requests newest
// first, then its value requests newest first.
void CheckCycle(const Plan& plan, int port, const std::vector<Event>& events) {
  CycleCheck check(events, plan.ReadBackOff);
  for (auto r = plan.Requests.rbegin(); r != plan.Requests.rend(); ++r) {
    if (r->PortId == port && r->RequestCode == ParameterCode) check.ServeParameter(*r);
  }
  for (auto r = plan.Requests.rbegin(); r != plan.Requests.rend(); ++r) {
    if (r->PortId == port && r->RequestCode == ValueCode) check.ServeValue(*r);
  }
  check.RequireAllSeen();
}

// One poll cycle of one port; false when it ended in the memory exception (which must be
// the one thing that leaves DoRead, and only while an allocation is set to fail).
bool RunCycle(int port, bool allocationMayFail) {
  try {
    Require(DoRead(port) == 1);
  } catch (CException* exception) {
    Require(allocationMayFail && exception->IsKindOf(RUNTIME_CLASS(CMemoryException)));
    exception->Delete();
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Plan plan = ReadPlan(data, size);
  FakeHost& host = FakeHost::Instance();
  host.Reset();
  StartModule();
  const long liveBefore = AfxLiveAllocationCount();
  for (const std::string& reply : plan.Replies) host.QueueReply(reply);
  SetReadBackOff(plan.ReadBackOff);
  long acquisitions = 0;
  if (plan.PortRefusals) {
    host.OnLockPort([&acquisitions](int port, int mode, int reserved) {
      if (mode == LockPortAcquire && AcquisitionRefused(true, ++acquisitions)) return 0;
      return FakeHost::Instance().DefaultLockPort(port, mode, reserved);
    });
  }

  for (int cycle = 0; cycle < plan.Cycles; ++cycle) {
    QueueRequests(plan);
    // The allocation that fails is counted from the last cycle's first DoRead on, and
    // fails once; the checks, which allocate too, run after every DoRead of the cycle.
    const long failingAllocation = cycle + 1 == plan.Cycles ? plan.FailingAllocation : 0;
    AfxFailNthAllocation(failingAllocation);
    std::vector<CycleCalls> cycles;
    std::vector<bool> completed;
    for (int port : Ports) {
      const std::size_t from = host.Calls().size();
      completed.push_back(RunCycle(port, failingAllocation != 0));
      cycles.push_back(CycleCalls{port, from, host.Calls().size()});
    }
    AfxFailNthAllocation(0);
    const std::vector<HostCall> calls = host.Calls();
    for (std::size_t index = 0; index < cycles.size(); ++index) {
      if (completed[index])
        CheckCycle(plan, cycles[index].Port, EventsOf(calls, cycles[index], plan.PortRefusals));
      Require(!host.PortHeld(cycles[index].Port));
    }
  }
  Require(host.UnbalancedReleases() == 0 && host.UnlockedPortUses() == 0);

  // The host's share: the delivered objects. Then a fresh start empties the request lists'
  // storage, so that only a leak stays in the balance.
  host.Reset();
  Shutdown();
  StartModule();
  Require(AfxLiveAllocationCount() == liveBefore);
  Shutdown();
  return 0;
}
