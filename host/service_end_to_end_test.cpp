// pollhost as systemd runs it: the notification socket and the journal's priorities.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/testing/end_to_end_support.h"
#include "host/testing/subprocess.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// A notification socket as systemd keeps one: an abstract datagram socket, named with
// '@' in NOTIFY_SOCKET. What arrives is kept with when it arrived.
class FakeNotifySocket {
 public:
  struct Datagram {
    std::chrono::steady_clock::time_point Time;
    std::string Text;
  };

  FakeNotifySocket() {
    name_ = "@asciidrv-notify-test-" + std::to_string(getpid());
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name_.data() + 1, name_.size() - 1);
    bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address),
                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size())) == 0;
    receiver_ = std::thread([this] { Receive(); });
  }
  ~FakeNotifySocket() {
    stop_ = true;
    if (receiver_.joinable()) receiver_.join();
    close(fd_);
  }
  bool Bound() const { return bound_; }
  const std::string& Name() const { return name_; }
  // REQUIRES: the program that sent them has ended.
  std::vector<Datagram> Received() {
    stop_ = true;
    if (receiver_.joinable()) receiver_.join();
    return received_;
  }

 private:
  void Receive() {
    char buffer[4096];
    // Until told to stop, and then what is still queued.
    while (true) {
      pollfd readable{fd_, POLLIN, 0};
      const int ready = poll(&readable, 1, 50);
      if (ready <= 0) {
        if (stop_) return;
        continue;
      }
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got > 0)
        received_.push_back({std::chrono::steady_clock::now(), std::string(buffer, got)});
    }
  }

  std::string name_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::thread receiver_;
  std::vector<Datagram> received_;
};

TEST(ServiceTest, TellsTheServiceManagerReadyStatusWatchdogAndStopping) {
  FakeNotifySocket manager;
  ASSERT_TRUE(manager.Bound());
  constexpr int WatchdogMilliseconds = 1000;
  // Two ports, three cycles, pauses of three watchdog halves: pings must come from the
  // pauses too.
  const ProgramRun run = RunProgram(
      {"/usr/bin/env", "NOTIFY_SOCKET=" + manager.Name(),
       "WATCHDOG_USEC=" + std::to_string(WatchdogMilliseconds * 1000), PollhostPath, "--port",
       "1=sim", "--port", "2=sim", "--channels",
       WriteScratchFile("service.csv",
                        "port,key,device,code,channel,write,value,name\n"
                        "1,1,1,500,2006,0,,a\n2,1,1,500,2006,0,,b\n2,2,2,500,1050,0,,gone\n"),
       "--cycles", "3", "--interval", "1500", "--json"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const std::vector<FakeNotifySocket::Datagram> received = manager.Received();
  ASSERT_FALSE(received.empty());

  int ready = 0;
  int statuses = 0;
  std::vector<std::chrono::steady_clock::time_point> watchdogs;
  for (const FakeNotifySocket::Datagram& datagram : received) {
    if (datagram.Text.rfind("READY=1\n", 0) == 0) {
      ++ready;
      // Both ports have run their first cycle: one value each, one failure.
      EXPECT_EQ(datagram.Text,
                "READY=1\nSTATUS=polling: 1 cycles, 2 values, 1 failures, 0 unserved");
    }
    if (datagram.Text.find("STATUS=") != std::string::npos) ++statuses;
    if (datagram.Text == "WATCHDOG=1") watchdogs.push_back(datagram.Time);
  }
  EXPECT_EQ(ready, 1);
  EXPECT_GE(statuses, 2);  // and later ones with the cycles counted on
  EXPECT_EQ(received.back().Text, "STOPPING=1");
  // Three seconds of pauses: a WATCHDOG=1 at least every watchdog time.
  ASSERT_GE(watchdogs.size(), 3u);
  for (std::size_t i = 1; i < watchdogs.size(); ++i) {
    EXPECT_LE(watchdogs[i] - watchdogs[i - 1], std::chrono::milliseconds(WatchdogMilliseconds))
        << "between WATCHDOG=1 " << i << " and " << i + 1;
  }
}

// systemctl reload: RELOADING=1 with the time on the monotonic clock before the reload,
// READY=1 after it.
TEST(ServiceTest, AReloadIsToldAsReloadingThenReady) {
  FakeNotifySocket manager;
  ASSERT_TRUE(manager.Bound());
  RunningSettings settings;
  settings.CaptureErrors = true;
  RunningProgram host({"/usr/bin/env", "NOTIFY_SOCKET=" + manager.Name(), PollhostPath, "--cycles",
                       "0", "--interval", "20", "--json"},
                      settings);
  std::string line;
  while (host.ReadLine(&line) && line.find("\"event\":\"cycle\"") == std::string::npos) {
  }
  const auto signalled = std::chrono::steady_clock::now();
  host.Signal(SIGHUP);
  while (host.ReadErrorLine(&line) && line.find("reloaded") == std::string::npos) {
  }
  EXPECT_THAT(line, HasSubstr("reloaded the demo table: nothing changed"));
  std::string rest;
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(&rest), 0);

  const std::vector<FakeNotifySocket::Datagram> received = manager.Received();
  std::vector<std::string> texts;
  for (const FakeNotifySocket::Datagram& datagram : received) texts.push_back(datagram.Text);
  auto reloading = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
    return text.rfind("RELOADING=1\nMONOTONIC_USEC=", 0) == 0;
  });
  ASSERT_NE(reloading, texts.end());
  // The time is this machine's monotonic clock, taken after the signal was sent.
  const long long sent =
      std::chrono::duration_cast<std::chrono::microseconds>(signalled.time_since_epoch()).count();
  EXPECT_GE(std::stoll(reloading->substr(reloading->find('=', 12) + 1)), sent);
  EXPECT_NE(std::find(reloading + 1, texts.end(), "READY=1"), texts.end());
  EXPECT_EQ(texts.back(), "STOPPING=1");
}

// Standard error is the journal when JOURNAL_STREAM names it: each line its priority.
TEST(ServiceTest, LinesOnTheJournalCarryTheirPriority) {
  const std::string inJournal =
      "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$0\" \"$@\"";
  ProgramRun run = RunProgram({"/bin/sh", "-c", inJournal, PollhostPath, "--bogus"});
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_THAT(run.Err, StartsWith("<3>pollhost: unknown option --bogus\n<3>"));

  run = RunProgram(
      {"/bin/sh", "-c", inJournal, PollhostPath, "--cycles", "1", "--interval", "0", "--trace"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_THAT(run.Err, StartsWith("<6>"));
  for (std::size_t at = run.Err.find('\n'); at + 1 < run.Err.size();
       at = run.Err.find('\n', at + 1))
    EXPECT_EQ(run.Err.compare(at + 1, 3, "<6>"), 0) << run.Err.substr(at + 1, 40);

  // Another stream in JOURNAL_STREAM: lines as they are.
  run = RunProgram({"/usr/bin/env", "JOURNAL_STREAM=1:1", PollhostPath, "--bogus"});
  EXPECT_THAT(run.Err, StartsWith("pollhost: unknown option --bogus\n"));
}

}  // namespace
