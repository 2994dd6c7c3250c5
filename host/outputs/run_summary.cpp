#include "host/outputs/run_summary.h"

PortSummary RunSummary::Total() const {
  PortSummary total;
  for (const PortSummary& port : Ports) {
    total.Cycles += port.Cycles;
    total.Values += port.Values;
    total.Failures += port.Failures;
    total.Unserved += port.Unserved;
    total.TimeOuts += port.TimeOuts;
    total.DiscardedFrames += port.DiscardedFrames;
    total.LineLosses += port.LineLosses;
    total.OfflineSeconds += port.OfflineSeconds;
  }
  return total;
}

std::string MqttTallyText(const MqttSummary& mqtt) {
  return std::to_string(mqtt.Published) + " messages published to " + mqtt.Broker + ", " +
         std::to_string(mqtt.Dropped) + " dropped from a full queue, " +
         std::to_string(mqtt.Unsent) + " not sent";
}
