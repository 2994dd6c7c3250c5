/*
 * Turns a load into a channel table, hands it to pollhost through a temporary file, spawns the
 * program and waits for its end to get its processor time. The check takes the same path for two
 * cycles, but sends JSON lines to a second temporary file and counts the data events in it. Both
 * files are removed when their objects go out of scope, also when an exception is thrown.
 */
#include "bench/side_by_side/pollhost_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "bench/side_by_side/process_time.h"
#include "bench/side_by_side/read_values_frames.h"

extern char** environ;

namespace {

// A file of this program's that lives as long as the object.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& text) {
    const char* directory = std::getenv("TMPDIR");
    path_ = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
            "/side-by-side-XXXXXX";
    // mkstemp replaces the six X characters inside path_ itself, so from here on path_ holds the
    // real name.
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file: " + Reason());
    // A short write counts as a failure too, since a cut table would still look like a table with
    // fewer channels.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
      // The destructor does not run when the constructor throws, so the file is removed by hand.
      unlink(path_.c_str());
      throw std::runtime_error("cannot write " + path_);
    }
  }
  ~TemporaryFile() { unlink(path_.c_str()); }
  // A copy would unlink the same path a second time, and the first to go would take the file from
  // the other.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  static std::string Reason() { return std::strerror(errno); }
  std::string path_;
};

}  // namespace

std::string ChannelTableText(const PollhostLoad& load) {
  std::string text = "port,key,device,code,channel,write,value,name\n";
  for (std::size_t port = 1; port <= load.Terminals.size(); ++port) {
    // Keys start again on each port and run on across its devices: with 2 devices of 3 channels,
    // device 2 begins at key 4. The first row of port 1 is "1,1,1,500,1005,0,,c1".
    int key = 0;
    for (int device = 1; device <= load.Devices; ++device) {
      for (int channel = 0; channel < load.Channels; ++channel) {
        ++key;
        text += std::to_string(port) + "," + std::to_string(key) + "," + std::to_string(device) +
                ",500," + std::to_string(ByteChannelAt(FirstReplyAddress + channel)) + ",0,,c" +
                std::to_string(key) + "\n";
      }
    }
  }
  return text;
}

double RunPollhost(const std::string& pollhost, const PollhostLoad& load, int cycles, bool json,
                   const std::string& outputPath) {
  // Must outlive the child, which opens the table by its path; it goes only after WaitForProcess
  // has returned.
  TemporaryFile table(ChannelTableText(load));
  std::vector<std::string> arguments = {pollhost, "--channels", table.Path(), "--cycles",
                                        std::to_string(cycles)};
  for (std::size_t port = 1; port <= load.Terminals.size(); ++port) {
    arguments.push_back("--port");
    arguments.push_back(std::to_string(port) + "=" + load.Terminals[port - 1]);
  }
  if (json) arguments.push_back("--json");
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, which must not grow or change from here
  // until the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Without O_CREAT the output file must exist already, as /dev/null and a TemporaryFile do.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, pollhost.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the message is made from that and not from
  // errno.
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + pollhost + ": " + std::strerror(spawned));
  }
  int status = 0;
  const double processorSeconds = WaitForProcess(pid, &status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("pollhost did not end well (wait status " + std::to_string(status) +
                             ")");
  }
  return processorSeconds;
}

void CheckPollhostServes(const std::string& pollhost, const PollhostLoad& load) {
  constexpr int Cycles = 2;
  TemporaryFile output("");
  RunPollhost(pollhost, load, Cycles, true, output.Path());
  std::ifstream lines(output.Path());
  std::string line;
  std::size_t values = 0;
  while (std::getline(lines, line)) {
    if (line.find("\"event\":\"data\"") != std::string::npos) ++values;
    if (line.find("\"event\":\"error\"") != std::string::npos) {
      throw std::runtime_error("pollhost reported a failure: " + line);
    }
  }
  // For one port, 16 devices and 1 channel this is 1 * 16 * 1 * 2 = 32 values.
  const std::size_t expected = load.Terminals.size() * static_cast<std::size_t>(load.Devices) *
                               static_cast<std::size_t>(load.Channels) * Cycles;
  if (values != expected) {
    throw std::runtime_error("pollhost delivered " + std::to_string(values) + " values, not " +
                             std::to_string(expected));
  }
}
