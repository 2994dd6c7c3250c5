/*
 * Adds up the ports' counts and words the end-of-run tallies for MQTT, the database and the
 * polling waits. The text functions depend only on the struct they are given, and the database and
 * wait texts share Seconds for their durations.
 */
#include "host/outputs/run_summary.h"

#include <cstdio>

// Fields are added one by one, so a new counter in PortSummary stays 0 in the total until it is
// added here. OfflineSeconds is a sum over ports, not elapsed time: two ports away for the same 10
// s give 20.
PortSummary RunSummary::Total() const {
  PortSummary total;
  for (const PortSummary& port : Ports) {
    total.Cycles += port.Cycles;
    total.Values += port.Values;
    total.Failures += port.Failures;
    total.Unserved += port.Unserved;
    total.Interrupted += port.Interrupted;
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

namespace {

// Rounds to milliseconds, so 0.0004 reads "0.000 s". snprintf cuts a number too long for the
// buffer instead of writing past it.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

std::string DatabaseTallyText(const DatabaseSummary& database) {
  std::string text = std::to_string(database.Values) + " values and " +
                     std::to_string(database.Failures) + " failures in " +
                     std::to_string(database.Cycles) + " cycles kept in " + database.Name + " (" +
                     std::to_string(database.Commits) + " commits, the longest " +
                     Seconds(database.LongestCommitSeconds) + "), " +
                     std::to_string(database.DroppedCycles) + " cycles dropped from a full queue";
  // The number of dropped cycles is stated even when it is 0; only the breakdown depends on there
  // being some.
  if (database.DroppedCycles > 0) {
    text += " (" + std::to_string(database.DroppedValues) + " values, " +
            std::to_string(database.DroppedFailures) + " failures)";
  }
  if (database.Outages > 0) {
    text += "; the database was away " + std::to_string(database.Outages) +
            (database.Outages == 1 ? " time" : " times");
  }
  // The queued values and failures are shown only along with queued cycles.
  if (database.QueuedCycles > 0) {
    text += "; " + std::to_string(database.QueuedCycles) + " cycles (" +
            std::to_string(database.QueuedValues) + " values, " +
            std::to_string(database.QueuedFailures) + " failures) still queued for it";
  }
  return text;
}

std::string OutputWaitsText(const OutputWaits& waits) {
  // Without a wait there is no longest one to show, so LongestSeconds is ignored.
  if (waits.Times == 0) return "polling never waited for them";
  return "polling waited for them " + std::to_string(waits.Times) +
         (waits.Times == 1 ? " time" : " times") + ", the longest " + Seconds(waits.LongestSeconds);
}
