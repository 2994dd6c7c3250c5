#include "host/testing/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Both ends are close-on-exec, so a program started later does not inherit them and hold a pipe
// open past its real end. There is no destructor: whoever calls Open closes the ends, and -1 marks
// an end that was not opened.
struct Pipe {
  int Read = -1;
  int Write = -1;
  bool Open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    Read = ends[0];
    Write = ends[1];
    return true;
  }
};

// Where a program started without standard streams holds the write end of a pipe whose
// read end tells the test, by its end, that the program has exited. High, so that the
// descriptors the program opens itself come below it.
constexpr int ExitWatchDescriptor = 100;

// Starts the program with the given descriptors as its standard streams (-1: closed), in
// `directory` (empty: this process's working directory); `exitWatch` (unless -1) as
// ExitWatchDescriptor.
// `session`: the program leads a session (and process group) of its own; with a terminal
// named, that terminal is opened as its standard input (instead of `in`) and, opened by a
// session leader that has none, becomes its controlling terminal.
struct SpawnSession {
  bool Own = false;
  std::string Terminal;
};

pid_t Spawn(const std::vector<std::string>& arguments, int in, int out, int err,
            const std::string& directory = "", int exitWatch = -1,
            const SpawnSession& session = SpawnSession()) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (session.Own) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  if (exitWatch >= 0) posix_spawn_file_actions_adddup2(&actions, exitWatch, ExitWatchDescriptor);
  const int streams[] = {in, out, err};
  for (int stream = 0; stream < 3; ++stream) {
    if (stream == 0 && session.Own && !session.Terminal.empty()) {
      posix_spawn_file_actions_addopen(&actions, 0, session.Terminal.c_str(), O_RDWR, 0);
    } else if (streams[stream] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, streams[stream], stream);
    } else {
      posix_spawn_file_actions_addclose(&actions, stream);
    }
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    ADD_FAILURE() << "cannot start " << arguments[0];
    return -1;
  }
  return pid;
}

// An exit code of 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, by SIGTERM (15) 143.
int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Blocks until the process ends, with no limit of its own; callers that have a deadline kill the
// process first once it has passed. A signal arriving in the test merely restarts the wait.
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return StatusOf(status);
}

// Clamped at 0 because poll takes a negative timeout as "wait forever". With 0 it still reports
// what is ready at that moment.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads `fds` to their ends (or the deadline) into `texts`. False at the deadline.
bool Drain(std::vector<int> fds, std::vector<std::string*> texts, Clock::time_point deadline) {
  // The streams are polled together, so a program that fills one pipe is not stuck while the test
  // waits on the other. Entries of -1 are skipped, and a list without open descriptors counts as
  // drained at once. `fds` is a copy: descriptors closed here keep their old numbers in the
  // caller, which must reset its own.
  while (true) {
    std::vector<pollfd> ready;
    for (int fd : fds) {
      if (fd >= 0) ready.push_back(pollfd{fd, POLLIN, 0});
    }
    if (ready.empty()) return true;
    int events = poll(ready.data(), ready.size(), MillisecondsLeft(deadline));
    if (events < 0 && errno == EINTR) continue;
    if (events <= 0) return false;
    for (const pollfd& one : ready) {
      // Any event leads to a read, not just POLLIN: a hang-up may come alone, and the read then
      // shows the end.
      if (one.revents == 0) continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] != one.fd) continue;
        char buffer[4096];
        ssize_t got = read(one.fd, buffer, sizeof buffer);
        if (got > 0) {
          texts[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          // A pipe ends with 0, a pseudo-terminal's master with the error EIO; both finish this
          // stream, while an interrupted read is tried again in the next round.
          close(fds[i]);
          fds[i] = -1;
        }
      }
    }
  }
}

// Waits for what `*fd` has next and appends it to `text`; at the end of its output (for a
// pseudo-terminal: EIO, the program's side closed) closes it and sets it to -1. False
// when nothing came by the deadline.
bool ReadMore(int* fd, std::string* text, Clock::time_point deadline) {
  while (true) {
    pollfd ready{*fd, POLLIN, 0};
    int events = poll(&ready, 1, MillisecondsLeft(deadline));
    if (events < 0 && errno == EINTR) continue;
    if (events <= 0) return false;
    char buffer[4096];
    ssize_t got = read(*fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      text->append(buffer, static_cast<std::size_t>(got));
    } else {
      // The end counts as progress too: the result is true with `*fd` at -1, and the callers'
      // loops look at `*fd` before asking for more.
      close(*fd);
      *fd = -1;
    }
    return true;
  }
}

