/*
 * Stands in for the host's port, clock, error and data services and keeps a log of the calls. A
 * service pointer leads to a static trampoline, which records the call, copies the replacement
 * function if one is set, and runs that or the matching Default method. A written frame waits in
 * its port's queue until the next read takes it and gets a scripted reply, a responder's answer or
 * the simulated instruments' answer. One mutex guards the shared state; it is released before
 * replacements, responders and destructors run, so these may call back in.
 */
#include "tests/fake_host.h"

#include <cstdio>
#include <cstdlib>

#include "dataobjects/raw_data.h"

namespace {

constexpr char Terminator = '\r';
constexpr int DefaultBlockAddresses = 20;  // addresses 5 .. 24
constexpr int FirstBlockAddress = 5;

// The mask keeps the result at two digits, which with the closing zero fill the buffer: 260
// becomes "04".
std::string HexByte(unsigned int value) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", value & 0xFFu);
  return digits;
}

// Lower-case digits fail and an empty text passes, so callers that need a digit test for emptiness
// themselves.
bool IsUpperHex(const std::string& text) {
  for (char ch : text) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) return false;
  }
  return true;
}

// Answers -1 for a text that is empty or not pure upper-case hex; strtol alone would read "1G" as
// 1. "07E4" gives 2020.
int HexValue(const std::string& text) {
  return IsUpperHex(text) && !text.empty()
             ? static_cast<int>(std::strtol(text.c_str(), nullptr, 16))
             : -1;
}

std::string ClassNameOf(const CObject* object) {
  const CRuntimeClass* record = object->GetRuntimeClass();
  return record != nullptr && record->m_lpszClassName != nullptr ? record->m_lpszClassName : "";
}

}  // namespace

const char* HostServiceName(HostService service) {
  switch (service) {
    case HostService::DeliverData:
      return "DeliverData";
    case HostService::GetTime:
      return "GetTime";
    case HostService::ReportError:
      return "ReportError";
    case HostService::WritePort:
      return "WritePort";
    case HostService::ReadPortUntil:
      return "ReadPortUntil";
    case HostService::PreparePort:
      return "PreparePort";
    case HostService::LockPort:
      return "LockPort";
  }
  return "?";
}

std::string BytesOf(const CString& text) {
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

std::string HexOfBytes(const std::string& bytes) {
  std::string hex;
  for (unsigned char byte : bytes) hex += HexByte(byte);
  return hex;
}

std::string BytesOfHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return bytes;
}

FakeHost& FakeHost::Instance() {
  static FakeHost* host = new FakeHost;  // never destroyed: services may be called late
  return *host;
}

HostServices FakeHost::Services() {
  // The empty braces leave null the slots not assigned below. Static members convert to plain
  // function pointers, as no object is passed with them.
  HostServices services{};
  services.DeliverData = &DeliverDataTrampoline;
  services.GetTime = &GetTimeTrampoline;
  services.ReportError = &ReportErrorTrampoline;
  services.WritePort = &WritePortTrampoline;
  services.ReadPortUntil = &ReadPortUntilTrampoline;
  services.PreparePort = &PreparePortTrampoline;
  services.LockPort = &LockPortTrampoline;
  return services;
}

void FakeHost::Reset() {
  std::vector<CRawData*> delivered;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out under the lock and deleted after it, so the destructors run without mutex_ held.
    // Their code must still be loaded at that point.
    delivered.swap(delivered_);
    calls_.clear();
    reports_.clear();
    scriptedReplies_.clear();
    responder_ = nullptr;
    valueBlocks_.clear();
    parameters_.clear();
    times_.clear();
    nextTime_ = 0;
    lastTime_ = 0;
    // Must match the initial value in the class declaration, so that a reset host behaves like a
    // new one.
    lockWaitLimit_ = std::chrono::milliseconds(10000);
    ports_.clear();
    unbalancedReleases_ = 0;
    unlockedPortUses_ = 0;
    deliverData_ = nullptr;
    getTime_ = nullptr;
    reportError_ = nullptr;
    writePort_ = nullptr;
    readPortUntil_ = nullptr;
    preparePort_ = nullptr;
    lockPort_ = nullptr;
  }
  portReleased_.notify_all();
  // The host's way of disposing of a data object: its virtual destructor.
  for (CRawData* data : delivered) delete static_cast<CObject*>(data);
}

