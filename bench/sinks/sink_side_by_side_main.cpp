// sink-side-by-side: what each of pollhost's outputs takes, and what it costs the polling.
//
// Ingest: the events of 16 ports of 60 values a cycle handed to one output through the
// fan-out as fast as it takes them (see sink_ingest.h): the values per second that
// output keeps up with, on the disk and on /dev/shm where it writes files, and over
// loopback into PostgreSQL.
//
// Polling: pollhost over 16 embedded-simulator ports, 60 channels each (see
// polling_runs.h), with each output in turn, against the same run with none but the
// readable lines (which every run writes, to a file in /dev/shm). The figure is the
// summary's polling time, which leaves out what an output does after the last cycle (the
// broker's wait); each output's files are made new for every run. PostgreSQL is a server
// of the benchmark's own on loopback (bench_postgres.h), whose database keeps every run. Rounds
// turn through every case, so that a drift of the machine's load falls on all alike; the table
// shows the median round and the range. The machine's load average is printed before and after,
// since a shared machine moves the figures.
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/sinks/bench_broker.h"
#include "bench/sinks/bench_postgres.h"
#include "bench/sinks/polling_runs.h"
#include "bench/sinks/sink_ingest.h"
#include "host/outputs/mqtt/mqtt_target.h"

namespace {

constexpr long TmpfsMagic = 0x01021994;

struct Options {
  int Rounds = 3;
  int Cycles = 500;
  std::string Pollhost;
  std::string Disk;  // a directory on a disk
  std::string Shm = "/dev/shm";
  std::string Only;
  bool PollingOnly = false;
};

std::string BesideThisProgram(const std::string& name) {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0) return name;
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + name;
}

