/*
 * Drives PortTransaction against the fake host and ReplyCheck against a table of replies. The
 * transaction tests queue a reply or replace one port service, run an exchange, and then read the
 * fake host's record of calls to see which services ran and in what order. They cover the plain
 * exchange, concurrent use of one port, a refused lock, and exceptions raised before and during
 * the release. ReplyCheck needs no host, so its test stands outside the fixture.
 */
#include "protocol/port_transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/classlib/exceptions.h"
#include "protocol/frame_builder.h"
#include "protocol/hex_text.h"
#include "tests/fake_host.h"
#include "tests/module_texts_hex.h"

namespace {

CString Text(const std::string& bytes) {
  return CString(bytes.data(), static_cast<int>(bytes.size()));
}

// The tests share one FakeHost instance, so it is reset before and after each of them; otherwise
// replies, replaced services and recorded calls could carry over into the next test.
class PortTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeHost::Instance().Reset(); }
  void TearDown() override { FakeHost::Instance().Reset(); }

  FakeHost& host_ = FakeHost::Instance();
  const HostServices services_ = FakeHost::Services();
};

TEST_F(PortTransactionTest, HoldsThePortForExactlyOneExchangeInOrder) {
  host_.QueueReply("@01RD2C0167\r");
  CString reply;
  // A preset text, because an empty one could not show that success leaves failure unwritten.
  CString failure = "untouched";
  ASSERT_TRUE(PortTransaction(services_, 7, "@01RD17\r", reply, failure));

  // Mode 1 acquires the port and mode 0 releases it; 13 is the CR on which reading stops. The
  // Sleep after the release is not a host service and so does not appear in the list.
  EXPECT_EQ(host_.CallNames(),
            (std::vector<std::string>{"LockPort(7,1)", "PreparePort(7)", "WritePort(7)",
                                      "ReadPortUntil(7,13)", "LockPort(7,0)"}));
  const std::vector<HostCall> calls = host_.Calls();
  EXPECT_EQ(calls[0].Reserved, 0);
  EXPECT_EQ(calls[2].Bytes, "@01RD17\r");
  EXPECT_EQ(calls[2].Mode, 0);  // WritePort's third argument
  EXPECT_EQ(calls[4].Reserved, 0);
  EXPECT_EQ(BytesOf(reply), "@01RD2C0167\r");
  EXPECT_EQ(BytesOf(failure), "untouched");
  EXPECT_FALSE(host_.PortHeld(7));
  EXPECT_EQ(host_.UnlockedPortUses(), 0);
}

TEST_F(PortTransactionTest, TheTerminatorIsTheByteReadFromD) {
  // Ties the constant to the text form: "D" is read as 13, which is CR.
  EXPECT_EQ(HexToByte("D"), FrameTerminator);
  EXPECT_EQ(FrameTerminator, '\r');
}

// Several threads exchange frames on one port at once: every exchange holds the port for
// itself, so each thread gets the answer to its own frame.
TEST_F(PortTransactionTest, ConcurrentExchangesOnOnePortAreKeptApart) {
  constexpr int Threads = 4;
  constexpr int ExchangesPerThread = 200;
  // Atomic because the threads may increment it at the same time.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    // t is copied because the loop changes it while threads are starting. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      char body[8];
      // Each thread gets its own device number, "01RD" to "04RD", so that a reply can be matched
      // to the thread that asked for it.
      std::snprintf(body, sizeof body, "%02XRD", t + 1);
      const std::string frame = FakeHost::Frame(body);
      for (int i = 0; i < ExchangesPerThread; ++i) {
        CString reply;
        CString failure;
        // Characters 1 to 4 of the reply hold the device number and the command letters. A reply
        // meant for another thread differs in the device number and counts as a mismatch.
        if (!PortTransaction(services_, 9, Text(frame), reply, failure) ||
            BytesOf(reply).compare(1, 4, body) != 0) {
          ++mismatches;
        }
      }
    });
  }
  // The totals below are final only once the threads have ended: 4 x 200 = 800 writes are
  // expected.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(host_.UnlockedPortUses(), 0);
  EXPECT_EQ(host_.UnbalancedReleases(), 0);
  EXPECT_EQ(host_.CallCount(HostService::WritePort), Threads * ExchangesPerThread);
}