// A pseudo-terminal: the program writes to Write (its side), the test reads Read.
bool OpenTerminal(Pipe* terminal) {
  if (openpty(&terminal->Read, &terminal->Write, nullptr, nullptr, nullptr) != 0) return false;
  fcntl(terminal->Read, F_SETFD, FD_CLOEXEC);
  fcntl(terminal->Write, F_SETFD, FD_CLOEXEC);
  return true;
}

// The next line from `*fd` (buffered in `buffered`), without its newline; false at its
// end or when none comes by the deadline.
bool ReadLineFrom(int* fd, std::string* buffered, std::string* line, Clock::time_point deadline) {
  // The buffer is searched before the descriptor is looked at, so lines already read are still
  // handed out after the output has ended. From "ready\nport" the line is "ready" and "port" stays
  // buffered; a last line without a newline stays there as well, and the result is false.
  while (true) {
    std::size_t end = buffered->find('\n');
    if (end != std::string::npos) {
      *line = buffered->substr(0, end);
      buffered->erase(0, end + 1);
      return true;
    }
    if (*fd < 0 || !ReadMore(fd, buffered, deadline)) return false;
  }
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments, int limitSeconds) {
  return RunProgram(arguments, RunSettings(), limitSeconds);
}

ProgramRun RunProgram(const std::vector<std::string>& arguments, const RunSettings& settings,
                      int limitSeconds) {
  ProgramRun run;
  if (settings.StandardStreamsClosed) {
    Pipe exitWatch;
    if (!exitWatch.Open()) {
      ADD_FAILURE() << "cannot make pipes";
      return run;
    }
    pid_t pid = Spawn(arguments, -1, -1, -1, settings.WorkingDirectory, exitWatch.Write);
    close(exitWatch.Write);
    if (pid < 0) return run;
    std::string nothing;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    if (!Drain({exitWatch.Read}, {&nothing}, deadline)) {
      ADD_FAILURE() << arguments[0] << " still ran after " << limitSeconds << " s; killed";
      kill(pid, SIGKILL);
    }
    run.ExitStatus = Reap(pid);
    return run;
  }
  Pipe out, err;
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || !(settings.ErrorOnTerminal ? OpenTerminal(&err) : err.Open())) {
    ADD_FAILURE() << "cannot make pipes";
    return run;
  }
  if (settings.OutputFile.empty()) {
    if (!out.Open()) {
      ADD_FAILURE() << "cannot make pipes";
      return run;
    }
  } else {
    out.Write = open(settings.OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out.Write < 0) {
      ADD_FAILURE() << "cannot open " << settings.OutputFile;
      return run;
    }
  }
  pid_t pid = Spawn(arguments, in, out.Write, err.Write, settings.WorkingDirectory);
  close(in);
  close(out.Write);
  close(err.Write);
  if (pid < 0) return run;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(limitSeconds);
  if (!Drain({out.Read, err.Read}, {&run.Out, &run.Err}, deadline)) {
    ADD_FAILURE() << arguments[0] << " still ran after " << limitSeconds << " s; killed";
    kill(pid, SIGKILL);
  }
  run.ExitStatus = Reap(pid);
  return run;
}

RunningProgram::RunningProgram(const std::vector<std::string>& arguments,
                               const RunningSettings& settings) {
  Pipe in, out, err;
  bool opened = in.Open() && (settings.OutputDescriptor >= 0 || out.Open());
  if (settings.CaptureErrors) {
    opened = opened && err.Open();
  } else {
    err.Write = dup(2);  // the program's messages go where the test's go
  }
  if (!opened || err.Write < 0) {
    ADD_FAILURE() << "cannot make pipes";
    return;
  }
  const int programOutput = settings.OutputDescriptor >= 0 ? settings.OutputDescriptor : out.Write;
  pid_ = Spawn(arguments, in.Read, programOutput, err.Write, "", -1,
               SpawnSession{settings.OwnSession, settings.ControllingTerminal});
  close(in.Read);
  if (out.Write >= 0) close(out.Write);
  close(err.Write);
  input_ = in.Write;
  output_ = out.Read;
  errors_ = err.Read;
}

RunningProgram::~RunningProgram() {
  // Stopping comes before the read ends are closed, so a program that still writes while shutting
  // down does not hit a broken pipe.
  if (pid_ > 0) Stop();
  if (output_ >= 0) close(output_);
  if (errors_ >= 0) close(errors_);
}

