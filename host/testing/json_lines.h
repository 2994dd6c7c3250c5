// The end-to-end tests read pollhost's JSON lines as a consumer of them would: each line
// parsed on its own (nlohmann-json), not compared as text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using Json = nlohmann::json;

// Parses every line of `text`; a line that is not one JSON object fails the running test
// (and is left out).
std::vector<Json> ParseJsonLines(const std::string& text);
