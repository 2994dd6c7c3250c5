#include "host/commissioning/scan_command.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "host/outputs/host_console.h"
#include "host/outputs/terminal_writer.h"

namespace {

constexpr int ValueRequest = 500;
constexpr int FirstByteChannel = 1005;
// How many of a device's first bytes a scan shows: enough to recognise an instrument by,
// few enough for one line.
constexpr int ShownBytes = 8;

// The module's reports for a read-values request, as the host shows them (UTF-8).
const char SilentDevice[] = u8"读瞬时值命令返回数据为空。";
const char ValueNotInReply[] = u8"无法从返回数据中得到该通道的数据。";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The progress line, rewritten in place on a terminal; what it wrote is erased before
// any other line goes out, and when the scan ends, however it ends.
class ScanProgress {
 public:
  explicit ScanProgress(bool shown) : shown_(shown) {}
  ~ScanProgress() { Erase(); }
  void Show(const std::string& text) {
    if (shown_) std::cerr << '\r' << text << "\x1b[K" << std::flush;
  }
  void Erase() {
    if (shown_) std::cerr << "\r\x1b[K" << std::flush;
  }

 private:
  bool shown_;
};

// The one answer a question of one request gets.
ModuleAnswer OnlyAnswer(std::vector<ModuleAnswer> answers) {
  if (answers.size() != 1) {
    throw HostFailure::HostFault("the module gave " + std::to_string(answers.size()) +
                                 " answers to one request");
  }
  return std::move(answers.front());
}

// Asks until the module accepts a reply of the device, at most 1 + `retries` times; what
// the latest try that heard the device gave (a reply the module refused is kept against
// a silent retry), nothing when no try heard it.
std::optional<FoundDevice> AskDevice(PortSession& session, int device, int retries) {
  const ChannelRow question =
      OneShotRequest("scan", session.Port(), device, device, ValueRequest, FirstByteChannel);
  std::optional<FoundDevice> found;
  for (int tries = 1; tries <= 1 + retries; ++tries) {
    if (tries > 1 && session.StopRequested()) break;
    std::optional<FoundDevice> heard =
        JudgeScanAnswer(device, OnlyAnswer(session.Ask({question})), session.LastReply());
    if (!heard) continue;
    heard->Tries = tries;
    found = std::move(heard);
    if (found->BlockBytes >= 0) break;
  }
  if (!found || found->BlockBytes <= 0) return found;

  std::vector<ChannelRow> bytes;
  for (int i = 0; i < std::min(found->BlockBytes, ShownBytes); ++i) {
    bytes.push_back(OneShotRequest("scan", session.Port(), FirstByteChannel + i, device,
                                   ValueRequest, FirstByteChannel + i));
  }
  std::vector<ModuleAnswer> answers = session.Ask(bytes);
  // Shown in channel order; the module served them newest first.
  std::sort(answers.begin(), answers.end(), [](const ModuleAnswer& a, const ModuleAnswer& b) {
    return a.Request.Channel < b.Request.Channel;
  });
  for (const ModuleAnswer& answer : answers) {
    if (!answer.Delivered) continue;
    found->FirstValues.insert(found->FirstValues.end(), answer.Data.Values.begin(),
                              answer.Data.Values.end());
  }
  return found;
}

void WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  WriteAndFlush(std::cout, line + "\n");
}

}  // namespace

int ValueBlockBytes(const std::string& reply) {
  constexpr std::size_t FrameCharacters = 8;  // "@", device, letters, checksum, CR
  return reply.size() < FrameCharacters ? 0
                                        : static_cast<int>((reply.size() - FrameCharacters) / 2);
}

std::optional<FoundDevice> JudgeScanAnswer(int device, const ModuleAnswer& answer,
                                           const std::string& reply) {
  FoundDevice found;
  found.Device = device;
  if (answer.Delivered) {
    found.BlockBytes = ValueBlockBytes(reply);
    return found;
  }
  found.FailureUtf8 = answer.Failure.Utf8();
  if (StartsWith(found.FailureUtf8, SilentDevice)) return std::nullopt;
  // The reply passed the module's check, but holds no byte at address 5.
  if (StartsWith(found.FailureUtf8, ValueNotInReply)) found.BlockBytes = ValueBlockBytes(reply);
  return found;
}

void RunScan(const std::string& modulePath, const ScanOptions& options) {
  std::unique_ptr<PortSession> session = PortSession::Open(modulePath, options.Line);
  const bool json = options.Line.Json;
  // The trace writes lines of its own on standard error, which a progress line would cut.
  ScanProgress progress(DrawsTerminalCommands(StandardStream::Error) &&
                        !options.Line.Wrapping.Trace);
  ScanSummary summary;
  summary.Port = session->Port();
  summary.Devices = static_cast<int>(options.Devices.size());

  session->Start();
  const auto started = std::chrono::steady_clock::now();
  for (int device : options.Devices) {
    if (session->StopRequested()) {
      summary.Interrupted = true;
      break;
    }
    progress.Show(
        ScanProgressText(summary.Port, device, summary.Asked + 1, summary.Devices, summary.Found));
    std::optional<FoundDevice> found = AskDevice(*session, device, options.Retries);
    // A stop cuts the wait for the reply short: silence then says nothing of the device.
    if (!found && session->StopRequested()) {
      summary.Interrupted = true;
      break;
    }
    ++summary.Asked;
    if (!found) continue;
    ++summary.Found;
    if (found->Tries > 1) summary.Retried.push_back(device);
    progress.Erase();
    WriteLine(json ? JsonFoundDevice(summary.Port, *found) : ReadableFoundDevice(*found));
  }
  progress.Erase();
  summary.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  WriteLine(json ? JsonScanSummary(summary) : ReadableScanSummary(summary));
}
