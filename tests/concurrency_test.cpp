// Host threads using the module at once: intake and cycles on several ports (some ports
// polled from two threads), while another thread keeps switching read-back. Run it in the
// ThreadSanitizer build as well.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "tests/module_fixture.h"

namespace {

class Concurrency : public ModuleTest {};

constexpr int PortCount = 4;
constexpr int RoundsPerPort = 120;

// Keys tell what a request was: port, round, kind.
enum Kind { ValueRead = 0, ParameterRead = 1, ParameterWrite = 2 };
int KeyOf(int port, int round, Kind kind) { return port * 1000000 + round * 10 + kind; }
Kind KindOf(int key) { return static_cast<Kind>(key % 10); }

TEST_F(Concurrency, EveryAppendedRequestIsServedExactlyOnce) {
  StartWithFakeHost();
  std::atomic<bool> stop{false};
  std::atomic<int> busyCycles{0};
  std::atomic<int> switches{0};

  std::vector<std::thread> threads;
  for (int port = 1; port <= PortCount; ++port) {
    threads.emplace_back([&, port] {
      for (int round = 0; round < RoundsPerPort; ++round) {
        AppendValue(port, KeyOf(port, round, ValueRead), 1 + round % 3, 1005 + round % 4);
        if (round % 3 == 0)
          AppendParameter(port, KeyOf(port, round, ParameterRead), 1, 2012, 0, "");
        if (round % 5 == 0) {
          const std::string value = std::to_string(round);
          AppendParameter(port, KeyOf(port, round, ParameterWrite), 2, 2030, 1, value.c_str());
        }
        if (DoRead(port) == 0) ++busyCycles;
        // A second host thread polling the neighbouring port.
        if (round % 2 == 0 && DoRead(port % PortCount + 1) == 0) ++busyCycles;
      }
    });
  }
  std::thread switcher([&] {
    while (!stop.load()) {
      EXPECT_EQ(SetParaReadBack(switches.fetch_add(1) % 2 == 0 ? 1.0 : 0.0), 1);
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  stop = true;
  switcher.join();

  // Whatever is still queued is served now, by one cycle per port.
  for (int port = 1; port <= PortCount; ++port) EXPECT_EQ(DoRead(port), 1);

  std::map<int, int> deliveries;
  for (const int key : DeliveredKeys()) ++deliveries[key];
  EXPECT_TRUE(Host().Reports().empty());
  for (int port = 1; port <= PortCount; ++port) {
    for (int round = 0; round < RoundsPerPort; ++round) {
      EXPECT_EQ(deliveries[KeyOf(port, round, ValueRead)], 1) << port << "/" << round;
      if (round % 3 == 0) {
        EXPECT_EQ(deliveries[KeyOf(port, round, ParameterRead)], 1) << port << "/" << round;
      }
      if (round % 5 == 0) {
        EXPECT_LE(deliveries[KeyOf(port, round, ParameterWrite)], 1) << port << "/" << round;
      }
    }
  }
  for (const auto& [key, count] : deliveries) {
    EXPECT_TRUE(KindOf(key) <= ParameterWrite) << "unknown key " << key;
  }

  // Each write was sent once: distinct values give distinct frames on a port.
  std::map<int, std::multiset<std::string>> writes;
  for (const HostCall& call : Host().Calls()) {
    if (call.Service == HostService::WritePort && call.Bytes.compare(3, 2, "W2") == 0) {
      writes[call.Port].insert(call.Bytes);
    }
  }
  for (int port = 1; port <= PortCount; ++port) {
    const std::multiset<std::string>& frames = writes[port];
    EXPECT_EQ(frames.size(), static_cast<std::size_t>((RoundsPerPort + 4) / 5)) << port;
    EXPECT_EQ(std::set<std::string>(frames.begin(), frames.end()).size(), frames.size()) << port;
  }
  RecordProperty("busy_cycles", busyCycles.load());
  RecordProperty("read_back_switches", switches.load());
}

}  // namespace
