// What the end-to-end tests share: where the programs are, scratch files, and the JSON
// events of a run cut into cycles.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/testing/json_lines.h"
#include "host/testing/subprocess.h"
#include "tests/module_texts_hex.h"

extern const char PollhostPath[];
extern const char InstrumentSimPath[];

// A text of the module (GBK, in hex as tests/module_texts_hex.h holds them) as pollhost
// shows it: in UTF-8.
std::string Utf8OfGbkHex(const char* gbkHex);

// The data events of a run's JSON lines as `pollhost dump --json` prints them: without
// the port and the name, which an archive does not keep.
std::vector<Json> DataAsArchived(const std::string& jsonLines);

// Writes `content` to a new file in the test's scratch directory; its path.
std::string WriteScratchFile(const std::string& name, const std::string& content);

// instrument-sim serving a new pseudo-terminal with static values (and `options`; with
// "--tcp" among them, serving TCP instead); stopped by its id when the test ends.
class Instruments {
 public:
  explicit Instruments(std::vector<std::string> options);
  ~Instruments();
  // "/dev/pts/N" or "tcp://127.0.0.1:PORT"; empty when it did not start.
  const std::string& Device() const { return device_; }
  int Stop();

 private:
  RunningProgram program_;
  std::string device_;
  bool running_ = true;
};

// The events of one cycle of one port: what came before its DoRead answered 1.
struct CycleEvents {
  int Cycle = 0;
  std::vector<Json> Data;
  std::vector<Json> Errors;
  std::vector<Json> Unserved;
  std::vector<Json> Interrupted;
  std::vector<int> Results;  // of every DoRead of the cycle, the last one 1
};

// By port, in order. Events after the last finished cycle form a cycle numbered 0. The
// summary, the run's and no port's, is left out (see SummaryOf).
std::map<int, std::vector<CycleEvents>> SplitIntoCycles(const std::vector<Json>& events);

// The summary event of a run's JSON lines: the last line; the test fails when the last
// line is no summary (an empty object then).
Json SummaryOf(const std::vector<Json>& events);
