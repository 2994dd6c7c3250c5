#include "host/outputs/output_table.h"

#include <stdexcept>

#include "host/outputs/archive_output.h"
#include "host/outputs/csv_output.h"
#include "host/outputs/json_output.h"
#include "host/outputs/readable_output.h"

namespace {

std::unique_ptr<EventOutput> MakeReadableOutput(const OutputSettings& settings) {
  return std::make_unique<ReadableEventOutput>(*settings.Terminal, settings.Zone);
}

std::unique_ptr<EventOutput> MakeJsonOutput(const OutputSettings& settings) {
  return std::make_unique<JsonEventOutput>(*settings.Terminal);
}

std::unique_ptr<EventOutput> MakeArchiveOutput(const OutputSettings& settings) {
  return ArchiveOutput::Create(settings.ArchivePath, settings.Force);
}

std::unique_ptr<EventOutput> MakeCsvOutput(const OutputSettings& settings) {
  if (settings.CsvPath == "-") return std::make_unique<CsvEventOutput>(*settings.Terminal);
  return CsvEventOutput::Create(settings.CsvPath, settings.Force);
}

constexpr OutputKind OutputKinds[] = {
    {"readable", MakeReadableOutput},
    {"json", MakeJsonOutput},
    {"csv", MakeCsvOutput},
    {"archive", MakeArchiveOutput},
};

}  // namespace

std::unique_ptr<EventOutput> MakeOutput(const std::string& name, const OutputSettings& settings) {
  for (const OutputKind& kind : OutputKinds) {
    if (name == kind.Name) return kind.Make(settings);
  }
  throw std::logic_error("no output named " + name);
}
