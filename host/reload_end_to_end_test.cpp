// pollhost reloading on SIGHUP while it polls: a changed channel table taken between
// cycles, a config or table that is wrong refused while polling goes on, and output files
// reopened after they were moved away (log rotation).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/testing/end_to_end_support.h"
#include "host/testing/json_lines.h"
#include "host/testing/subprocess.h"

namespace {

using testing::HasSubstr;

const char Header[] = "port,key,device,code,channel,write,value,name\n";

// Replaces a file whole, as an editor saving it does: a reload never reads half of it.
void ReplaceFile(const std::string& path, const std::string& content) {
  const std::string next = path + ".next";
  std::ofstream(next, std::ios::binary) << content;
  ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0) << path;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A polling pollhost whose JSON lines are read as they come, on a thread of their own, so
// that its output never waits for the test while the test reads its standard error.
class PollingHost {
 public:
  explicit PollingHost(std::vector<std::string> arguments)
      : program_(Arguments(std::move(arguments)), Settings()) {
    reader_ = std::thread([this] {
      std::string line;
      while (program_.ReadLine(&line)) {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_ += line + "\n";
        const std::size_t at = line.find("\"event\":\"cycle\"");
        if (at != std::string::npos) {
          const Json cycle = Json::parse(line);
          if (cycle.at("result").get<int>() == 1)
            cycles_[cycle.at("port").get<int>()] = cycle.at("cycle").get<int>();
        }
        changed_.notify_all();
      }
      std::lock_guard<std::mutex> hold(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~PollingHost() {
    if (reader_.joinable()) {
      program_.Stop();
      reader_.join();
    }
  }

  // Waits until every one of `ports` has run cycle `cycle`; false when the output ends.
  bool WaitForCycle(const std::vector<int>& ports, int cycle) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] {
      if (ended_) return true;
      for (int port : ports) {
        if (cycles_[port] < cycle) return false;
      }
      return true;
    });
    for (int port : ports) {
      if (cycles_[port] < cycle) return false;
    }
    return true;
  }
  int CyclesOf(int port) {
    std::lock_guard<std::mutex> hold(mutex_);
    return cycles_[port];
  }
  // The next lines of standard error that hold each of `texts`, in whatever order they
  // come (the ports and the reload write theirs from their own threads); by text.
  bool ReadErrorLinesWith(const std::vector<std::string>& texts,
                          std::map<std::string, std::string>* lines) {
    lines->clear();
    std::string line;
    while (lines->size() < texts.size() && program_.ReadErrorLine(&line)) {
      seenErrors_ += line + "\n";
      for (const std::string& text : texts) {
        if (lines->count(text) == 0 && line.find(text) != std::string::npos) {
          (*lines)[text] = line;
          break;
        }
      }
    }
    return lines->size() == texts.size();
  }
  // The next line of standard error that holds `text` (those before it are passed over).
  bool ReadErrorLineWith(const std::string& text, std::string* line) {
    std::map<std::string, std::string> lines;
    if (!ReadErrorLinesWith({text}, &lines)) return false;
    *line = lines[text];
    return true;
  }
  void Reload() { program_.Signal(SIGHUP); }
  // Stops it (SIGTERM) and returns every JSON event of the run; the exit status in
  // `status`.
  std::vector<Json> Stop(int* status) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      endedBeforeStop_ = cycles_;
    }
    program_.Signal(SIGTERM);
    reader_.join();
    std::string rest;
    *status = program_.Wait(&rest);
    std::lock_guard<std::mutex> hold(mutex_);
    return ParseJsonLines(lines_ + rest);
  }
  const std::string& SeenErrors() const { return seenErrors_; }
  // The last cycle of `port` that had ended before Stop sent its signal: the cycles after
  // it may have been cut short by the stop.
  int EndedBeforeStop(int port) { return endedBeforeStop_[port]; }