// --- scripting --------------------------------------------------------------------------

void FakeHost::QueueReply(std::string reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One queue serves all ports, so with several cycles running the first read takes the front
  // reply. The text goes out without a checksum being added.
  scriptedReplies_.push_back(std::move(reply));
}

void FakeHost::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void FakeHost::SetValueBlock(int deviceNumber, std::string hexFromAddress5) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The text is not checked here; the bank frames it with a correct checksum whatever it holds, so
  // a test can give a block of odd length or content.
  valueBlocks_[deviceNumber] = std::move(hexFromAddress5);
}

void FakeHost::SetParameter(int deviceNumber, int address, std::string hexField) {
  std::lock_guard<std::mutex> lock(mutex_);
  parameters_[{deviceNumber, address}] = std::move(hexField);
}

std::string FakeHost::Parameter(int deviceNumber, int address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = parameters_.find({deviceNumber, address});
  return found == parameters_.end() ? std::string() : found->second;
}

void FakeHost::SetTimes(std::vector<double> times) {
  std::lock_guard<std::mutex> lock(mutex_);
  times_ = std::move(times);
  nextTime_ = 0;
}

void FakeHost::SetLockWaitLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  lockWaitLimit_ = limit;
}

// The "@" is not part of the sum. For "01RD": 0x30 ^ 0x31 ^ 0x52 ^ 0x44 = 0x17, so the text is
// "17".
std::string FakeHost::Checksum(const std::string& body) {
  unsigned int sum = 0;
  for (unsigned char byte : body) sum ^= byte;
  return HexByte(sum);
}

std::string FakeHost::Frame(const std::string& body) {
  return "@" + body + Checksum(body) + Terminator;
}

// Device 1 gets "06" for address 5 up to "19" for address 24, 40 characters in all. Takes no lock,
// as BankAnswer calls it with mutex_ held.
std::string FakeHost::DefaultValueBlock(int deviceNumber) const {
  std::string block;
  for (int address = FirstBlockAddress; address < FirstBlockAddress + DefaultBlockAddresses;
       ++address) {
    block += HexByte(static_cast<unsigned int>(deviceNumber + address));
  }
  return block;
}

// Checks the frame from the outside in and answers an empty string at the first mismatch. Locks
// mutex_ itself, so a caller must not hold it.
std::string FakeHost::BankAnswer(const std::string& frame) {
  // "@", body of at least device and command, two checksum digits, CR.
  if (frame.size() < 8 || frame.front() != '@' || frame.back() != Terminator) return "";
  // Four bytes are not body: "@", two checksum digits and CR. "@01RD17" with its CR has 8 bytes
  // and the body "01RD"; the size test above makes the cuts below valid.
  const std::string body = frame.substr(1, frame.size() - 4);
  if (frame.substr(frame.size() - 3, 2) != Checksum(body)) return "";
  const std::string deviceText = body.substr(0, 2);
  const int device = HexValue(deviceText);
  const std::string command = body.substr(2, 2);
  const std::string payload = body.substr(4);
  if (device < 0) return "";

  std::lock_guard<std::mutex> lock(mutex_);
  if (command == "RD" && payload.empty()) {
    const auto found = valueBlocks_.find(device);
    const std::string block =
        found == valueBlocks_.end() ? DefaultValueBlock(device) : found->second;
    return Frame(deviceText + "RD" + block);
  }
  // The payload is a four-digit address and a two-digit width in bytes: "07E402" asks for address
  // 2020 and, if nothing is stored there, gets "0000". A stored field is sent at its own length,
  // whatever the width asked.
  if (command == "RE" && payload.size() == 6) {
    const int address = HexValue(payload.substr(0, 4));
    const int width = HexValue(payload.substr(4, 2));
    if (address < 0 || width < 0) return "";
    const auto found = parameters_.find({device, address});
    const std::string value = found == parameters_.end()
                                  ? std::string(static_cast<std::size_t>(2 * width), '0')
                                  : found->second;
    return Frame(deviceText + "RE" + value);
  }
  if ((command == "W1" || command == "W2" || command == "W4") && payload.size() > 4) {
    const int address = HexValue(payload.substr(0, 4));
    // Refused before the store, so a bad frame leaves the parameter as it was.
    if (address < 0 || !IsUpperHex(payload.substr(4))) return "";
    parameters_[{device, address}] = payload.substr(4);
    return Frame(deviceText + command);
  }
  return "";
}

