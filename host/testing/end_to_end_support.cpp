#include "host/testing/end_to_end_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/base/text_encoding.h"
#include "tests/fake_host.h"

const char PollhostPath[] = POLLHOST_PATH;
const char InstrumentSimPath[] = INSTRUMENT_SIM_PATH;

std::string Utf8OfGbkHex(const char* gbkHex) { return GbkToUtf8(BytesOfHex(gbkHex)); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> DataLinesWithoutPort(const std::string& jsonLines) {
  std::vector<std::string> lines;
  const std::string port = "\"port\":1,";
  for (std::string line : Lines(jsonLines)) {
    if (line.rfind("{\"event\":\"data\",", 0) != 0) continue;
    std::size_t at = line.find(port);
    if (at != std::string::npos) line.erase(at, port.size());
    lines.push_back(line);
  }
  return lines;
}

std::string WriteScratchFile(const std::string& name, const std::string& content) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string path =
      testing::TempDir() + "pollhost_" + test->test_suite_name() + "_" + test->name() + "_" + name;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  EXPECT_TRUE(file.good()) << path;
  return path;
}

std::map<int, std::vector<CycleEvents>> SplitIntoCycles(const std::vector<JsonValue>& events) {
  std::map<int, std::vector<CycleEvents>> ports;
  std::map<int, CycleEvents> open;
  for (const JsonValue& event : events) {
    int port = event.Int("port");
    const std::string& kind = event["event"].Text;
    CycleEvents& current = open[port];
    if (kind == "data") {
      current.Data.push_back(event);
    } else if (kind == "error") {
      current.Errors.push_back(event);
    } else if (kind == "cycle") {
      current.Results.push_back(event.Int("result"));
      if (event.Int("result") == 1) {
        current.Cycle = event.Int("cycle");
        ports[port].push_back(current);
        current = CycleEvents();
      }
    } else {
      ADD_FAILURE() << "unknown event " << kind;
    }
  }
  for (auto& [port, rest] : open) {
    if (!rest.Data.empty() || !rest.Errors.empty() || !rest.Results.empty()) {
      ports[port].push_back(rest);
    }
  }
  return ports;
}