 private:
  static std::vector<std::string> Arguments(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), PollhostPath);
    for (const char* option : {"--json", "--cycles", "0"}) arguments.push_back(option);
    return arguments;
  }
  static RunningSettings Settings() {
    RunningSettings settings;
    settings.CaptureErrors = true;
    return settings;
  }

  RunningProgram program_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string lines_;
  std::map<int, int> cycles_;  // by port: the last cycle that ran
  std::map<int, int> endedBeforeStop_;
  bool ended_ = false;
  std::thread reader_;
  std::string seenErrors_;
};

// A table as the test knows it: by port, each key's name and channel number.
struct KnownRow {
  std::string Name;
  int Channel = 0;
};
using KnownTable = std::map<int, std::map<int, KnownRow>>;

// Every request of `table` for the cycle's port got exactly one report, and each report
// is its request's: a value of the request's own channel under its name, or a failure
// text that names it.
void ExpectCycleServedBy(const CycleEvents& cycle, const std::map<int, KnownRow>& table) {
  std::multiset<int> reported;
  for (const Json& data : cycle.Data) {
    const int key = data.at("key").get<int>();
    reported.insert(key);
    auto row = table.find(key);
    if (row == table.end()) {
      ADD_FAILURE() << "a value for key " << key << ", which the table has not";
      continue;
    }
    EXPECT_EQ(data.at("name"), row->second.Name) << "key " << key;
    ASSERT_EQ(data.at("values").size(), 1u);
    EXPECT_EQ(data.at("values")[0].at("channel").get<int>(), row->second.Channel) << "key " << key;
  }
  for (const Json& error : cycle.Errors) {
    const int key = error.at("key").get<int>();
    reported.insert(key);
    auto row = table.find(key);
    if (row == table.end()) {
      ADD_FAILURE() << "a failure for key " << key << ", which the table has not";
      continue;
    }
    EXPECT_EQ(error.at("name"), row->second.Name);
    EXPECT_EQ(error.at("channel").get<int>(), row->second.Channel);
    EXPECT_THAT(error.at("text").get<std::string>(), HasSubstr(row->second.Name));
  }
  EXPECT_TRUE(cycle.Unserved.empty());
  std::multiset<int> expected;
  for (const auto& [key, row] : table) expected.insert(key);
  EXPECT_EQ(reported, expected);
}

// "port 2 polls by reload 1 from cycle 14 (2 channels)": 14.
int CycleOfSwitch(const std::string& line) {
  const std::size_t at = line.find("from cycle ");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 11);
}

