// The end-to-end tests' pollhost: the one of this build, on the pseudo-terminal itself.
#include "host/testing/end_to_end_support.h"
#include "host/testing/host_under_test.h"

std::vector<std::string> Pollhost(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {PollhostPath};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

ProgramRun RunPollhost(const std::vector<std::string>& arguments) {
  return RunProgram(Pollhost(arguments));
}

PollhostLine::PollhostLine(const std::string& device) : name_(device) {}

PollhostLine::~PollhostLine() = default;
