// What the end-to-end tests share: where the programs are, scratch files, and the JSON
// events of a run cut into cycles.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/testing/json_lines.h"
#include "tests/module_texts_hex.h"

extern const char PollhostPath[];
extern const char InstrumentSimPath[];

// A text of the module (GBK, in hex as tests/module_texts_hex.h holds them) as pollhost
// shows it: in UTF-8.
std::string Utf8OfGbkHex(const char* gbkHex);

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The data events of a run on port 1 as `pollhost dump` prints them: without the port.
std::vector<std::string> DataLinesWithoutPort(const std::string& jsonLines);

// Writes `content` to a new file in the test's scratch directory; its path.
std::string WriteScratchFile(const std::string& name, const std::string& content);

// The events of one cycle of one port: what came before its DoRead answered 1.
struct CycleEvents {
  int Cycle = 0;
  std::vector<JsonValue> Data;
  std::vector<JsonValue> Errors;
  std::vector<int> Results;  // of every DoRead of the cycle, the last one 1
};

// By port, in order. Events after the last finished cycle form a cycle numbered 0.
std::map<int, std::vector<CycleEvents>> SplitIntoCycles(const std::vector<JsonValue>& events);