TEST(ReloadEndToEndTest, AChangedTableAddsAndDropsChannelsWithoutLosingACycle) {
  // Port 1 keeps key 1, drops key 2 and gains key 3; port 2's key 1 becomes another
  // channel under another name, and key 2 (a failure: device 1 has no address 50) goes.
  const std::string before = std::string(Header) +
                             "1,1,1,500,2006,0,,kept\n"
                             "1,2,1,500,2007,0,,dropped\n"
                             "2,1,1,500,2006,0,,renamed before\n"
                             "2,2,1,500,1050,0,,failing\n";
  const std::string after = std::string(Header) +
                            "1,1,1,500,2006,0,,kept\n"
                            "1,3,2,500,2006,0,,added\n"
                            "2,1,1,500,2007,0,,renamed after\n";
  const KnownTable old = {{1, {{1, {"kept", 2006}}, {2, {"dropped", 2007}}}},
                          {2, {{1, {"renamed before", 2006}}, {2, {"failing", 1050}}}}};
  const KnownTable reloaded = {{1, {{1, {"kept", 2006}}, {3, {"added", 2006}}}},
                               {2, {{1, {"renamed after", 2007}}}}};
  const std::string table = WriteScratchFile("reloaded.csv", before);
  PollingHost host({"--port", "1=sim", "--port", "2=sim", "--channels", table, "--interval", "10"});
  ASSERT_TRUE(host.WaitForCycle({1, 2}, 3));

  ReplaceFile(table, after);
  host.Reload();
  std::map<std::string, std::string> lines;
  ASSERT_TRUE(host.ReadErrorLinesWith(
      {"reloaded", "port 1 polls by reload 1", "port 2 polls by reload 1"}, &lines))
      << host.SeenErrors();
  EXPECT_THAT(lines["reloaded"], HasSubstr("channels 4 -> 3 (1 added, 2 dropped, 1 changed)"));
  std::map<int, int> switchedAt = {{1, CycleOfSwitch(lines["port 1 polls by reload 1"])},
                                   {2, CycleOfSwitch(lines["port 2 polls by reload 1"])}};
  ASSERT_TRUE(host.WaitForCycle({1}, switchedAt[1] + 3));
  ASSERT_TRUE(host.WaitForCycle({2}, switchedAt[2] + 3));

  int status = -1;
  const std::vector<Json> events = host.Stop(&status);
  EXPECT_EQ(status, 0);
  const std::map<int, std::vector<CycleEvents>> cycles = SplitIntoCycles(events);
  for (int port : {1, 2}) {
    SCOPED_TRACE("port " + std::to_string(port));
    const std::vector<CycleEvents>& ran = cycles.at(port);
    int number = 0;
    int lost = 0;
    for (const CycleEvents& cycle : ran) {
      if (cycle.Cycle == 0) continue;  // what came after the last cycle: nothing here
      lost += cycle.Cycle - (number + 1);
      number = cycle.Cycle;
      SCOPED_TRACE("cycle " + std::to_string(cycle.Cycle));
      if (cycle.Cycle > host.EndedBeforeStop(port)) continue;
      ExpectCycleServedBy(cycle, (cycle.Cycle < switchedAt[port] ? old : reloaded).at(port));
    }
    EXPECT_EQ(lost, 0);
    EXPECT_GT(switchedAt[port], 3);
    // The figures of the run, for the record.
    std::printf(
        "port %d: %d cycles, channels %zu before and %zu after the reload (from cycle "
        "%d), cycles lost %d\n",
        port, number, old.at(port).size(), reloaded.at(port).size(), switchedAt[port], lost);
  }
}

struct RefusedReload {
  const char* Name;
  const char* Config;  // the config after the change; CHANNELS stands for the table's path
  const char* Table;   // the table's rows after the change
  const char* Reason;  // what the refusal says
};

