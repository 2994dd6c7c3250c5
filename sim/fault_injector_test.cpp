#include "sim/fault_injector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/wire_codec.h"

namespace sim {
namespace {

// Replies of every shape the bank sends: a value block, parameter values of each width,
// and acknowledgements, among them some whose hex holds no letter at all (lower case
// changes nothing there).
const char* const Replies[] = {
    "@01RD002C01000005AC000000000000000000000000000000000000000000000000000000000060\r",
    "@01REC86D\r",
    "@01RE2C0166\r",
    "@01RE04C8000069\r",
    "@02RE320014\r",
    "@01W264\r",
    "@01W167\r",
    "@01W462\r",
    "@03RD00D204000000000067\r",
};

enum class Kind { Checksum, Silence, Garbage, Lowercase, Truncate };

FaultRates OnlyKind(Kind kind, double share) {
  FaultRates rates;
  switch (kind) {
    case Kind::Checksum:
      rates.Checksum = share;
      break;
    case Kind::Silence:
      rates.Silence = share;
      break;
    case Kind::Garbage:
      rates.Garbage = share;
      break;
    case Kind::Lowercase:
      rates.Lowercase = share;
      break;
    case Kind::Truncate:
      rates.Truncate = share;
      break;
  }
  return rates;
}

// What the faulty reply of each kind must look like, besides failing the check.
void ExpectShape(Kind kind, const std::string& reply, const std::string& sent) {
  switch (kind) {
    case Kind::Checksum:
      EXPECT_EQ(sent.size(), reply.size());
      EXPECT_EQ(sent.substr(0, sent.size() - 3), reply.substr(0, reply.size() - 3));
      break;
    case Kind::Silence:
      EXPECT_EQ(sent, "");
      break;
    case Kind::Garbage:
      ASSERT_GE(sent.size(), 2u);
      EXPECT_EQ(sent.back(), '\r');
      for (size_t i = 0; i + 1 < sent.size(); ++i) {
        EXPECT_TRUE(sent[i] >= ' ' && sent[i] <= '~') << static_cast<int>(sent[i]);
      }
      break;
    case Kind::Lowercase: {
      ASSERT_EQ(sent.size(), reply.size());
      EXPECT_EQ(sent.substr(3, 2), reply.substr(3, 2));  // the command letters stay
      std::string upper = sent;
      for (char& c : upper) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
      }
      EXPECT_EQ(upper.substr(0, upper.size() - 3), reply.substr(0, reply.size() - 3));
      for (size_t i = 5; i < sent.size(); ++i) {
        EXPECT_FALSE(sent[i] >= 'A' && sent[i] <= 'F') << sent;
      }
      break;
    }
    case Kind::Truncate:
      ASSERT_FALSE(sent.empty());
      EXPECT_LT(sent.size(), reply.size());
      EXPECT_EQ(reply.substr(0, sent.size()), sent);
      break;
  }
}

// Each kind alone at 30 %: about that share of replies is faulty, every faulty one fails
// the host's checksum check, and the others are sent unchanged.
TEST(FaultInjectorTest, EachKindFailsTheCheckAtItsShare) {
  for (Kind kind :
       {Kind::Checksum, Kind::Silence, Kind::Garbage, Kind::Lowercase, Kind::Truncate}) {
    FaultInjector injector;
    injector.Configure(OnlyKind(kind, 0.3), 11);
    int faulty = 0, total = 0;
    for (int round = 0; round < 400; ++round) {
      for (const char* reply : Replies) {
        const SimReply sent = injector.Apply(reply);
        ++total;
        EXPECT_EQ(sent.DelayMilliseconds, 0);
        if (sent.Bytes == reply) continue;
        ++faulty;
        EXPECT_FALSE(ReplyPassesCheck(sent.Bytes))
            << "kind " << static_cast<int>(kind) << " sent " << sent.Bytes;
        ExpectShape(kind, reply, sent.Bytes);
      }
    }
    const double share = static_cast<double>(faulty) / total;
    EXPECT_NEAR(share, 0.3, 0.03) << "kind " << static_cast<int>(kind);
  }
}

// At share 1 no reply gets through, also those with no hex letter at all ("@01W264",
// "@02RE320014"), which lower case would leave valid.
TEST(FaultInjectorTest, EachKindAtShareOneSpoilsEveryReply) {
  for (Kind kind :
       {Kind::Checksum, Kind::Silence, Kind::Garbage, Kind::Lowercase, Kind::Truncate}) {
    FaultInjector injector;
    injector.Configure(OnlyKind(kind, 1), 4);
    for (int round = 0; round < 200; ++round) {
      for (const char* reply : Replies) {
        const std::string sent = injector.Apply(reply).Bytes;
        EXPECT_NE(sent, reply) << "kind " << static_cast<int>(kind);
        EXPECT_FALSE(ReplyPassesCheck(sent)) << "kind " << static_cast<int>(kind) << " " << sent;
      }
    }
  }
}

TEST(FaultInjectorTest, NoFaultsByDefault) {
  FaultInjector injector;
  for (const char* reply : Replies) EXPECT_EQ(injector.Apply(reply).Bytes, reply);
}

std::vector<std::string> SentReplies(FaultInjector* injector) {
  std::vector<std::string> sent;
  for (int i = 0; i < 300; ++i) {
    const SimReply reply = injector->Apply(Replies[i % 9]);
    sent.push_back(reply.Bytes + "/" + std::to_string(reply.DelayMilliseconds));
  }
  return sent;
}

TEST(FaultInjectorTest, TheSeedMakesRunsRepeatable) {
  FaultRates rates;
  rates.Checksum = rates.Silence = rates.Garbage = rates.Lowercase = rates.Truncate = 0.1;
  rates.LateMilliseconds = 700;
  FaultInjector first, second, other;
  first.Configure(rates, 5);
  second.Configure(rates, 5);
  other.Configure(rates, 6);
  const std::vector<std::string> firstRun = SentReplies(&first);
  EXPECT_EQ(SentReplies(&second), firstRun);
  EXPECT_NE(SentReplies(&other), firstRun);
  // Configuring again starts the sequence again.
  first.Configure(rates, 5);
  EXPECT_EQ(SentReplies(&first), firstRun);
}

TEST(FaultInjectorTest, SharesAboveOneMakeEveryReplyFaulty) {
  FaultRates rates;
  rates.Checksum = 0.8;
  rates.Garbage = 0.8;
  FaultInjector injector;
  injector.Configure(rates, 2);
  int checksum = 0;
  for (int i = 0; i < 1000; ++i) {
    const SimReply sent = injector.Apply(Replies[i % 9]);
    EXPECT_FALSE(ReplyPassesCheck(sent.Bytes)) << sent.Bytes;
    if (sent.Bytes.size() == std::string(Replies[i % 9]).size()) ++checksum;
  }
  EXPECT_NEAR(checksum, 500, 80);
}

TEST(FaultInjectorTest, LateRepliesAreCorrectButDelayed) {
  FaultRates rates;
  rates.LateMilliseconds = 1500;
  rates.Late = 0.4;
  FaultInjector injector;
  injector.Configure(rates, 9);
  int late = 0;
  for (int i = 0; i < 2000; ++i) {
    const SimReply sent = injector.Apply(Replies[i % 9]);
    EXPECT_EQ(sent.Bytes, Replies[i % 9]);
    if (sent.DelayMilliseconds != 0) {
      EXPECT_EQ(sent.DelayMilliseconds, 1500);
      ++late;
    }
  }
  EXPECT_NEAR(late / 2000.0, 0.4, 0.04);
  // A reply not sent at all is not late.
  rates.Silence = 1;
  injector.Configure(rates, 9);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(injector.Apply(Replies[0]).DelayMilliseconds, 0);
}

}  // namespace
}  // namespace sim
