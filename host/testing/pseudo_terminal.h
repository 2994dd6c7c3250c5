// Pseudo-terminals for the tests that stand on the instrument's side of a line.
//
// LineWatcher: a descriptor on a line's device side, opened by the test before the port
// under test takes the line exclusively (an open descriptor stays valid), through which
// the test reads and sets the line's settings and sees input waiting, without taking it.
//
// PseudoTerminal: the test plays the instrument on the master side; the port under test
// (or a pollhost) opens the device side as its serial line.
#pragma once

#include <termios.h>

#include <cstddef>
#include <memory>
#include <string>

class LineWatcher {
 public:
  explicit LineWatcher(const std::string& device);  // fails the test when it cannot open
  ~LineWatcher();
  LineWatcher(const LineWatcher&) = delete;
  LineWatcher& operator=(const LineWatcher&) = delete;
  termios Settings() const;
  void Set(const termios& settings) const;
  // Waits (bounded) until input is waiting on the device side, without taking it.
  bool InputWaiting() const;
  // Whether the system refuses further opens of the line by other programs (TIOCEXCL).
  bool TakenExclusively() const;

 private:
  int fd_ = -1;
};

// The fields of two line settings that a line keeps, compared; empty when they agree,
// else the first that differs, named.
std::string SettingsDifference(const termios& expected, const termios& actual);

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  const std::string& Device() const { return device_; }
  const LineWatcher& Watcher() const { return *watcher_; }
  void Send(const std::string& bytes) const;
  // Up to `count` bytes, waiting at most `limitMilliseconds` for each piece.
  std::string Receive(std::size_t count, int limitMilliseconds = 5000) const;
  // One frame up to and including CR, waiting at most `limitMilliseconds` for each piece;
  // what came when none completes.
  std::string ReceiveFrame(int limitMilliseconds = 5000) const;
  void CloseMaster();

 private:
  int master_ = -1;
  std::string device_;
  std::unique_ptr<LineWatcher> watcher_;
};
