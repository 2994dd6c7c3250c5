// Runs the instrument-sim program as a host meets it: started as its own process, ready
// when its first line names the pseudo-terminal, spoken to over that terminal, stopped by
// its process id.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this; passing it to posix_spawn gives the child the
// test's environment.
extern char** environ;

namespace {

constexpr int PatienceMilliseconds = 10000;  // a bound for waits, never a pause

// Reads from `fd` up to and including `end`, or until nothing arrives for the patience.
std::string ReadUpTo(int fd, char end) {
  std::string text;
  for (;;) {
    pollfd ready = {fd, POLLIN, 0};
    // The patience starts anew for each byte. On a timeout or error the caller gets what has
    // arrived so far and can tell by the missing end byte.
    if (poll(&ready, 1, PatienceMilliseconds) <= 0) return text;
    char byte;
    // Reading single bytes leaves whatever follows the end byte in the descriptor for the next
    // call.
    if (read(fd, &byte, 1) != 1) return text;
    text += byte;
    if (byte == end) return text;
  }
}

class SimProcess {
 public:
  // Starts instrument-sim with `arguments`; its standard input, output and error are
  // pipes held by the test.
  explicit SimProcess(const std::vector<std::string>& arguments) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The child must not keep the original pipe ends. If it held in[1], the write end of its own
    // standard input, it would never see that input end and CloseInput() would have no effect.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<std::string> words = {INSTRUMENT_SIM_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so they are taken only after the last
    // insertion, which could have moved them.
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, INSTRUMENT_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      // After a failed spawn the content of pid_ is unspecified, and Started() and the destructor
      // rely on its sign.
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here as well: while the test itself held out[1] or err[1],
    // reading to the end of the output would never finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, output_, errors_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Started() const { return pid_ > 0; }
  std::string FirstLine() { return ReadUpTo(output_, '\n'); }
  std::string Errors() { return ReadUpTo(errors_, '\0'); }
  void CloseInput() {
    close(input_);
    input_ = -1;
  }
  void Signal(int number) { kill(pid_, number); }
  // The exit status, or -1 when the process did not exit normally. A process that has
  // not ended within the patience is killed and reported, so that a stop that goes
  // unheard fails the test instead of hanging it.
  int Wait() {
    const int ending = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (ending >= 0) {
      pollfd ended = {ending, POLLIN, 0};
      if (poll(&ended, 1, PatienceMilliseconds) != 1) {
        ADD_FAILURE() << "instrument-sim did not end within " << PatienceMilliseconds
                      << " ms; killed";
        kill(pid_, SIGKILL);
      }
      close(ending);
    }
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1, errors_ = -1;
};

int OpenRawTerminal(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios settings;
  tcgetattr(fd, &settings);
  // With a terminal's usual settings a CR, which ends each frame, would be read as NL, and input
  // would be echoed.
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);
  return fd;
}

std::string Exchange(int fd, const std::string& frame) {
  if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return "";
  return ReadUpTo(fd, '\r');
}

std::string TerminalPath(const std::string& firstLine) {
  const std::string prefix = "serving on ";
  // Searching backwards from position 0 can match only at the start. A match also means the line
  // is not empty, which back() needs.
  if (firstLine.rfind(prefix, 0) != 0 || firstLine.back() != '\n') return "";
  return firstLine.substr(prefix.size(), firstLine.size() - prefix.size() - 1);
}

TEST(InstrumentSimProgramTest, ServesAPseudoTerminalUntilStopped) {
  for (int stopSignal : {SIGTERM, SIGINT}) {
    SimProcess sim({"--pty", "--static"});
    ASSERT_TRUE(sim.Started());
    const std::string path = TerminalPath(sim.FirstLine());
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    const int terminal = OpenRawTerminal(path);
    ASSERT_GE(terminal, 0);
    // Device 3 holds 1234, hex 04D2, at address 6: low byte first that is D204, with 00 at the
    // other six of its eight addresses. The checksum is the XOR of the characters after "@": 30,
    // 33, 52 and 44 give 15 for the request.
    EXPECT_EQ(Exchange(terminal, "@03RD15\r"), "@03RD00D204000000000067\r");
    // The characters before "@" must be skipped. 0014 is address 20 in hex, and the word 2C81
    // written there has to come back unchanged in the next exchange.
    EXPECT_EQ(Exchange(terminal, "junk@01W200142C8119\r"), "@01W264\r");
    EXPECT_EQ(Exchange(terminal, "@01RE00140211\r"), "@01RE2C816E\r");
    close(terminal);
    // A host that closes the terminal and comes back is served again.
    const int again = OpenRawTerminal(path);
    ASSERT_GE(again, 0);
    // The parameter is 50, hex 0032, sent low byte first as 3200.
    EXPECT_EQ(Exchange(again, "@02RE00140212\r"), "@02RE320014\r");
    close(again);
    sim.Signal(stopSignal);
    EXPECT_EQ(sim.Wait(), 0);
  }
}

// A shell starts a background job with SIGINT ignored; the simulator stops on it all the
// same, and on SIGTERM from a parent that ignores that.
TEST(InstrumentSimProgramTest, StopsOnASignalItWasStartedWithIgnored) {
  for (int stopSignal : {SIGINT, SIGTERM}) {
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(stopSignal, &ignore, &previous), 0);
    SimProcess sim({"--pty", "--static"});
    sigaction(stopSignal, &previous, nullptr);
    ASSERT_TRUE(sim.Started());
    EXPECT_EQ(sim.FirstLine().rfind("serving on /dev/pts/", 0), 0u);
    sim.Signal(stopSignal);
    EXPECT_EQ(sim.Wait(), 0) << strsignal(stopSignal);
  }
}

