// Host threads using the module at once: intake and cycles on several ports (some ports
// polled from two threads), while another thread keeps switching read-back. Run it in the
// ThreadSanitizer build as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

// How long a probe from another thread may take before the test counts it as stuck behind
// DriverLock. It bounds a wait that otherwise ends in milliseconds, so that a held lock
// fails the test instead of hanging it.
constexpr std::chrono::seconds ProbeWaitLimit{5};

TEST_F(Concurrency, DriverLockIsFreeDuringEveryHostCallOfACycle) {
  StartWithFakeHost();
  const HostService services[] = {
      HostService::GetTime,     HostService::LockPort,      HostService::PreparePort,
      HostService::WritePort,   HostService::ReadPortUntil, HostService::DeliverData,
      HostService::ReportError,
  };
  for (const HostService service : services) {
    SCOPED_TRACE(HostServiceName(service));
    Host().Reset();
    // Port 7's cycle calls every service: a write with read-back, a value read, and a
    // request that fails before its exchange.
    AppendParameter(7, 1, 1, 2020, 1, "300");
    AppendValue(7, 2, 1, 1005);
    AppendValue(7, 3, 300, 1005, "far");

    // At the cycle's first call of `service`, another host thread queues a request for
    // port 3 and runs port 3's cycle; the service waits (bounded) for it to finish.
    const std::thread::id cycleThread = std::this_thread::get_id();
    std::future<int> otherCycle;
    bool otherCycleFinished = false;
    auto probe = [&] {
      if (std::this_thread::get_id() != cycleThread || otherCycle.valid()) return;
      otherCycle = std::async(std::launch::async, [this] {
        if (AppendValue(3, 30, 2, 1005) != 1) return -1;
        return DoRead(3);
      });
      otherCycleFinished = otherCycle.wait_for(ProbeWaitLimit) == std::future_status::ready;
    };
    FakeHost& host = Host();
    switch (service) {
      case HostService::GetTime:
        host.OnGetTime([&] {
          probe();
          return host.DefaultGetTime();
        });
        break;
      case HostService::LockPort:
        host.OnLockPort([&](int port, int mode, int reserved) {
          probe();
          return host.DefaultLockPort(port, mode, reserved);
        });
        break;
      case HostService::PreparePort:
        host.OnPreparePort([&](int port) {
          probe();
          host.DefaultPreparePort(port);
        });
        break;
      case HostService::WritePort:
        host.OnWritePort([&](int port, const CString* frame, int reserved) {
          probe();
          host.DefaultWritePort(port, frame, reserved);
        });
        break;
      case HostService::ReadPortUntil:
        host.OnReadPortUntil([&](int port, int terminator, CString* reply) {
          probe();
          host.DefaultReadPortUntil(port, terminator, reply);
        });
        break;
      case HostService::DeliverData:
        host.OnDeliverData([&](CRawData* data, int reserved) {
          probe();
          host.DefaultDeliverData(data, reserved);
        });
        break;
      case HostService::ReportError:
        host.OnReportError([&](const CString& text) {
          probe();
          host.DefaultReportError(text);
        });
        break;
    }

    EXPECT_EQ(DoRead(7), 1);
    ASSERT_TRUE(otherCycle.valid()) << "the cycle never called the service";
    EXPECT_TRUE(otherCycleFinished) << "AppendRead or DoRead waited for port 7's cycle";
    EXPECT_EQ(otherCycle.get(), 1) << "DoRead found DriverLock busy";
    std::multiset<int> keys;
    for (const int key : DeliveredKeys()) keys.insert(key);
    EXPECT_EQ(keys, (std::multiset<int>{1, 2, 30}));
  }
}

}  // namespace