TEST_F(PortTransactionTest, ANeverArrivingReplyStillCompletesTheExchange) {
  host_.QueueReply("");
  CString reply;
  CString failure;
  // True although nothing arrived: the transaction does not judge the reply, and ReplyCheck is
  // what refuses an empty one.
  EXPECT_TRUE(PortTransaction(services_, 3, "@01RD17\r", reply, failure));
  EXPECT_TRUE(reply.IsEmpty());
  EXPECT_TRUE(failure.IsEmpty());
  // One acquire and one release, so the port is given back even without a reply.
  EXPECT_EQ(host_.CallCount(HostService::LockPort), 2);
}

TEST_F(PortTransactionTest, ALockRefusalCallsNothingElse) {
  // A result of 0 is the host's refusal of the lock.
  host_.OnLockPort([](int, int, int) { return 0; });
  CString reply;
  CString failure;
  EXPECT_FALSE(PortTransaction(services_, 7, "@01RD17\r", reply, failure));
  EXPECT_EQ(HexOfBytes(BytesOf(failure)), PortTimeoutHex);
  // No release may follow a refused acquire, since this exchange never held the port.
  EXPECT_EQ(host_.CallNames(), std::vector<std::string>{"LockPort(7,1)"});
  EXPECT_TRUE(reply.IsEmpty());
}

// Exceptions of different C++ types, thrown by one service while the port is held: each
// reaches the caller as the same object, after one release of the port.
struct PortFault {
  int Identity;
};

// Runs three services against three kinds of exception, nine combinations in all. The kinds matter
// because a handler for one class hierarchy would miss the others; only a catch of everything
// releases the port for each.
TEST_F(PortTransactionTest, AnExceptionWhileThePortIsHeldReleasesItOnceAndPassesOn) {
  enum class Thrower { PreparePort, WritePort, ReadPortUntil };
  enum class Kind { ClassLibraryPointer, StandardException, PlainValue };
  for (const Thrower thrower : {Thrower::PreparePort, Thrower::WritePort, Thrower::ReadPortUntil}) {
    for (const Kind kind : {Kind::ClassLibraryPointer, Kind::StandardException, Kind::PlainValue}) {
      // Each combination starts from a fresh host: the release count below must cover this pass
      // alone, and the replaced service refers to locals of its own pass.
      host_.Reset();
      // Created for every kind, though only one throws it, so that the single Delete after the
      // handlers is right in each pass.
      CFileException* const thrownPointer = new CFileException(CFileException::hardIO);
      const auto raise = [&] {
        switch (kind) {
          case Kind::ClassLibraryPointer:
            throw thrownPointer;
          case Kind::StandardException:
            throw std::runtime_error("line dropped");
          case Kind::PlainValue:
            throw PortFault{41};
        }
      };
      switch (thrower) {
        case Thrower::PreparePort:
          host_.OnPreparePort([&](int) { raise(); });
          break;
        case Thrower::WritePort:
          host_.OnWritePort([&](int, const CString*, int) { raise(); });
          break;
        case Thrower::ReadPortUntil:
          host_.OnReadPortUntil([&](int, int, CString*) { raise(); });
          break;
      }
      SCOPED_TRACE(testing::Message() << "thrower " << static_cast<int>(thrower) << ", kind "
                                      << static_cast<int>(kind));

      CString reply;
      CString failure;
      bool caughtTheSameObject = false;
      try {
        PortTransaction(services_, 5, "@01RD17\r", reply, failure);
      } catch (CFileException* caught) {
        // Equal pointers show that the original object was passed on, not a replacement. Including
        // kind in the test makes a pass fail if the wrong type arrives.
        caughtTheSameObject = kind == Kind::ClassLibraryPointer && caught == thrownPointer;
      } catch (const std::runtime_error& caught) {
        caughtTheSameObject =
            kind == Kind::StandardException && std::string(caught.what()) == "line dropped";
      } catch (const PortFault& caught) {
        caughtTheSameObject = kind == Kind::PlainValue && caught.Identity == 41;
      }
      EXPECT_TRUE(caughtTheSameObject);
      thrownPointer->Delete();

      EXPECT_EQ(HexOfBytes(BytesOf(failure)), PortExceptionHex);
      int releases = 0;
      for (const HostCall& call : host_.Calls()) {
        // The condition counts as 0 or 1, so this adds up the release calls only.
        releases += call.Service == HostService::LockPort && call.Mode == LockPortRelease;
      }
      EXPECT_EQ(releases, 1);
      // The release must also come last: no service may touch the port after it.
      EXPECT_EQ(host_.Calls().back().Service, HostService::LockPort);
      EXPECT_FALSE(host_.PortHeld(5));
      EXPECT_EQ(host_.UnbalancedReleases(), 0);
    }
  }
}