// --- replacing one service --------------------------------------------------------------

void FakeHost::OnDeliverData(std::function<void(CRawData*, int)> service) {
  // For this and the other On... methods, an empty function brings the default back. A call
  // already under way keeps the copy it took.
  std::lock_guard<std::mutex> lock(mutex_);
  deliverData_ = std::move(service);
}
void FakeHost::OnGetTime(std::function<double()> service) {
  std::lock_guard<std::mutex> lock(mutex_);
  getTime_ = std::move(service);
}
void FakeHost::OnReportError(std::function<void(const CString&)> service) {
  std::lock_guard<std::mutex> lock(mutex_);
  reportError_ = std::move(service);
}
void FakeHost::OnWritePort(std::function<void(int, const CString*, int)> service) {
  std::lock_guard<std::mutex> lock(mutex_);
  writePort_ = std::move(service);
}
void FakeHost::OnReadPortUntil(std::function<void(int, int, CString*)> service) {
  std::lock_guard<std::mutex> lock(mutex_);
  readPortUntil_ = std::move(service);
}
void FakeHost::OnPreparePort(std::function<void(int)> service) {
  std::lock_guard<std::mutex> lock(mutex_);
  preparePort_ = std::move(service);
}
void FakeHost::OnLockPort(std::function<int(int, int, int)> service) {
  std::lock_guard<std::mutex> lock(mutex_);
  lockPort_ = std::move(service);
}

// --- the normal behaviour ---------------------------------------------------------------

void FakeHost::DefaultDeliverData(CRawData* data, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pointer is kept and Reset deletes it, so an object must not be delivered twice. A
  // replacement that does not forward here has to see to the object itself.
  delivered_.push_back(data);
}

double FakeHost::DefaultGetTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  // After SetTimes({5, 9}) on a fresh host the calls give 5, 9, 10, 11; with no list they start at
  // 1, as lastTime_ is 0.
  lastTime_ = nextTime_ < times_.size() ? times_[nextTime_++] : lastTime_ + 1;
  return lastTime_;
}

void FakeHost::DefaultReportError(const CString& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  reports_.push_back(BytesOf(text));
}

// Ownership goes by thread: a port held by another thread counts as not held here. find() avoids
// making an entry for an unknown port.
bool FakeHost::HoldsPortLocked(int port) const {
  const auto found = ports_.find(port);
  return found != ports_.end() && found->second.Held &&
         found->second.Owner == std::this_thread::get_id();
}

void FakeHost::DefaultWritePort(int port, const CString* frame, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A write without the port is counted but still carried out, so the frame is answered as usual.
  if (!HoldsPortLocked(port)) ++unlockedPortUses_;
  ports_[port].PendingFrames.push_back(BytesOf(*frame));
}

void FakeHost::DefaultReadPortUntil(int port, int terminator, CString* reply) {
  std::string frame;
  bool answered = false;
  std::string answer;
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!HoldsPortLocked(port)) ++unlockedPortUses_;
    PortState& state = ports_[port];
    // The frame is removed even when a scripted reply answers it; otherwise a later read would
    // answer this old frame.
    if (!state.PendingFrames.empty()) {
      frame = state.PendingFrames.front();
      state.PendingFrames.pop_front();
    }
    if (!scriptedReplies_.empty()) {
      answer = scriptedReplies_.front();
      scriptedReplies_.pop_front();
      answered = true;
    }
    responder = responder_;
  }
  // Runs without mutex_, since BankAnswer locks it and a responder may call the host. With neither
  // a script nor a pending frame the read returns an empty reply at once, with no wait.
  if (!answered && !frame.empty()) answer = responder ? responder(port, frame) : BankAnswer(frame);

  const std::size_t end = answer.find(static_cast<char>(terminator));
  // "AB", CR, "CD" is cut after the CR; what follows is dropped, not kept for the next read. With
  // no terminator in it, the answer goes out whole.
  if (end != std::string::npos) answer.resize(end + 1);
  *reply = CString(answer.data(), static_cast<int>(answer.size()));
}

void FakeHost::DefaultPreparePort(int port) {
  // A host discards stale input here.
  std::lock_guard<std::mutex> lock(mutex_);
  // Frames not yet answered are forgotten, but scripted replies stay queued.
  ports_[port].PendingFrames.clear();
}

