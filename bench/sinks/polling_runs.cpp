/*
 * Makes the channel table of the polling load, runs pollhost over it as a child process and reads
 * the figures back from what it printed. RunPolling and PollhostHasOption both go through
 * RunToItsEnd, which sends the child's output to files; these are read only after the child has
 * ended, so no pipe can fill up and slow the run being timed. Both forms of the summary, readable
 * and JSON, end in the same PollingRun.
 */
#include "bench/sinks/polling_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Runs a program with standard output to `outputPath` and standard error to
// `errorPath`; its exit status (128 + N when killed by signal N).
int RunToItsEnd(std::vector<std::string> arguments, const std::string& outputPath,
                const std::string& errorPath = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(spawned));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + arguments[0]);
  }
  // A child killed by SIGKILL (9) gives 137, so it cannot pass for status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Keys start at 1 on each port and run on through the devices: 36 + 16 + 8 = 60, which has to stay
// equal to ValuesPerPortCycle, since callers work out the expected number of values from that. The
// first row is "1,1,1,500,1005,0,,d1 byte 5".
std::string BenchChannelTable() {
  struct Device {
    int Number;
    int LastAddress;
  };
  constexpr Device Devices[] = {{1, 40}, {2, 20}, {3, 12}};  // the built-in bank's blocks
  std::string text = "port,key,device,code,channel,write,value,name\n";
  for (int port = 1; port <= BenchPorts; ++port) {
    int key = 0;
    for (const Device& device : Devices) {
      for (int address = 5; address <= device.LastAddress; ++address) {
        ++key;
        text += std::to_string(port) + "," + std::to_string(key) + "," +
                std::to_string(device.Number) + ",500," + std::to_string(1000 + address) + ",0,,d" +
                std::to_string(device.Number) + " byte " + std::to_string(address) + "\n";
      }
    }
  }
  return text;
}

PollingRun RunPolling(const std::string& pollhost, const std::string& table, int cycles,
                      const std::vector<std::string>& outputArguments,
                      const std::string& outputPath) {
  std::vector<std::string> arguments = {pollhost, "--channels", table, "--cycles",
                                        std::to_string(cycles)};
  for (int port = 1; port <= BenchPorts; ++port) {
    arguments.push_back("--port");
    arguments.push_back(std::to_string(port) + "=sim");
  }
  arguments.insert(arguments.end(), outputArguments.begin(), outputArguments.end());
  const std::string errorPath = outputPath + ".err";
  const int status = RunToItsEnd(arguments, outputPath, errorPath);
  std::string complaint, line;
  // Keeps the last line of standard error, which becomes the reason in the exception.
  for (std::ifstream errors(errorPath); std::getline(errors, line);) complaint = line;
  unlink(errorPath.c_str());
  if (status != 0) {
    throw std::runtime_error("status " + std::to_string(status) + ": " + complaint);
  }
  // The summary is the last of the output: "summary: ... N values, ... in X s", then its
  // indented lines; in JSON lines one summary event.
  std::ifstream shown(outputPath);
  PollingRun run;
  bool inSummary = false;
  while (std::getline(shown, line)) {
    // rfind with position 0 tests only the start of the line.
    if (line.rfind("{\"event\":\"summary\",", 0) == 0) {  // --json: its summary event
      inSummary = true;
      const std::size_t elapsed = line.find("\"elapsed\":");
      const std::size_t values = line.find("\"values\":");
      if (elapsed == std::string::npos || values == std::string::npos)
        throw std::runtime_error("a summary event without its figures: " + line);
      // 10 and 9 are the lengths of "elapsed": and "values": with their quotes and colon; the
      // number conversion stops at the first character that is not part of the number.
      run.PollingSeconds = std::strtod(line.c_str() + elapsed + 10, nullptr);
      run.Values = std::strtoll(line.c_str() + values + 9, nullptr, 10);
    } else if (line.rfind("summary: ", 0) == 0) {
      inSummary = true;
      // In "summary: 500 cycles, 480000 values, 0 errors in 1.5 s" the last " in " leads to 1.5,
      // and the last ", " before " values" leads to 480000.
      const std::size_t in = line.rfind(" in ");
      const std::size_t values = line.find(" values");
      const std::size_t before = line.rfind(", ", values);
      if (in == std::string::npos || values == std::string::npos || before == std::string::npos)
        throw std::runtime_error("a summary line without its figures: " + line);
      run.PollingSeconds = std::strtod(line.c_str() + in + 4, nullptr);
      run.Values = std::strtoll(line.c_str() + before + 2, nullptr, 10);
    } else if (inSummary && (line.find("dropped") != std::string::npos ||
                             line.find("waited") != std::string::npos)) {
      // Only lines after the summary's first are taken, without their indent; earlier output may
      // hold the same words.
      run.SinkLines.push_back(line.substr(line.find_first_not_of(' ')));
    }
  }
  if (!inSummary) throw std::runtime_error("pollhost showed no summary");
  return run;
}

bool PollhostHasOption(const std::string& pollhost, const std::string& option) {
  char path[] = "/tmp/sink-bench-help-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  // Only the name is needed: the child opens the file by its path.
  close(fd);
  const bool ran = RunToItsEnd({pollhost, "--help"}, path) == 0;
  std::stringstream help;
  help << std::ifstream(path).rdbuf();
  unlink(path);
  // A plain substring search: "--mqtt" would also be found in "--mqtt-batch". A help run with a
  // status other than 0 counts as not having the option.
  return ran && help.str().find(option) != std::string::npos;
}