bool RunningProgram::ReadLine(std::string* line, int limitSeconds) {
  return ReadLineFrom(&output_, &buffered_, line,
                      Clock::now() + std::chrono::seconds(limitSeconds));
}

bool RunningProgram::ReadErrorLine(std::string* line, int limitSeconds) {
  return ReadLineFrom(&errors_, &bufferedErrors_, line,
                      Clock::now() + std::chrono::seconds(limitSeconds));
}

void RunningProgram::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int RunningProgram::Wait(std::string* restOfOutput, int limitSeconds) {
  if (pid_ <= 0) return -1;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(limitSeconds);
  // ReadLine may have read past the last line it returned; those bytes come first in the rest.
  // What is left of standard error goes to bufferedErrors_, where ReadErrorLine still finds it
  // after the program is gone.
  std::string rest = buffered_;
  buffered_.clear();
  // Either pipe ends when the program does: the deadline holds as long as one is open.
  if (output_ >= 0 || errors_ >= 0) {
    if (!Drain({output_, errors_}, {&rest, &bufferedErrors_}, deadline)) {
      ADD_FAILURE() << "the program still ran after " << limitSeconds << " s; killed";
      kill(pid_, SIGKILL);  // (a pipe still open is left to the end of the test)
    }
    // Drain closed its copies of these numbers. Keeping them would let the destructor close an
    // unrelated descriptor that had since been given the same number.
    output_ = errors_ = -1;
  }
  if (restOfOutput != nullptr) *restOfOutput = rest;
  // Standard input is closed after the outputs have ended, so this wait suits a program that
  // finishes by itself or after Signal, not one that waits for the end of its input.
  if (input_ >= 0) close(input_);
  input_ = -1;
  int status = Reap(pid_);
  pid_ = -1;
  return status;
}

// A program that handles SIGTERM gives its own exit code, one that does not gives 143. Afterwards
// pid_ is -1, which turns further Signal, Stop and Wait calls into no-ops.
int RunningProgram::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  if (input_ >= 0) close(input_);
  input_ = -1;
  int status = Reap(pid_);
  pid_ = -1;
  return status;
}

ProgramOnTerminal::ProgramOnTerminal(const std::vector<std::string>& arguments, int columns,
                                     int lines) {
  int child = -1;
  winsize size{};
  // The size is set as the terminal is made, so the program finds it at its very first query.
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(lines);
  Pipe err;
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (openpty(&terminal_, &child, nullptr, nullptr, &size) != 0 || in < 0 || !err.Open()) {
    ADD_FAILURE() << "cannot make a pseudo-terminal and pipes";
    return;
  }
  // openpty does not mark its descriptors close-on-exec. Without this the program would inherit
  // the master as well and hold its own terminal open.
  fcntl(terminal_, F_SETFD, FD_CLOEXEC);
  fcntl(child, F_SETFD, FD_CLOEXEC);
  pid_ = Spawn(arguments, in, child, err.Write);
  close(in);
  close(child);  // the program holds the only other end: its exit ends the reading
  close(err.Write);
  errors_ = err.Read;
}

ProgramOnTerminal::~ProgramOnTerminal() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(pid_);
  }
  if (terminal_ >= 0) close(terminal_);
  if (errors_ >= 0) close(errors_);
}

bool ProgramOnTerminal::ReadUntil(const std::string& text, int limitSeconds) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(limitSeconds);
  // The search covers everything written since the start, so text that came before this call
  // matches at once, and text split between two reads is found too.
  while (written_.find(text) == std::string::npos) {
    if (terminal_ < 0 || !ReadMore(&terminal_, &written_, deadline)) return false;
  }
  return true;
}

void ProgramOnTerminal::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

void ProgramOnTerminal::Resize(int columns, int lines) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(lines);
  EXPECT_EQ(ioctl(terminal_, TIOCSWINSZ, &size), 0);
  // The terminal is not the program's controlling one, so the system does not send it.
  Signal(SIGWINCH);
}

int ProgramOnTerminal::Wait(int limitSeconds) {
  if (pid_ <= 0) return -1;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(limitSeconds);
  // Both outputs are added to what earlier ReadUntil calls collected. The terminal's part ends
  // when the program's side of it closes.
  if (!Drain({terminal_, errors_}, {&written_, &err_}, deadline)) {
    ADD_FAILURE() << "the program still ran after " << limitSeconds << " s; killed";
    kill(pid_, SIGKILL);
  }
  terminal_ = -1;  // closed by Drain
  errors_ = -1;
  int status = Reap(pid_);
  pid_ = -1;
  return status;
}