int FakeHost::DefaultLockPort(int port, int mode, int) {
  std::unique_lock<std::mutex> lock(mutex_);
  PortState& state = ports_[port];
  if (mode == LockPortAcquire) {
    // The wait gives up mutex_, so other threads can go on and release the port. The owner gets no
    // special treatment: a second acquire by the same thread waits like the rest.
    const bool free =
        portReleased_.wait_for(lock, lockWaitLimit_, [&] { return !ports_[port].Held; });
    if (!free) return 0;
    PortState& now = ports_[port];
    now.Held = true;
    now.Owner = std::this_thread::get_id();
    return 1;
  }
  // Modes other than LockPortAcquire are taken as a release. Releasing an unheld port is counted
  // and answered with 0.
  if (!state.Held) {
    ++unbalancedReleases_;
    return 0;
  }
  state.Held = false;
  state.Owner = std::thread::id();
  lock.unlock();
  // One condition variable serves all ports, so all waiters are woken: waking a single thread
  // could pick one that waits for another port and leave the right one asleep.
  portReleased_.notify_all();
  return 1;
}

// --- trampolines ------------------------------------------------------------------------

std::size_t FakeHost::Record(HostCall call) {
  std::lock_guard<std::mutex> lock(mutex_);
  call.Thread = std::this_thread::get_id();
  calls_.push_back(std::move(call));
  // A position is returned rather than a pointer, because the vector may move its elements as it
  // grows. Callers use it to add a result later.
  return calls_.size() - 1;
}

void FakeHost::DeliverDataTrampoline(CRawData* data, int reserved) {
  FakeHost& host = Instance();
  HostCall call;
  call.Service = HostService::DeliverData;
  call.Mode = reserved;
  call.Data = data;
  host.Record(call);
  std::function<void(CRawData*, int)> service;
  {
    std::lock_guard<std::mutex> lock(host.mutex_);
    // Copied under the lock and called outside it, so a replacement can call the Default method or
    // set a new replacement without deadlock.
    service = host.deliverData_;
  }
  service ? service(data, reserved) : host.DefaultDeliverData(data, reserved);
}

double FakeHost::GetTimeTrampoline() {
  FakeHost& host = Instance();
  HostCall call;
  call.Service = HostService::GetTime;
  const std::size_t index = host.Record(call);
  std::function<double()> service;
  {
    std::lock_guard<std::mutex> lock(host.mutex_);
    service = host.getTime_;
  }
  const double time = service ? service() : host.DefaultGetTime();
  std::lock_guard<std::mutex> lock(host.mutex_);
  // The log may have been emptied while the service ran, so the position is checked. If the
  // service throws, the entry stays with Time 0.
  if (index < host.calls_.size()) host.calls_[index].Time = time;
  return time;
}

void FakeHost::ReportErrorTrampoline(CString text) {
  FakeHost& host = Instance();
  HostCall call;
  call.Service = HostService::ReportError;
  call.Bytes = BytesOf(text);
  host.Record(call);
  std::function<void(const CString&)> service;
  {
    std::lock_guard<std::mutex> lock(host.mutex_);
    service = host.reportError_;
  }
  service ? service(text) : host.DefaultReportError(text);
}

void FakeHost::WritePortTrampoline(int port, const CString* frame, int reserved) {
  FakeHost& host = Instance();
  HostCall call;
  call.Service = HostService::WritePort;
  call.Port = port;
  call.Mode = reserved;
  call.Bytes = BytesOf(*frame);
  host.Record(call);
  std::function<void(int, const CString*, int)> service;
  {
    std::lock_guard<std::mutex> lock(host.mutex_);
    service = host.writePort_;
  }
  service ? service(port, frame, reserved) : host.DefaultWritePort(port, frame, reserved);
}

void FakeHost::ReadPortUntilTrampoline(int port, int terminator, CString* reply) {
  FakeHost& host = Instance();
  HostCall call;
  call.Service = HostService::ReadPortUntil;
  call.Port = port;
  call.Mode = terminator;
  const std::size_t index = host.Record(call);
  std::function<void(int, int, CString*)> service;
  {
    std::lock_guard<std::mutex> lock(host.mutex_);
    service = host.readPortUntil_;
  }
  service ? service(port, terminator, reply) : host.DefaultReadPortUntil(port, terminator, reply);
  std::lock_guard<std::mutex> lock(host.mutex_);
  // The reply is logged after the service has filled it; until then, or after a throw, the entry's
  // Bytes are empty.
  if (index < host.calls_.size()) host.calls_[index].Bytes = BytesOf(*reply);
}