TEST_F(PortTransactionTest, AReleaseThatRaisesIsNotRepeated) {
  host_.OnLockPort([](int port, int mode, int reserved) {
    // Only the release raises; the acquire goes to the default, so the exchange gets as far as
    // giving the port back.
    if (mode == LockPortRelease) throw PortFault{7};
    return FakeHost::Instance().DefaultLockPort(port, mode, reserved);
  });
  CString reply;
  CString failure;
  EXPECT_THROW(PortTransaction(services_, 2, "@01RD17\r", reply, failure), PortFault);
  EXPECT_EQ(HexOfBytes(BytesOf(failure)), PortExceptionHex);
  // The acquire and one attempted release. PortTransaction clears held before that attempt, so its
  // handler does not release a second time.
  EXPECT_EQ(host_.CallCount(HostService::LockPort), 2);
}

TEST(ReplyCheckTest, AcceptsAReplyOnItsChecksumAlone) {
  struct Case {
    const char* shape;
    std::string reply;
    bool accepted;
    const char* failureHex;
  };
  // In "@01RD17Z" the body is "01RD" with XOR 17, and the last character is never looked at.
  // "@01RD081F" without its CR shifts the cut: "81" is compared with 27, the XOR of "01RD0".
  // Replies of two to four characters have an empty body with XOR 00, so "00" in the checksum
  // place passes and "01" does not. A single "0" cannot supply two checksum characters.
  const Case cases[] = {
      {"valid", "@01RD081F\r", true, ""},
      {"valid, value block", "@01RD1E2C01FF13\r", true, ""},
      {"checksum in lower case", "@01RD081f\r", false, ChecksumHex},
      {"wrong checksum", "@01RD0820\r", false, ChecksumHex},
      {"no terminator", "@01RD081F", false, ChecksumHex},
      {"no terminator, shifted characters match", "@01RD17Z", true, ""},
      {"neither @ nor CR is required", "X01RD17Y", true, ""},
      {"other device and command letters", FakeHost::Frame("7FWX08"), true, ""},
      {"four characters, 00", "@00\r", true, ""},
      {"four characters, 01", "@01\r", false, ChecksumHex},
      {"three characters beginning 00", "00\r", true, ""},
      {"three characters beginning 0", "0A\r", false, ChecksumHex},
      {"two characters 00", "00", true, ""},
      {"one character 0", "0", false, ChecksumHex},
      {"empty", "", false, EmptyReplyHex},
  };
  for (const Case& c : cases) {
    CString failure = "untouched";
    EXPECT_EQ(ReplyCheck(Text(c.reply), failure), c.accepted) << c.shape;
    if (c.accepted) {
      EXPECT_EQ(BytesOf(failure), "untouched") << c.shape;
    } else {
      EXPECT_EQ(HexOfBytes(BytesOf(failure)), c.failureHex) << c.shape;
    }
  }
}

}  // namespace
