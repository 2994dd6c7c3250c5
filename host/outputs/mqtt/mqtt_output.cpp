/*
 * Routes the run's events to the publisher, whose own thread talks to the broker, so an event call
 * only builds and queues messages. Without batching each value is published at once; with it, Data
 * gathers values per port until CycleEnded takes them as one message. mutex_ guards the gathered
 * cycles and the set of announced ports. Settle comes after the last event, reached through
 * AddToSummary or, failing that, Finish.
 */
#include "host/outputs/mqtt/mqtt_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/base/host_failure.h"
#include "host/base/open_flags.h"
#include "host/base/text_encoding.h"
#include "host/outputs/mqtt/mqtt_messages.h"
#include "host/outputs/terminal_writer.h"

std::unique_ptr<MqttOutput> MqttOutput::Start(const MqttSettings& settings,
                                              std::ostream& diagnostics) {
  std::optional<std::string> password = TakeMqttPassword(settings);
  // Opened only to learn whether it can be read. The connection code would treat an unreadable
  // file as one more failed attempt and keep retrying, so it has to stop the run here, before the
  // publisher's thread starts.
  if (!settings.CaFile.empty()) {
    const int file = open(settings.CaFile.c_str(), O_RDONLY | PlainFileFlags);
    if (file < 0) {
      throw HostFailure::BadUse("--mqtt-cafile " + settings.CaFile +
                                ": cannot read it: " + std::strerror(errno));
    }
    close(file);
  }
  return std::unique_ptr<MqttOutput>(new MqttOutput(settings, std::move(password), diagnostics));
}

MqttOutput::MqttOutput(const MqttSettings& settings, std::optional<std::string> password,
                       std::ostream& diagnostics)
    : settings_(settings),
      diagnostics_(diagnostics),
      publisher_(settings, std::move(password), [&diagnostics](const std::string& line) {
        WriteDiagnosticLine(diagnostics, line);
      }) {}

void MqttOutput::Data(const EventRequest& request, const DeliveredData& data) {
  if (settings_.Batch) {
    std::lock_guard<std::mutex> hold(mutex_);
    cycles_[request.Port].Values.Add(request, data);
    return;
  }
  for (const DeliveredValue& value : data.Values) {
    publisher_.Publish(
        MqttValueMessage(settings_.Target.Prefix, request, data, value, settings_.Retain));
  }
}

void MqttOutput::Failure(const EventRequest& request, double time, const FailureText& text) {
  publisher_.Publish(
      MqttFailureMessage(settings_.Target.Prefix, request, time, text.Utf8(), text.Meaning()));
}

void MqttOutput::Unserved(const EventRequest& request, double time, const std::string& reason) {
  publisher_.Publish(MqttUnservedMessage(settings_.Target.Prefix, request, time, reason));
}

void MqttOutput::CycleEnded(int port, int cycle, int result) {
  if (result == 0) return;  // busy: the cycle goes on
  // Publish takes the publisher's lock inside this one. The publisher never calls back into code
  // that takes mutex_, and that order must stay so to avoid a deadlock.
  std::lock_guard<std::mutex> hold(mutex_);
  if (settings_.Batch) {
    PortCycle& running = cycles_[port];
    running.Finished = cycle;
    publisher_.Publish(running.Values.Take(settings_.Target.Prefix, port, cycle, settings_.Retain));
  }
  // insert reports true just for a port not yet in the set, so later cycles do not publish online
  // again.
  if (announced_.insert(port).second)
    publisher_.Publish(MqttPortStatusMessage(settings_.Target.Prefix, port, true));
}

void MqttOutput::PortChanged(const PortChange& change) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Marks the port as announced even when its line is lost before any cycle ended; otherwise its
    // first CycleEnded would publish online as well.
    announced_.insert(change.Port);
  }
  publisher_.Publish(MqttPortStatusMessage(settings_.Target.Prefix, change.Port,
                                           change.Status == PortStatus::Back));
}

void MqttOutput::AddToSummary(RunSummary& summary) { summary.Mqtt = Settle(); }

MqttSummary MqttOutput::Settle() {
  if (!settled_ && settings_.Batch) {
    // A cycle whose DoRead raised has no end: what it delivered goes out as it is.
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& [port, running] : cycles_) {
      if (running.Values.Empty()) continue;
      // The unfinished cycle gets the number after the last one published: 13 after 12, or 1 when
      // the port has published none.
      publisher_.Publish(running.Values.Take(settings_.Target.Prefix, port, running.Finished + 1,
                                             settings_.Retain));
    }
  }
  settled_ = true;
  // The publisher keeps its first tally and returns it again, which is why a second Settle neither
  // waits nor changes the figures.
  MqttTally tally = publisher_.Finish(std::chrono::milliseconds(settings_.WaitMilliseconds));
  return MqttSummary{MqttBrokerText(settings_.Target), static_cast<long long>(tally.Published),
                     static_cast<long long>(tally.Dropped), static_cast<long long>(tally.Unsent)};
}

void MqttOutput::Finish() {
  if (settled_) return;
  WriteDiagnosticLine(diagnostics_, "pollhost: mqtt: " + MqttTallyText(Settle()),
                      LinePriority::Information);
}
