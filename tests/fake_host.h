// FakeHost: a well-behaved host for tests, which records every service call it receives.
//
// Unit tests pass FakeHost::Services() to the module's code directly; end-to-end tests
// hand the same services to the module's Startup export. The services are plain C
// function pointers, so they forward to one process-wide instance; call Reset() between
// tests. Everything is thread-safe: several poll cycles may call in at once.
//
// What it does by default:
// - Ports: LockPort really serialises each port (an acquire waits while another caller
//   holds it, and answers 0 after the wait limit); WritePort takes the frame, and the next
//   ReadPortUntil on that port answers it. A reply is handed back up to and including the
//   first terminator byte, as a serial line read until that byte would give it.
// - Answers come from, in this order: the scripted replies (QueueReply, one per read),
//   the responder (SetResponder), the instrument bank below.
// - The instrument bank answers every device 0 .. 255 with correct checksums:
//     RD  "@" dd "RD" value block cs CR; the block covers addresses 5 on, two hex
//         characters each. By default 20 addresses (5 .. 24) whose byte is
//         (device + address) & 0xFF; SetValueBlock replaces a device's block.
//     RE  "@" dd "RE" value cs CR, the value being the parameter's stored field (or zeros
//         of the asked width).
//     W1/W2/W4  store the value field as the parameter's field; answer "@" dd "Wn" cs CR.
//   A frame that is not "@", body, correct checksum and CR, or an unknown command, gets no
//   answer (an empty reply).
// - GetTime: 1, 2, 3, ... or the values given to SetTimes, then one more than the last.
// - DeliverData: keeps the object (the fake host owns it; Reset deletes it through its
//   virtual destructor). Objects are read only through their fields, GetRuntimeClass()
//   and the destructor, since the module's other code is hidden from a host.
// - ReportError: keeps the text's bytes.
//
// Faults are injected by wrapping: OnLockPort and friends replace one service; the
// replacement may call the matching Default... function to forward to the normal
// behaviour. Calls are recorded before the replacement runs, so a throwing service is
// still in the log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/asciidrv.h"
#include "platform/classlib/cstring.h"

class CRawData;

enum class HostService {
  DeliverData,
  GetTime,
  ReportError,
  WritePort,
  ReadPortUntil,
  PreparePort,
  LockPort
};

const char* HostServiceName(HostService service);

// One call as the host received it.
struct HostCall {
  HostService Service = HostService::GetTime;
  int Port = 0;                    // port services
  int Mode = 0;                    // LockPort: mode; ReadPortUntil: terminator;
                                   // WritePort, DeliverData: the reserved argument
  int Reserved = 0;                // LockPort: its third argument
  std::string Bytes;               // WritePort: frame; ReadPortUntil: reply handed back;
                                   // ReportError: the text
  double Time = 0;                 // GetTime: the value returned
  const CRawData* Data = nullptr;  // DeliverData: the object
  std::thread::id Thread;
};

// A delivered CRawData as its fields read.
struct DeliveredValue {
  std::string ClassName;  // of the element's run-time class record
  int Tag = 0;
  int RequestCode = 0;
  int ChannelNumber = 0;
  int DeviceNumber = 0;
  double Value = 0;
  std::string Text1;
  int Number1 = 0;
  std::string Text2;
};
struct DeliveredSample {
  std::string ClassName;
  int ChannelKey = 0;
  double Time = 0;
  std::vector<DeliveredValue> Values;
};

class FakeHost {
 public:
  static FakeHost& Instance();
  // The eleven services forwarding to Instance(); slots 4, 6, 10 and 11 are null.
  static HostServices Services();

  // Back to the defaults: forgets calls, texts, scripted replies, replacements, the bank's
  // contents, the clock and the ports, and deletes the delivered objects. Nothing may be
  // calling in meanwhile.
  void Reset();

  // --- scripting ---------------------------------------------------------------------
  void QueueReply(std::string reply);
  using Responder = std::function<std::string(int port, const std::string& frame)>;
  void SetResponder(Responder responder);  // an empty function restores the bank
  void SetValueBlock(int deviceNumber, std::string hexFromAddress5);
  void SetParameter(int deviceNumber, int address, std::string hexField);
  std::string Parameter(int deviceNumber, int address) const;  // empty when never set
  void SetTimes(std::vector<double> times);
  // How long an acquire waits for a held port before it answers 0.
  void SetLockWaitLimit(std::chrono::milliseconds limit);