TEST(ReloadEndToEndTest, AConfigOrTableThatIsWrongIsRefusedAndPollingGoesOn) {
  const char goodConfig[] =
      "interval = 10\n[ports.1]\ntarget = \"sim\"\n[channels]\nfile = \"CHANNELS\"\n";
  const char goodTable[] = "1,1,1,500,2006,0,,T1\n";
  const RefusedReload cases[] = {
      {"not TOML", "interval = \n", goodTable, "config.toml:1: "},
      {"an unknown key",
       "interval = 10\nintervals = 5\n[ports.1]\ntarget = \"sim\"\n[channels]\nfile = "
       "\"CHANNELS\"\n",
       goodTable, "config.toml:2: intervals: "},
      {"a value its option refuses",
       "interval = -4\n[ports.1]\ntarget = \"sim\"\n[channels]\nfile = \"CHANNELS\"\n", goodTable,
       "config.toml:1: interval: "},
      {"a table row that is wrong", goodConfig, "1,2,1,500,2006,0,,T2\n1,x,1,500,2006,0,,T3\n",
       "table.csv:3: "},
      {"a row on a port that is not opened", goodConfig, "3,1,1,500,2006,0,,T3\n",
       "table.csv:2: port 3 is not opened"},
      {"a port added",
       "interval = 10\n[ports.1]\ntarget = \"sim\"\n[ports.2]\ntarget = \"sim\"\n[channels]\n"
       "file = \"CHANNELS\"\n",
       goodTable, "ports.2 (a port added) cannot change without a restart"},
      {"the module",
       "module = \"/nowhere/libasciidrv.so\"\ninterval = 10\n[ports.1]\ntarget = "
       "\"sim\"\n[channels]\nfile = \"CHANNELS\"\n",
       goodTable, "module cannot change without a restart"},
      {"a polling option",
       "timeout = 300\ninterval = 10\n[ports.1]\ntarget = \"sim\"\n[channels]\nfile = "
       "\"CHANNELS\"\n",
       goodTable, "timeout cannot change without a restart"},
  };
  const std::string table = WriteScratchFile("table.csv", std::string(Header) + goodTable);
  auto configText = [&](std::string config) {
    const std::size_t at = config.find("CHANNELS");
    if (at != std::string::npos) config.replace(at, 8, table);
    return config;
  };
  const std::string config = WriteScratchFile("config.toml", configText(goodConfig));
  PollingHost host({"--config", config});
  ASSERT_TRUE(host.WaitForCycle({1}, 2));
  for (const RefusedReload& c : cases) {
    SCOPED_TRACE(c.Name);
    ReplaceFile(config, configText(c.Config));
    ReplaceFile(table, std::string(Header) + c.Table);
    host.Reload();
    std::string line;
    ASSERT_TRUE(host.ReadErrorLineWith("reload refused", &line)) << host.SeenErrors();
    EXPECT_THAT(line, HasSubstr(c.Reason));
    EXPECT_THAT(line, HasSubstr("polling goes on as before"));
    // Polling goes on, by the old table.
    ASSERT_TRUE(host.WaitForCycle({1}, host.CyclesOf(1) + 2));
  }
  // Good again: the reload goes through, and nothing has changed; then the interval does.
  ReplaceFile(config, configText(goodConfig));
  ReplaceFile(table, std::string(Header) + goodTable);
  host.Reload();
  std::string line;
  ASSERT_TRUE(host.ReadErrorLineWith("reloaded", &line)) << host.SeenErrors();
  EXPECT_THAT(line, HasSubstr("nothing changed (1 channel)"));
  std::string slower = goodConfig;
  slower.replace(slower.find("10"), 2, "20");
  ReplaceFile(config, configText(slower));
  host.Reload();
  std::map<std::string, std::string> lines;
  ASSERT_TRUE(host.ReadErrorLinesWith({"reloaded", "port 1 polls by reload 1"}, &lines))
      << host.SeenErrors();
  EXPECT_THAT(lines["reloaded"], HasSubstr("channels 1 -> 1 (0 added, 0 dropped, 0 changed), "
                                           "interval 10 -> 20 ms"));

  int status = -1;
  const std::vector<Json> events = host.Stop(&status);
  EXPECT_EQ(status, 0);
  const std::map<int, std::vector<CycleEvents>> cycles = SplitIntoCycles(events);
  int number = 0;
  for (const CycleEvents& cycle : cycles.at(1)) {
    if (cycle.Cycle == 0) continue;
    EXPECT_EQ(cycle.Cycle, number + 1);
    number = cycle.Cycle;
    if (cycle.Cycle <= host.EndedBeforeStop(1)) ExpectCycleServedBy(cycle, {{1, {"T1", 2006}}});
  }
}

// A table read from a pipe was read to its end at the start: a reload keeps it rather
// than reading an empty one.
TEST(ReloadEndToEndTest, ATableFromAPipeIsNotReadAgain) {
  const std::string fifo = WriteScratchFile("table.fifo", "");
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for writing waits for its reader: pollhost, once it starts.
  std::thread writer(
      [&fifo] { std::ofstream(fifo, std::ios::binary) << Header << "1,1,1,500,2006,0,,T1\n"; });
  PollingHost host({"--channels", fifo, "--interval", "10"});
  ASSERT_TRUE(host.WaitForCycle({1}, 2));
  writer.join();
  host.Reload();
  std::string line;
  ASSERT_TRUE(host.ReadErrorLineWith("reload refused", &line)) << host.SeenErrors();
  EXPECT_THAT(line, HasSubstr("not a regular file, so not read again"));
  ASSERT_TRUE(host.WaitForCycle({1}, host.CyclesOf(1) + 2));
  int status = -1;
  const std::map<int, std::vector<CycleEvents>> cycles = SplitIntoCycles(host.Stop(&status));
  EXPECT_EQ(status, 0);
  for (const CycleEvents& cycle : cycles.at(1)) {
    if (cycle.Cycle != 0 && cycle.Cycle <= host.EndedBeforeStop(1))
      ExpectCycleServedBy(cycle, {{1, {"T1", 2006}}});
  }
}

