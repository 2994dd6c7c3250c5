/*
 * Turns delivered values and failures into MQTT messages and hands them to the publisher, which
 * does the sending. Start checks the settings before anything is constructed, so a bad CA file is
 * reported without a publisher having been made. Data and Failure then queue messages, and Finish
 * comes last, because it ends the publishing and reports the tally.
 */
#include "host/outputs/mqtt_output.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/base/host_failure.h"
#include "host/base/text_encoding.h"
#include "host/outputs/mqtt_messages.h"
#include "host/outputs/terminal_writer.h"

std::unique_ptr<MqttOutput> MqttOutput::Start(
    const MqttSettings& settings, std::map<std::pair<int, int>, std::string> channelNames,
    std::ostream& diagnostics) {
  std::optional<std::string> password = MqttPasswordFromEnvironment(settings.Target);
  if (!settings.CaFile.empty() && !std::ifstream(settings.CaFile)) {
    throw HostFailure::BadUse("--mqtt-cafile " + settings.CaFile +
                              ": cannot read it: " + std::strerror(errno));
  }
  // Checked before the password is moved into the constructor below; the run goes on after the
  // warning.
  if (password && MqttPasswordTravelsInTheClear(settings.Target)) {
    WriteDiagnosticLine(diagnostics, "pollhost: mqtt: warning: the password goes to " +
                                         MqttBrokerText(settings.Target) +
                                         " unencrypted; mqtts:// would protect it");
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<MqttOutput>(
      new MqttOutput(settings, std::move(password), std::move(channelNames), diagnostics));
}

// The publisher's callback refers to the diagnostics stream itself, so that stream must outlive
// this object.
MqttOutput::MqttOutput(const MqttSettings& settings, std::optional<std::string> password,
                       std::map<std::pair<int, int>, std::string> channelNames,
                       std::ostream& diagnostics)
    : settings_(settings),
      channelNames_(std::move(channelNames)),
      diagnostics_(diagnostics),
      publisher_(settings, std::move(password), [&diagnostics](const std::string& line) {
        WriteDiagnosticLine(diagnostics, line);
      }) {}

void MqttOutput::Data(int port, const DeliveredData& data) {
  // A channel missing from the table is still published, with an empty name.
  auto name = channelNames_.find({port, data.ChannelKey});
  const std::string& channelName = name == channelNames_.end() ? std::string() : name->second;
  // One message per value, all on the key's topic: three values of key 42 on port 7 give three
  // messages to PREFIX/7/42, told apart by their channel. No values, no message.
  for (const DeliveredValue& value : data.Values) {
    publisher_.Publish(MqttMessage{MqttValueTopic(settings_.Target.Prefix, port, data.ChannelKey),
                                   MqttValuePayload(data.Time, channelName, value),
                                   settings_.Retain});
  }
}

// Retain is false here whatever the settings say, so the broker does not keep an old failure for
// later subscribers.
void MqttOutput::Failure(int port, double time, const std::string& gbkText) {
  // A failure names no request yet, so it goes to the port's error topic.
  publisher_.Publish(MqttMessage{MqttFailureTopic(settings_.Target.Prefix, port, std::nullopt),
                                 MqttFailurePayload(time, GbkToUtf8(gbkText)), false});
}

void MqttOutput::Finish() {
  MqttTally tally = publisher_.Finish(std::chrono::milliseconds(settings_.WaitMilliseconds));
  WriteDiagnosticLine(diagnostics_,
                      "pollhost: mqtt: " + std::to_string(tally.Published) +
                          " messages published to " + MqttBrokerText(settings_.Target) + ", " +
                          std::to_string(tally.Dropped) + " dropped from a full queue, " +
                          std::to_string(tally.Unsent) + " not sent");
}
