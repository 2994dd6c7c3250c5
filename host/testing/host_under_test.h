// The pollhost an end-to-end test runs, and how it is given a serial line. The same tests
// are built twice: host_end_to_end_tests runs the pollhost of this build (native_host.cpp);
// wine_end_to_end_tests runs the Windows build's pollhost.exe under wine (wine_host.cpp),
// whose serial ports are COM ports that its wine prefix links to pseudo-terminals.
#pragma once

#include <string>
#include <vector>

#include "host/testing/subprocess.h"

// The command line that runs pollhost with `arguments`.
std::vector<std::string> Pollhost(const std::vector<std::string>& arguments);

// Runs pollhost to its end (as RunProgram does). Its text output comes with the line ends
// of this platform ("\n"); the wine build checks first that pollhost.exe wrote Windows
// line ends ("\r\n") throughout.
ProgramRun RunPollhost(const std::vector<std::string>& arguments);

// A serial line as the pollhost under test names it: the pseudo-terminal `device` itself,
// or a COM port of the wine prefix that leads to it for as long as this lives.
class PollhostLine {
 public:
  explicit PollhostLine(const std::string& device);
  ~PollhostLine();
  PollhostLine(const PollhostLine&) = delete;
  PollhostLine& operator=(const PollhostLine&) = delete;

  // "1=" + Name() is the --port argument.
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::string link_;  // the link made in the wine prefix, removed again; empty: none
};
