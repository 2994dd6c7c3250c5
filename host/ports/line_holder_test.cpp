#include "host/ports/line_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/ports/serial_port.h"
#include "host/testing/failure_of.h"
#include "host/testing/pseudo_terminal.h"

namespace {

// Two locks of other files, a waiter and a POSIX lock of the line: the holder is the
// first that holds the line's file, not one waiting for it nor this process.
const char ProcLocks[] =
    "1: POSIX  ADVISORY  WRITE 311 00:1a:5 0 EOF\n"
    "2: FLOCK  ADVISORY  WRITE 4067 00:19:7 0 EOF\n"
    "2: -> FLOCK  ADVISORY  WRITE 5000 00:19:7 0 EOF\n"
    "3: FLOCK  ADVISORY  WRITE 77 fd:01:123456 0 EOF\n"
    "4: OFDLCK ADVISORY  READ  -1 00:19:8 0 EOF\n";

TEST(LineHolderTest, TheHolderIsTheLockOfTheLinesFile) {
  struct Case {
    unsigned int Major, Minor;
    unsigned long long Inode;
    pid_t Own;
    pid_t Holder;  // 0: none
  };
  const Case cases[] = {
      {0x00, 0x19, 7, 1, 4067},     // the waiter after it is no holder
      {0x00, 0x19, 7, 4067, 0},     // this process's own lock is not another's
      {0xfd, 0x01, 123456, 1, 77},  // device numbers in hex
      {0x00, 0x1a, 5, 1, 311},      // a POSIX lock holds as well
      {0x00, 0x19, 8, 1, 0},        // an open file description's lock names no pid
      {0x00, 0x19, 9, 1, 0},        // nobody
  };
  for (const Case& c : cases) {
    const std::optional<pid_t> holder = LockHolderIn(ProcLocks, c.Major, c.Minor, c.Inode, c.Own);
    EXPECT_EQ(holder.value_or(0), c.Holder) << c.Inode << " own " << c.Own;
  }
  EXPECT_FALSE(LockHolderIn("garbage\n\n1:\n", 0, 0x19, 7, 1));
}

// A child process takes the line as `take` says and names itself; the test asks while it
// holds it, and lets it go.
class HeldLine {
 public:
  HeldLine(const std::string& device, bool lock) {
    const std::string path = device;  // copied before fork: the child only makes system calls
    if (pipe(ready_) != 0 || pipe(release_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      prctl(PR_SET_NAME, "line-holder");
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const bool taken = fd >= 0 && (!lock || flock(fd, LOCK_EX | LOCK_NB) == 0);
      const char answer = taken ? 'y' : 'n';
      if (write(ready_[1], &answer, 1) != 1) _exit(1);
      char released;
      if (read(release_[0], &released, 1) < 0) _exit(1);
      _exit(0);
    }
    char answer = 'n';
    if (child_ > 0 && read(ready_[0], &answer, 1) == 1) held_ = answer == 'y';
  }
  ~HeldLine() {
    if (child_ > 0) {
      if (write(release_[1], "x", 1) != 1) kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  bool Held() const { return held_; }
  pid_t Pid() const { return child_; }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool held_ = false;
};

TEST(LineHolderTest, ALineLockedByAnotherProgramIsRefusedNamingIt) {
  PseudoTerminal terminal;
  HeldLine held(terminal.Device(), true);
  ASSERT_TRUE(held.Held());
  const std::string base = terminal.Device() + ": in use by another program";
  EXPECT_EQ(FailureOf([&] { SerialPort::Open(terminal.Device(), SerialLineSettings()); }),
            base + " (line-holder, pid " + std::to_string(held.Pid()) + ")");
}

// A program that has the line open without a lock (one that took it with TIOCEXCL alone)
// is found among the open descriptors.
TEST(LineHolderTest, AProgramWithTheLineOpenIsFoundWithoutALock) {
  PseudoTerminal terminal;
  {
    HeldLine held(terminal.Device(), false);
    ASSERT_TRUE(held.Held());
    const std::optional<LineHolder> holder = FindLineHolder(terminal.Device());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->Pid, held.Pid());
    EXPECT_EQ(holder->Name, "line-holder");
  }
  // Once it is gone, nobody holds the line: the message is the base one alone.
  EXPECT_FALSE(FindLineHolder(terminal.Device()));
  EXPECT_EQ(InUseText(terminal.Device()), terminal.Device() + ": in use by another program");
}

}  // namespace