struct Rotation {
  const char* Name;
  bool CreateEmpty;  // logrotate's `create`: an empty file made at the path after the move
};

// The rows of a CSV file, its header left out (and checked).
std::vector<std::string> CsvRows(const std::string& path) {
  std::vector<std::string> rows;
  std::istringstream text(ReadWholeFile(path));
  std::string row;
  bool header = true;
  while (std::getline(text, row)) {
    if (header) {
      EXPECT_EQ(row,
                "time_utc,time,port,key,name,device,code,channel,value,raw,unit,failure,meaning\r")
          << path;
      header = false;
      continue;
    }
    rows.push_back(row);
  }
  EXPECT_FALSE(header) << path << " has no header";
  return rows;
}

TEST(ReloadEndToEndTest, OutputFilesMovedAwayAreMadeAnewAndNoRowIsLost) {
  const Rotation cases[] = {{"moved away", false}, {"moved away, an empty file made", true}};
  const std::string rows = std::string(Header) + "1,1,1,500,2006,0,,T1\n1,2,1,500,1050,0,,F1\n";
  for (const Rotation& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string table = WriteScratchFile("rotated.csv", rows);
    const std::string csv =
        WriteScratchFile(std::string("run-") + (c.CreateEmpty ? "c" : "m") + ".csv", "");
    const std::string trace = csv + ".trace";
    std::remove(csv.c_str());
    std::remove(trace.c_str());
    PollingHost host(
        {"--channels", table, "--interval", "10", "--csv", csv, "--trace", "--trace-file", trace});
    ASSERT_TRUE(host.WaitForCycle({1}, 3));
    const std::string rotatedCsv = csv + ".1";
    const std::string rotatedTrace = trace + ".1";
    ASSERT_EQ(std::rename(csv.c_str(), rotatedCsv.c_str()), 0);
    ASSERT_EQ(std::rename(trace.c_str(), rotatedTrace.c_str()), 0);
    if (c.CreateEmpty) {
      std::ofstream{csv};
      std::ofstream{trace};
    }
    // A row more with the rotation: the port's first cycle by it tells when its exchanges
    // (and so its trace lines) come after the files were reopened.
    ReplaceFile(table, rows + "1,3,1,500,2007,0,,T3\n");
    host.Reload();
    std::map<std::string, std::string> lines;
    ASSERT_TRUE(host.ReadErrorLinesWith({"CSV file", "trace file", "polls by reload 1"}, &lines))
        << host.SeenErrors();
    EXPECT_THAT(lines["CSV file"], HasSubstr("reopened"));
    EXPECT_THAT(lines["trace file"], HasSubstr("reopened"));
    ASSERT_TRUE(host.WaitForCycle({1}, CycleOfSwitch(lines["polls by reload 1"]) + 1));

    int status = -1;
    const std::vector<Json> events = host.Stop(&status);
    EXPECT_EQ(status, 0);
    std::size_t reports = 0;
    for (const Json& event : events) {
      // Every event of a request is a row (each data event here holds one value).
      const std::string kind = event.at("event");
      if (kind != "start" && kind != "cycle" && kind != "port" && kind != "summary") ++reports;
    }
    const std::vector<std::string> before = CsvRows(rotatedCsv);
    const std::vector<std::string> after = CsvRows(csv);
    EXPECT_FALSE(before.empty());
    EXPECT_FALSE(after.empty());
    EXPECT_EQ(before.size() + after.size(), reports);
    std::printf("%s: %zu rows before the reload, %zu after, %zu events of requests\n", c.Name,
                before.size(), after.size(), reports);
    // Every trace line whole, in one file or the other.
    for (const std::string& path : {rotatedTrace, trace}) {
      const std::string text = ReadWholeFile(path);
      ASSERT_FALSE(text.empty()) << path << "\n" << host.SeenErrors();
      EXPECT_EQ(text.back(), '\n') << path;
    }
  }
}

}  // namespace