TEST(InstrumentSimProgramTest, KeepsALinkToItsPseudoTerminalWhileItServes) {
  char directory[] = "/tmp/instrument-sim-link-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string link = std::string(directory) + "/line";
  std::string firstPath;
  // A second simulator takes the link over from the first one's leftover, as a restarted
  // one does; each removes it when it stops.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      ASSERT_EQ(symlink("/dev/pts/stale", link.c_str()), 0);
    }
    SimProcess sim({"--pty", "--static", "--link", link});
    ASSERT_TRUE(sim.Started());
    const std::string path = TerminalPath(sim.FirstLine());
    char pointed[256] = {};
    ASSERT_GT(readlink(link.c_str(), pointed, sizeof pointed - 1), 0);
    EXPECT_EQ(std::string(pointed), path);
    const int terminal = OpenRawTerminal(link);
    ASSERT_GE(terminal, 0);
    EXPECT_EQ(Exchange(terminal, "@03RD15\r"), "@03RD00D204000000000067\r");
    close(terminal);
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_NE(access(link.c_str(), F_OK), 0);
    struct stat gone;
    EXPECT_NE(lstat(link.c_str(), &gone), 0) << "the link was left behind";
  }
  // Anything but a link is never replaced.
  const int file = open(link.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(file, 0);
  close(file);
  SimProcess refused({"--pty", "--link", link});
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_NE(refused.Errors().find("exists and is not a symbolic link"), std::string::npos);
  unlink(link.c_str());
  rmdir(directory);
}

