#include "host/outputs/output_table.h"

#include <stdexcept>

#include "host/outputs/archive_output.h"
#include "host/outputs/json_output.h"
#include "host/outputs/mqtt_output.h"
#include "host/outputs/readable_output.h"

namespace {

std::unique_ptr<EventOutput> MakeReadableOutput(const OutputSettings& settings) {
  return std::make_unique<ReadableEventOutput>(*settings.Terminal, settings.ChannelNames);
}

std::unique_ptr<EventOutput> MakeJsonOutput(const OutputSettings& settings) {
  return std::make_unique<JsonEventOutput>(*settings.Terminal);
}

std::unique_ptr<EventOutput> MakeArchiveOutput(const OutputSettings& settings) {
  return ArchiveOutput::Create(settings.ArchivePath);
}

std::unique_ptr<EventOutput> MakeMqttOutput(const OutputSettings& settings) {
  return MqttOutput::Start(settings.Mqtt, settings.ChannelNames, *settings.Diagnostics);
}

constexpr OutputKind OutputKinds[] = {
    {"readable", MakeReadableOutput},
    {"json", MakeJsonOutput},
    {"archive", MakeArchiveOutput},
    {"mqtt", MakeMqttOutput},
};

}  // namespace

std::unique_ptr<EventOutput> MakeOutput(const std::string& name, const OutputSettings& settings) {
  for (const OutputKind& kind : OutputKinds) {
    if (name == kind.Name) return kind.Make(settings);
  }
  throw std::logic_error("no output named " + name);
}
