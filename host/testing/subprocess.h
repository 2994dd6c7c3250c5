// Running the programs under test as separate processes, for the end-to-end tests.
//
// Nothing here sleeps to wait: a test reads a program's output as it comes (its first
// line tells when it is ready), and a process is stopped by its own id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramRun {
  int ExitStatus = -1;  // the exit code; 128 + N when killed by signal N
  std::string Out;
  std::string Err;
};

// Where a program runs and where its standard output goes.
struct RunSettings {
  std::string WorkingDirectory;  // empty: the test's own
  std::string OutputFile;        // empty: captured into ProgramRun::Out; else opened for writing
  // Standard error is a terminal (a pseudo-terminal the test reads into ProgramRun::Err),
  // for what a program shows only to a person watching.
  bool ErrorOnTerminal = false;
  // Started with standard input, output and error closed (Out and Err stay empty).
  bool StandardStreamsClosed = false;
};

// Runs a program to its end with standard input closed (read from /dev/null). A program
// still running after `limitSeconds` is killed (by its id) and the run fails the test.
ProgramRun RunProgram(const std::vector<std::string>& arguments, int limitSeconds = 120);
ProgramRun RunProgram(const std::vector<std::string>& arguments, const RunSettings& settings,
                      int limitSeconds = 120);

// Where a running program's standard output and error go.
struct RunningSettings {
  int OutputDescriptor = -1;   // -1: a pipe that ReadLine reads; else this descriptor
  bool CaptureErrors = false;  // standard error into a pipe that ReadErrorLine reads;
                               // else where the test's goes
  // The program leads a session and process group of its own (the group's id is its
  // own), so that a test can signal its group as a shell or a service manager does.
  bool OwnSession = false;
  // With OwnSession: a terminal's device (the far side of a pseudo-terminal the test
  // holds), opened as the program's standard input and its controlling terminal, so that
  // a Ctrl-C the test types there reaches it as a person's does.
  std::string ControllingTerminal;
};

// A program that keeps running while the test talks to it. Its standard input is a pipe
// that stays open until Stop, its standard output is read line by line.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& arguments,
                          const RunningSettings& settings = RunningSettings());
  ~RunningProgram();  // stops the program if the test did not
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The next line of standard output, without its newline; false at the end of output or
  // when none comes within `limitSeconds`.
  bool ReadLine(std::string* line, int limitSeconds = 60);
  // The same for standard error, when it is captured.
  bool ReadErrorLine(std::string* line, int limitSeconds = 60);
  // Sends `signal` to the program.
  void Signal(int signal);
  // The rest of standard output, then the exit status (waits at most `limitSeconds`,
  // then kills it).
  int Wait(std::string* restOfOutput, int limitSeconds = 120);
  // Stops the program by its id (SIGTERM) and reaps it; the exit status.
  int Stop();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string buffered_;
  std::string bufferedErrors_;
};

// A program whose standard output is a terminal (a pseudo-terminal of the given size, read
// by the test), as a person's shell gives it; standard input is closed, standard error a
// pipe the test reads too.
class ProgramOnTerminal {
 public:
  ProgramOnTerminal(const std::vector<std::string>& arguments, int columns, int lines);
  ~ProgramOnTerminal();  // kills the program (by its id) if the test did not wait for it
  ProgramOnTerminal(const ProgramOnTerminal&) = delete;
  ProgramOnTerminal& operator=(const ProgramOnTerminal&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads what the program writes until its terminal output holds `text`; false at the
  // end of its output or when `text` has not come within `limitSeconds`.
  bool ReadUntil(const std::string& text, int limitSeconds = 60);
  void Signal(int signal);
  // Gives the terminal a new size, as a terminal window does when a person resizes it:
  // the program is told by SIGWINCH.
  void Resize(int columns, int lines);
  // Reads the rest of both outputs, then the exit status (waits at most `limitSeconds`,
  // then kills it).
  int Wait(int limitSeconds = 120);
  // Every byte written to the terminal so far (with the terminal's CR before each LF).
  const std::string& Written() const { return written_; }
  const std::string& Err() const { return err_; }

 private:
  pid_t pid_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's master side
  int errors_ = -1;
  std::string written_;
  std::string err_;
};