  // What the bank answers to a frame (no state is changed for RD and RE; W stores).
  std::string BankAnswer(const std::string& frame);
  // Frame helpers, written independently of the module: the XOR checksum of the body as
  // two upper-case hex digits, and "@" body checksum CR.
  static std::string Checksum(const std::string& body);
  static std::string Frame(const std::string& body);

  // --- replacing one service ----------------------------------------------------------
  void OnDeliverData(std::function<void(CRawData*, int)> service);
  void OnGetTime(std::function<double()> service);
  void OnReportError(std::function<void(const CString&)> service);
  void OnWritePort(std::function<void(int, const CString*, int)> service);
  void OnReadPortUntil(std::function<void(int, int, CString*)> service);
  void OnPreparePort(std::function<void(int)> service);
  void OnLockPort(std::function<int(int, int, int)> service);

  // The normal behaviour, for replacements that forward.
  void DefaultDeliverData(CRawData* data, int reserved);
  double DefaultGetTime();
  void DefaultReportError(const CString& text);
  void DefaultWritePort(int port, const CString* frame, int reserved);
  void DefaultReadPortUntil(int port, int terminator, CString* reply);
  void DefaultPreparePort(int port);
  int DefaultLockPort(int port, int mode, int reserved);

  // --- what happened ------------------------------------------------------------------
  std::vector<HostCall> Calls() const;
  // The calls as short texts, e.g. "LockPort(7,1)", "PreparePort(7)", "WritePort(7)",
  // "ReadPortUntil(7,13)", "GetTime", "DeliverData", "ReportError".
  std::vector<std::string> CallNames() const;
  int CallCount(HostService service) const;
  std::vector<std::string> Frames() const;   // every frame written, in order
  std::vector<std::string> Reports() const;  // every reported text's bytes, in order
  std::vector<CRawData*> Delivered() const;  // still owned by the fake host
  std::vector<DeliveredSample> DeliveredSamples() const;
  bool PortHeld(int port) const;
  // Releases of a port that was not held, and WritePort or ReadPortUntil calls by a
  // caller that did not hold the port: both 0 for a well-behaved module.
  int UnbalancedReleases() const;
  int UnlockedPortUses() const;

 private:
  FakeHost() = default;
  struct PortState {
    bool Held = false;
    std::thread::id Owner;
    std::deque<std::string> PendingFrames;
  };

  std::size_t Record(HostCall call);
  bool HoldsPortLocked(int port) const;  // REQUIRES: mutex_ held
  std::string DefaultValueBlock(int deviceNumber) const;

  static void DeliverDataTrampoline(CRawData* data, int reserved);
  static double GetTimeTrampoline();
  static void ReportErrorTrampoline(CString text);
  static void WritePortTrampoline(int port, const CString* frame, int reserved);
  static void ReadPortUntilTrampoline(int port, int terminator, CString* reply);
  static void PreparePortTrampoline(int port);
  static int LockPortTrampoline(int port, int mode, int reserved);

  mutable std::mutex mutex_;
  std::condition_variable portReleased_;
  std::vector<HostCall> calls_;
  std::vector<std::string> reports_;
  std::vector<CRawData*> delivered_;
  std::deque<std::string> scriptedReplies_;
  Responder responder_;
  std::map<int, std::string> valueBlocks_;
  std::map<std::pair<int, int>, std::string> parameters_;
  std::vector<double> times_;
  std::size_t nextTime_ = 0;
  double lastTime_ = 0;
  std::chrono::milliseconds lockWaitLimit_{10000};
  std::map<int, PortState> ports_;
  int unbalancedReleases_ = 0;
  int unlockedPortUses_ = 0;

  std::function<void(CRawData*, int)> deliverData_;
  std::function<double()> getTime_;
  std::function<void(const CString&)> reportError_;
  std::function<void(int, const CString*, int)> writePort_;
  std::function<void(int, int, CString*)> readPortUntil_;
  std::function<void(int)> preparePort_;
  std::function<int(int, int, int)> lockPort_;
};

// The bytes of a text, zero bytes included.
std::string BytesOf(const CString& text);
// Bytes written as hex pairs ("B6CB"), and back: message texts are compared this way.
std::string HexOfBytes(const std::string& bytes);
std::string BytesOfHex(const std::string& hex);