std::string LoadAverage() {
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

std::string FileSystemOf(const std::string& directory) {
  struct statfs about {};
  if (statfs(directory.c_str(), &about) != 0) return "?";
  return static_cast<long>(about.f_type) == TmpfsMagic ? "tmpfs" : "a disk";
}

std::string Figure(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Removes what an output left at `path` (a database's journal files too).
void RemoveOutput(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::filesystem::remove(path + suffix);
}

struct PollingCase {
  std::string Name;
  std::vector<std::string> Arguments;
  std::string File;  // the file it writes, made new for each run; empty: none
};

struct IngestCase {
  std::string Name;
  std::string Kind;  // its name in the output table
  std::string Where;
  OutputSettings Settings;
  std::string File;
};

void PrintIngest(const Options& options, const std::vector<IngestCase>& cases) {
  std::cout << "\nIngest: values per second an output takes through the fan-out, " << BenchPorts
            << " ports x " << ValuesPerPortCycle << " values x " << options.Cycles
            << " cycles, median of " << options.Rounds << "\n\n"
            << "| output | where | values/s | range | note |\n|---|---|---|---|---|\n"
            << std::flush;
  for (const IngestCase& ingest : cases) {
    if (ingest.Name.find(options.Only) == std::string::npos) continue;
    std::vector<double> rates;
    std::string note;
    for (int round = 0; round < options.Rounds; ++round) {
      if (!ingest.File.empty()) RemoveOutput(ingest.File);
      std::unique_ptr<std::ofstream> terminal;
      OutputSettings settings = ingest.Settings;
      if (!ingest.File.empty() && ingest.Kind == "json") {
        terminal = std::make_unique<std::ofstream>(ingest.File);
        settings.Terminal = terminal.get();
      }
      IngestResult result = FeedOutput(ingest.Kind, settings, options.Cycles);
      rates.push_back(static_cast<double>(result.Values) / result.Seconds);
      note = result.Note;
    }
    if (!ingest.File.empty()) RemoveOutput(ingest.File);
    std::cout << "| " << ingest.Name << " | " << ingest.Where << " | "
              << Figure("%.0f", Median(rates)) << " | "
              << Figure("%.0f", *std::min_element(rates.begin(), rates.end())) << "-"
              << Figure("%.0f", *std::max_element(rates.begin(), rates.end())) << " | " << note
              << " |\n"
              << std::flush;
  }
}

void PrintPolling(const Options& options, const std::vector<PollingCase>& cases) {
  const std::string table = options.Shm + "/sink-bench-table.csv";
  std::ofstream(table) << BenchChannelTable();
  const std::string shown = options.Shm + "/sink-bench-output.txt";
  const long long expected =
      static_cast<long long>(BenchPorts) * ValuesPerPortCycle * options.Cycles;
  std::vector<std::vector<double>> seconds(cases.size());
  std::vector<std::vector<std::string>> notes(cases.size());
  std::vector<std::vector<std::string>> failures(cases.size());
  for (int round = 0; round < options.Rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const PollingCase& polling = cases[i];
      if (i != 0 && polling.Name.find(options.Only) == std::string::npos) continue;
      if (!polling.File.empty()) RemoveOutput(polling.File);
      // A run that fails is shown with its reason (an output that held the polling up so
      // long that a port found the driver busy past its limit), not timed.
      try {
        PollingRun run =
            RunPolling(options.Pollhost, table, options.Cycles, polling.Arguments, shown);
        if (run.Values != expected) {
          throw std::runtime_error(std::to_string(run.Values) + " values, not " +
                                   std::to_string(expected));
        }
        seconds[i].push_back(run.PollingSeconds);
        if (notes[i].empty()) notes[i] = run.SinkLines;
      } catch (const std::runtime_error& failure) {
        if (i == 0) throw;
        failures[i].push_back(failure.what());
      }
    }
  }
  for (const PollingCase& polling : cases)
    if (!polling.File.empty()) RemoveOutput(polling.File);
  std::filesystem::remove(table);
  std::filesystem::remove(shown);

  std::cout << "\nPolling: pollhost over " << BenchPorts << " embedded-simulator ports, "
            << ValuesPerPortCycle << " channels each, " << options.Cycles << " cycles (" << expected
            << " values), the summary's polling time, median of " << options.Rounds << " rounds\n\n"
            << "| output | polling time | / no output | range | what the summary says of the "
               "sink |\n|---|---|---|---|---|\n";
  const double none = Median(seconds[0]);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (seconds[i].empty() && failures[i].empty()) continue;  // left out by --only
    std::string note;
    for (const std::string& line : notes[i]) note += (note.empty() ? "" : "; ") + line;
    if (!failures[i].empty()) {
      note += (note.empty() ? "" : "; ") + std::to_string(failures[i].size()) + " of " +
              std::to_string(options.Rounds) + " runs failed (" + failures[i].front() + ")";
    }
    std::cout << "| " << cases[i].Name << " | ";
    if (seconds[i].empty()) {
      std::cout << "- | - | - | " << note << " |\n";
      continue;
    }
    const auto [low, high] = std::minmax_element(seconds[i].begin(), seconds[i].end());
    std::cout << Figure("%.3f s", Median(seconds[i])) << " | "
              << Figure("%.3f", Median(seconds[i]) / none) << " | " << Figure("%.3f", *low) << "-"
              << Figure("%.3f s", *high) << " | " << note << " |\n";
  }
  std::cout << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.Pollhost = BesideThisProgram("pollhost");
  options.Disk = BesideThisProgram("../sink-bench-scratch");
  CLI::App app{
      "what each of pollhost's outputs takes (values per second through the fan-out), and "
      "pollhost's polling time with each output against none"};
  app.add_option("--rounds", options.Rounds, "runs per case")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--cycles", options.Cycles, "cycles per run")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--pollhost", options.Pollhost, "the pollhost to run (default: beside this one)");
  app.add_option("--disk", options.Disk, "a directory on a disk (default: beside the build)");
  app.add_option("--shm", options.Shm, "a directory in memory")->capture_default_str();
  app.add_option("--only", options.Only, "only the cases whose name contains this text");
  app.add_flag("--polling-only", options.PollingOnly,
               "only the polling table (for another pollhost, whose outputs are not this "
               "program's)");
  CLI11_PARSE(app, argc, argv);

  try {
    std::filesystem::create_directories(options.Disk);
    options.Disk = std::filesystem::canonical(options.Disk).string();
    BenchBroker broker(options.Shm);
    BenchPostgres postgres;
    MqttSettings mqtt;
    mqtt.Target = ParseMqttUrl(broker.Url());
    mqtt.QueueLimit = 1 << 21;  // the whole load: a queue that drops would hide the rate
    mqtt.WaitMilliseconds = 600000;
    const bool batchMqtt = PollhostHasOption(options.Pollhost, "--mqtt-batch");

    std::cout << "load average before: " << LoadAverage() << " (" << sysconf(_SC_NPROCESSORS_ONLN)
              << " processors); disk: " << options.Disk << " (" << FileSystemOf(options.Disk)
              << "), memory: " << options.Shm << " (" << FileSystemOf(options.Shm)
              << "); broker: mosquitto on 127.0.0.1:" << broker.Port()
              << ", no subscriber; PostgreSQL 15 on " << postgres.Url() << "\n";

    std::vector<IngestCase> ingest;
    for (const auto& [where, directory] :
         {std::pair{"disk", options.Disk}, std::pair{"/dev/shm", options.Shm}}) {
      OutputSettings settings;
      settings.DatabasePath = directory + "/sink-bench.db";
      ingest.push_back({"--db", "database", where, settings, settings.DatabasePath});
      settings.CsvPath = directory + "/sink-bench.csv";
      ingest.push_back({"--csv", "csv", where, settings, settings.CsvPath});
      ingest.push_back({"--json", "json", where, settings, directory + "/sink-bench.json"});
    }
    OutputSettings postgresSettings;
    postgresSettings.DatabasePath = postgres.Url();
    ingest.push_back({"--db postgresql://", "database", "loopback", postgresSettings, ""});
    OutputSettings mqttSettings;
    mqttSettings.Mqtt = mqtt;
    ingest.push_back({"--mqtt, a message per value", "mqtt", "loopback", mqttSettings, ""});
    if (!options.PollingOnly) PrintIngest(options, ingest);

    const std::string url = broker.Url();
    std::vector<PollingCase> polling = {{"no output", {}, ""}, {"--json", {"--json"}, ""}};
    for (const auto& [where, directory] :
         {std::pair{"disk", options.Disk}, std::pair{"/dev/shm", options.Shm}}) {
      const std::string on = std::string(" on ") + where;
      for (const auto& [option, file] :
           {std::pair{"--db", "sink-bench.db"}, std::pair{"--csv", "sink-bench.csv"},
            std::pair{"--archive", "sink-bench.archive"},
            std::pair{"--trace-file", "sink-bench.trace"}}) {
        const std::string path = directory + "/" + file;
        std::vector<std::string> arguments = {option, path};
        if (arguments[0] == "--trace-file") arguments.insert(arguments.begin(), "--trace");
        polling.push_back({option + on, arguments, path});
      }
    }
    polling.push_back({"--db postgresql://", {"--db", postgres.Url()}, ""});
    if (batchMqtt) polling.push_back({"--mqtt --mqtt-batch", {"--mqtt", url, "--mqtt-batch"}, ""});
    polling.push_back({"--mqtt, a message per value", {"--mqtt", url}, ""});
    PrintPolling(options, polling);
    std::cout << "\nload average after: " << LoadAverage() << "\n";
  } catch (const std::exception& failure) {
    std::cerr << "sink-side-by-side: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
