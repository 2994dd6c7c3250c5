/*
 * Builds a throw-away PostgreSQL cluster and runs a server on it for as long as the object lives.
 * The constructor goes in a fixed order: directory, owner, initdb to its end, server, then a wait
 * on the server's log. Spawn starts every child, so the root-to-nobody switch applies alike to
 * initdb, the server and the final rm. Reap waits for a child and hands back its wait status.
 */
#include "bench/sinks/bench_postgres.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench/sinks/bench_process.h"

extern char** environ;

namespace {

// Starts `arguments` (as nobody when this is root) with standard error into `errors`
// (or /dev/null when -1); its id.
pid_t Spawn(std::vector<std::string> arguments, int errors) {
  // setpriv replaces itself with the program by exec, so the id returned is still the server's own
  // and signals sent to it arrive.
  if (geteuid() == 0) {
    arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                         "--clear-groups", "--"});
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, so they are taken after the insertion
  // above, which may move them.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (errors >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

volatile sig_atomic_t RunningServer = -1;

extern "C" void StopServerAndEnd(int signal) {
  // SIGQUIT is PostgreSQL's immediate shutdown, without a checkpoint.
  if (RunningServer > 0) kill(static_cast<pid_t>(RunningServer), SIGQUIT);
  _exit(128 + signal);
}

}  // namespace

BenchPostgres::BenchPostgres() : port_(FreeLoopbackPort()) {
  char pattern[] = "/tmp/asciidrv-bench-postgres-XXXXXX";
  // mkdtemp writes the chosen name over the X's, hence a writable array, and makes the directory
  // with mode 0700.
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a directory");
  directory_ = pattern;
  // With that mode a directory of root's would shut out initdb, which runs as nobody.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(directory_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      throw std::runtime_error("cannot give " + directory_ + " to nobody");
  }
  const std::string bin = POSTGRES_BIN_DIR;
  // A raw wait status is 0 only for a normal exit with code 0, so an initdb killed by a signal
  // counts as failed too.
  if (Reap(Spawn({bin + "/initdb", "-D", directory_ + "/data", "-U", "pollhost", "--auth=trust",
                  "--encoding=UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                 -1)) != 0)
    throw std::runtime_error("initdb failed in " + directory_);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  pid_ = Spawn({bin + "/postgres", "-D", directory_ + "/data", "-k", directory_, "-p",
                std::to_string(port_), "-c", "listen_addresses=127.0.0.1"},
               ends[1]);
  close(ends[1]);
  log_ = ends[0];
  RunningServer = static_cast<sig_atomic_t>(pid_);
  struct sigaction stop {};
  stop.sa_handler = StopServerAndEnd;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  if (!LogShows(log_, "database system is ready to accept connections", 60))
    throw std::runtime_error("the PostgreSQL server did not start");
}

BenchPostgres::~BenchPostgres() {
  // Cleared before the reaping, after which the system may give the id to another process.
  RunningServer = -1;
  if (pid_ > 0) {
    kill(pid_, SIGINT);  // a fast shutdown
    Reap(pid_);
  }
  if (log_ >= 0) close(log_);
  // Runs after the server is reaped, so nothing writes into the directory any more.
  Reap(Spawn({"/bin/rm", "-rf", directory_}, -1));
}

std::string BenchPostgres::Url() const {
  return "postgresql://pollhost@127.0.0.1:" + std::to_string(port_) + "/postgres";
}
