/*
 * Writes a configuration file, spawns mosquitto with it and holds the constructor until the
 * broker's log shows it running; the destructor ends and reaps the process and deletes the file.
 * The log is the broker's standard error, which comes back through a pipe. The process id is kept
 * twice, in the object and in a file-level variable, since a signal handler has no object to ask.
 */
#include "bench/sinks/bench_broker.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "bench/sinks/bench_process.h"

extern char** environ;

namespace {

// The broker of this program, for the handler below.
volatile sig_atomic_t RunningBroker = -1;

// Ctrl-C or SIGTERM stops the broker too (its destructor would not run).
extern "C" void StopBrokerAndEnd(int signal) {
  // The test matters: kill with -1 would signal every process this user may signal.
  if (RunningBroker > 0) kill(static_cast<pid_t>(RunningBroker), SIGTERM);
  // _exit is allowed in a signal handler, exit is not. SIGINT (2) gives status 130.
  _exit(128 + signal);
}

}  // namespace

BenchBroker::BenchBroker(const std::string& scratchDirectory) : port_(FreeLoopbackPort()) {
  configPath_ = scratchDirectory + "/bench-broker.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // broker reads it.
  std::ofstream(configPath_) << "listener " << port_
                             << " 127.0.0.1\n"
                                "allow_anonymous true\n"
                                "persistence false\n"
                                "connection_messages false\n"
                                "log_dest stderr\n";
  int ends[2];
  // The child loses both ends at exec; only the copy that dup2 makes on its standard error stays
  // open.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  std::string program = MOSQUITTO_BROKER_PATH, option = "-c";
  char* argv[] = {program.data(), option.data(), configPath_.data(), nullptr};
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this copy stayed open, LogShows would get no end of file from a broker that died early.
  close(ends[1]);
  log_ = ends[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + strerror(spawned));
  }
  RunningBroker = static_cast<sig_atomic_t>(pid_);
  struct sigaction stop {};
  stop.sa_handler = StopBrokerAndEnd;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  if (!LogShows(log_, " running", 20)) {
    throw std::runtime_error("the broker on port " + std::to_string(port_) + " did not start");
  }
}

BenchBroker::~BenchBroker() {
  RunningBroker = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (log_ >= 0) close(log_);
  unlink(configPath_.c_str());
}

std::string BenchBroker::Url() const {
  return "mqtt://127.0.0.1:" + std::to_string(port_) + "/bench";
}