// A host on TCP gets the same answers; when it goes away the next connection is served.
TEST(InstrumentSimProgramTest, ServesTcpOneConnectionAfterAnother) {
  SimProcess sim({"--tcp", "127.0.0.1:0", "--static"});
  ASSERT_TRUE(sim.Started());
  const std::string first = sim.FirstLine();
  const std::string prefix = "serving on tcp://127.0.0.1:";
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  const int port = std::stoi(first.substr(prefix.size()));
  for (int connection = 0; connection < 2; ++connection) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(Exchange(fd, "@03RD15\r"), "@03RD00D204000000000067\r");
    EXPECT_EQ(Exchange(fd, "@02RE00140212\r"), "@02RE320014\r");
    close(fd);
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(InstrumentSimProgramTest, StopsWhenItsInputCloses) {
  SimProcess served({});
  ASSERT_TRUE(served.Started());
  EXPECT_EQ(served.FirstLine().rfind("serving on /dev/pts/", 0), 0u);
  served.CloseInput();
  EXPECT_EQ(served.Wait(), 0);
}

TEST(InstrumentSimProgramTest, AppliesFaultsAndConfig) {
  char configPath[] = "/tmp/instrument-sim-test-XXXXXX";
  // mkstemp writes the chosen name over the X's, which is why configPath is a writable array.
  const int file = mkstemp(configPath);
  ASSERT_GE(file, 0);
  // Last address 6 leaves a block of two bytes, filled exactly by the word 300, hex 012C, sent as
  // 2C01.
  const std::string config = "device 9 last 6\nvalue 9 2005 fixed 300\n";
  ASSERT_EQ(write(file, config.data(), config.size()), static_cast<ssize_t>(config.size()));
  close(file);

  SimProcess sim({"--config", configPath, "--fault", "checksum=1"});
  ASSERT_TRUE(sim.Started());
  const int terminal = OpenRawTerminal(TerminalPath(sim.FirstLine()));
  ASSERT_GE(terminal, 0);
  const std::string reply = Exchange(terminal, "@09RD1F\r");
  EXPECT_EQ(reply.substr(0, 9), "@09RD2C01");
  // Nine characters up to the data, two of checksum and the CR: the fault may change the checksum
  // but not the length.
  EXPECT_EQ(reply.size(), 12u);
  EXPECT_NE(reply, "@09RD2C016F\r");  // every checksum is wrong
  close(terminal);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  unlink(configPath);
}

// A config file of `size` bytes of short comment lines, in a temporary file; its path.
std::string ConfigOfSize(std::size_t size) {
  char path[] = "/tmp/instrument-sim-test-XXXXXX";
  const int file = mkstemp(path);
  if (file < 0) return "";
  std::string lines;
  for (int i = 0; i < 4096; ++i) lines += "# a comment line of some length, as people write\n";
  for (std::size_t written = 0; written < size;) {
    const std::size_t count = std::min(lines.size(), size - written);
    if (write(file, lines.data(), count) != static_cast<ssize_t>(count)) break;
    written += count;
  }
  close(file);
  return path;
}

TEST(InstrumentSimProgramTest, RefusesConfigsPastTheLimitsWithoutAborting) {
  // A line of NUL bytes past 64 KiB: refused at its first line. (/dev/zero, a device, is
  // refused before it is read: see BadUseExitsWithStatusTwo.)
  char zeros[] = "/tmp/instrument-sim-test-XXXXXX";
  const int zeroFile = mkstemp(zeros);
  ASSERT_GE(zeroFile, 0);
  const std::string line(70000, '\0');
  ASSERT_EQ(write(zeroFile, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(zeroFile);
  SimProcess zero({"--pty", "--config", zeros});
  ASSERT_TRUE(zero.Started());
  EXPECT_EQ(zero.Wait(), 2);
  EXPECT_EQ(zero.Errors(), std::string("instrument-sim: ") + zeros +
                               ":1: the line is too long: more than 65536 bytes\n");
  unlink(zeros);

  const std::string large = ConfigOfSize(16 * 1024 * 1024 + 1);
  ASSERT_FALSE(large.empty());
  SimProcess tooLarge({"--pty", "--config", large});
  ASSERT_TRUE(tooLarge.Started());
  EXPECT_EQ(tooLarge.Wait(), 2);
  EXPECT_EQ(tooLarge.Errors(),
            "instrument-sim: " + large + ": too large: more than 16777216 bytes (16 MiB)\n");
  unlink(large.c_str());
}

TEST(InstrumentSimProgramTest, ErrorsReachTheTerminalEscaped) {
  char configPath[] = "/tmp/instrument-sim-test-XXXXXX";
  const int file = mkstemp(configPath);
  ASSERT_GE(file, 0);
  const std::string config = "device 1 last 9\nvalue 1 2005 fixed \x1B]0;owned\x07\x1B[2J\n";
  ASSERT_EQ(write(file, config.data(), config.size()), static_cast<ssize_t>(config.size()));
  close(file);
  SimProcess sim({"--config", configPath});
  ASSERT_TRUE(sim.Started());
  EXPECT_EQ(sim.Wait(), 2);
  EXPECT_EQ(sim.Errors(), std::string("instrument-sim: ") + configPath +
                              ":2: \"\\x1B]0;owned\\x07\\x1B[2J\" is not a number\n");
  unlink(configPath);

  // A device path from the command line, with a line feed and a bidi override in it.
  SimProcess device({"--device", "/nonexistent/a\nb\xE2\x80\xAE"});
  ASSERT_TRUE(device.Started());
  EXPECT_EQ(device.Wait(), 1);
  EXPECT_EQ(device.Errors(),
            "instrument-sim: /nonexistent/a\\nb\\u202E: No such file or directory\n");
}

TEST(InstrumentSimProgramTest, BadUseExitsWithStatusTwo) {
  SimProcess sim({"--fault", "noise=1"});
  ASSERT_TRUE(sim.Started());
  EXPECT_EQ(sim.Wait(), 2);
  const std::string errors = sim.Errors();
  EXPECT_EQ(errors.rfind("instrument-sim: unknown fault \"noise\"", 0), 0u) << errors;
  EXPECT_NE(errors.find("\ntry 'instrument-sim --help'\n"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("usage:"), std::string::npos) << errors;

  SimProcess config({"--config", "/dev/null/none", "--pty"});
  ASSERT_TRUE(config.Started());
  EXPECT_EQ(config.Wait(), 2);
  EXPECT_EQ(config.Errors(), "instrument-sim: /dev/null/none: cannot open: Not a directory\n");

  // A device is no config: /dev/zero would never end.
  SimProcess device({"--config", "/dev/zero", "--pty"});
  ASSERT_TRUE(device.Started());
  EXPECT_EQ(device.Wait(), 2);
  EXPECT_EQ(device.Errors(),
            "instrument-sim: /dev/zero: is a character device, not a file to read\n");

  SimProcess help({"--help"});
  ASSERT_TRUE(help.Started());
  EXPECT_EQ(help.FirstLine().rfind("usage: instrument-sim", 0), 0u);
  EXPECT_EQ(help.Wait(), 0);

  SimProcess version({"--version"});
  ASSERT_TRUE(version.Started());
  EXPECT_EQ(version.FirstLine().rfind("instrument-sim ", 0), 0u);
  EXPECT_EQ(version.Wait(), 0);

  SimProcess serial({"--device", "/nonexistent/ttyS9@9600"});
  ASSERT_TRUE(serial.Started());
  EXPECT_EQ(serial.Wait(), 1);
  EXPECT_EQ(serial.Errors(), "instrument-sim: /nonexistent/ttyS9: No such file or directory\n");
}

// A config FIFO whose writer sends nothing: SIGTERM ends the wait at once, with a line
// that says so (exit status 1). The test's open for writing returns once the simulator
// has opened the FIFO, after its signal handling is in place.
TEST(InstrumentSimProgramTest, AStopEndsTheWaitForAConfigPipe) {
  const std::string fifo =
      testing::TempDir() + "instrument_sim_config_" + std::to_string(getpid()) + ".fifo";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SimProcess sim({"--config", fifo, "--pty"});
  ASSERT_TRUE(sim.Started());
  // Returns once the simulator has the FIFO open; were it not to come, a reader of the
  // test's own releases the open after the patience. That reader stays open until the
  // writer's open has returned, so an open that starts only after it still returns.
  std::promise<int> opened;
  std::future<int> writerOpened = opened.get_future();
  std::thread opening([&] { opened.set_value(open(fifo.c_str(), O_WRONLY | O_CLOEXEC)); });
  const bool simulatorOpened =
      writerOpened.wait_for(std::chrono::milliseconds(PatienceMilliseconds)) ==
      std::future_status::ready;
  const int fallbackReader =
      simulatorOpened ? -1 : open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  opening.join();
  if (fallbackReader >= 0) close(fallbackReader);
  const int writer = writerOpened.get();
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(simulatorOpened) << "instrument-sim did not open the FIFO within "
                               << PatienceMilliseconds << " ms";
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 1);
  EXPECT_EQ(sim.Errors(), "instrument-sim: " + fifo +
                              ": stopped while waiting for the pipe's writer, nothing read\n");
  close(writer);
  unlink(fifo.c_str());
}

}  // namespace
