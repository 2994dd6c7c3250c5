// The end-to-end tests' pollhost: the Windows build's pollhost.exe under wine. The Windows
// build's tests run these tests and say where everything is:
//   ASCIIDRV_WINE          the wine program
//   ASCIIDRV_POLLHOST_EXE  pollhost.exe of the Windows build (beside its DLLs)
//   WINEPREFIX             the wine prefix it runs in, whose server is already running
// A serial line reaches pollhost.exe as a COM port: a link dosdevices/comN -> /dev/pts/M
// in the wine prefix, which wine opens as a serial line when pollhost.exe opens COMN.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/testing/host_under_test.h"

namespace {

// The COM ports these tests may link; the lower ones are wine's own (com1 -> /dev/ttyS0).
constexpr int FirstComPort = 20;
constexpr int LastComPort = 99;

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: the Windows build's tests run these tests";
    return "";
  }
  return value;
}

// Windows text output: every line ends "\r\n". The same text with "\n" alone.
std::string WithUnixLineEnds(const std::string& text, const char* stream) {
  std::string lines;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    if (text[at] == '\n') {
      EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << stream << " has a line without CR: " << text;
    }
    lines += text[at];
  }
  return lines;
}

// A link of an earlier run that was not removed, to a pseudo-terminal that is gone.
bool IsDanglingLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
         stat(path.c_str(), &status) != 0;
}

}  // namespace

std::vector<std::string> Pollhost(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {Setting("ASCIIDRV_WINE"), Setting("ASCIIDRV_POLLHOST_EXE")};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

ProgramRun RunPollhost(const std::vector<std::string>& arguments) {
  ProgramRun run = RunProgram(Pollhost(arguments));
  run.Out = WithUnixLineEnds(run.Out, "standard output");
  run.Err = WithUnixLineEnds(run.Err, "standard error");
  return run;
}

PollhostLine::PollhostLine(const std::string& device) {
  const std::string devices = Setting("WINEPREFIX") + "/dosdevices/com";
  for (int number = FirstComPort; number <= LastComPort; ++number) {
    const std::string link = devices + std::to_string(number);
    if (IsDanglingLink(link)) unlink(link.c_str());
    if (symlink(device.c_str(), link.c_str()) == 0) {
      name_ = "COM" + std::to_string(number);
      link_ = link;
      return;
    }
    if (errno != EEXIST) {
      ADD_FAILURE() << "cannot link " << link << " to " << device << ": " << std::strerror(errno);
      return;
    }
  }
  ADD_FAILURE() << "every COM port from " << FirstComPort << " to " << LastComPort << " is taken";
}

PollhostLine::~PollhostLine() {
  if (!link_.empty()) unlink(link_.c_str());
}