void FakeHost::PreparePortTrampoline(int port) {
  FakeHost& host = Instance();
  HostCall call;
  call.Service = HostService::PreparePort;
  call.Port = port;
  host.Record(call);
  std::function<void(int)> service;
  {
    std::lock_guard<std::mutex> lock(host.mutex_);
    service = host.preparePort_;
  }
  service ? service(port) : host.DefaultPreparePort(port);
}

int FakeHost::LockPortTrampoline(int port, int mode, int reserved) {
  FakeHost& host = Instance();
  HostCall call;
  call.Service = HostService::LockPort;
  call.Port = port;
  call.Mode = mode;
  call.Reserved = reserved;
  // The log holds the arguments, not the answer, so a refused acquire looks the same as a granted
  // one.
  host.Record(call);
  std::function<int(int, int, int)> service;
  {
    std::lock_guard<std::mutex> lock(host.mutex_);
    service = host.lockPort_;
  }
  return service ? service(port, mode, reserved) : host.DefaultLockPort(port, mode, reserved);
}

// --- what happened ----------------------------------------------------------------------

std::vector<HostCall> FakeHost::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeHost::CallNames() const {
  std::vector<std::string> names;
  for (const HostCall& call : Calls()) {
    std::string name = HostServiceName(call.Service);
    switch (call.Service) {
      case HostService::LockPort:
      case HostService::ReadPortUntil:
        // Mode is the lock mode for LockPort and the terminator for ReadPortUntil, where CR shows
        // as 13.
        name += "(" + std::to_string(call.Port) + "," + std::to_string(call.Mode) + ")";
        break;
      case HostService::WritePort:
      case HostService::PreparePort:
        name += "(" + std::to_string(call.Port) + ")";
        break;
      default:
        break;
    }
    names.push_back(name);
  }
  return names;
}

int FakeHost::CallCount(HostService service) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const HostCall& call : calls_) count += call.Service == service;
  return count;
}

std::vector<std::string> FakeHost::Frames() const {
  std::vector<std::string> frames;
  for (const HostCall& call : Calls()) {
    if (call.Service == HostService::WritePort) frames.push_back(call.Bytes);
  }
  return frames;
}

std::vector<std::string> FakeHost::Reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

std::vector<CRawData*> FakeHost::Delivered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

std::vector<DeliveredSample> FakeHost::DeliveredSamples() const {
  std::vector<DeliveredSample> samples;
  for (const CRawData* data : Delivered()) {
    DeliveredSample sample;
    sample.ClassName = ClassNameOf(data);
    sample.ChannelKey = data->ChannelKey;
    sample.Time = data->Time;
    for (int i = 0; i < data->Values.GetSize(); ++i) {
      const CObject* element = data->Values.GetAt(i);
      DeliveredValue value;
      if (element == nullptr) {
        // A null element still gets an entry with default fields, so positions match those in the
        // object's Values.
        sample.Values.push_back(value);
        continue;
      }
      value.ClassName = ClassNameOf(element);
      // The name is compared before the unchecked cast below; an element of another class keeps
      // its name and default fields.
      if (value.ClassName == "CRawDataValues") {
        const auto* values = static_cast<const CRawDataValues*>(element);
        value.Tag = values->Tag;
        value.RequestCode = values->RequestCode;
        value.ChannelNumber = values->ChannelNumber;
        value.DeviceNumber = values->DeviceNumber;
        value.Value = values->Value;
        value.Text1 = BytesOf(values->Text1);
        value.Number1 = values->Number1;
        value.Text2 = BytesOf(values->Text2);
      }
      sample.Values.push_back(value);
    }
    samples.push_back(sample);
  }
  return samples;
}

bool FakeHost::PortHeld(int port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = ports_.find(port);
  // A port that was never used has no entry and counts as free.
  return found != ports_.end() && found->second.Held;
}

int FakeHost::UnbalancedReleases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unbalancedReleases_;
}

int FakeHost::UnlockedPortUses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unlockedPortUses_;
}
