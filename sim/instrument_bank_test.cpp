#include "sim/instrument_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim/wire_codec.h"

namespace {

// The built-in instruments held still: every value at its base.
class StaticBankTest : public ::testing::Test {
 protected:
  StaticBankTest() { bank.SetStatic(true); }
  std::string Ask(const std::string& frame, double seconds = 0) {
    const SimReply reply = bank.Answer(frame, seconds);
    EXPECT_EQ(reply.DelayMilliseconds, 0);
    return reply.Bytes;
  }
  InstrumentBank bank;
};

struct Exchange {
  const char* Frame;
  const char* Reply;
};

TEST_F(StaticBankTest, AnswersReadsByteForByte) {
  const Exchange exchanges[] = {
      // Device 1: 1005 = 0, 2006 = 300 (2C01), 4010 = 21.5 (05AC0000), up to address 40.
      {"@01RD17\r",
       "@01RD002C01000005AC000000000000000000000000000000000000000000000000000000000060\r"},
      // Device 2: 1005 = 100 (64), 2007 = -120 (7880), 4012 = 0.75 (00C00000), to 20.
      {"@02RD14\r", "@02RD6400788000000000C00000000000000062\r"},
      // Device 3: 2006 = 1234 (D204), to 12.
      {"@03RD15\r", "@03RD00D204000000000067\r"},
      // Parameters in the width the frame asks for, the value at index 5.
      {"@01RE000A0166\r", "@01REC86D\r"},        // 1010 = 200
      {"@01RE00140211\r", "@01RE2C0166\r"},      // 2020 = 300
      {"@01RE001E0466\r", "@01RE04C8000069\r"},  // 4030 = 12.5
      {"@02RE00140212\r", "@02RE320014\r"},      // device 2, 2020 = 50
      {"@01RE000A0265\r", "@01REC8006D\r"},      // 1010 asked as a word: 200
  };
  for (const Exchange& e : exchanges) EXPECT_EQ(Ask(e.Frame), e.Reply) << e.Frame;
}

TEST_F(StaticBankTest, WritesAreAcknowledgedAndReadBack) {
  const Exchange exchanges[] = {
      {"@01W1000AFF16\r", "@01W167\r"},  // 1010 := 255
      {"@01RE000A0166\r", "@01REFF16\r"},
      {"@01W200142C8119\r", "@01W264\r"},  // 2020 := -300
      {"@01RE00140211\r", "@01RE2C816E\r"},
      {"@01W4001E0996000010\r", "@01W462\r"},  // 4030 := 300.0
      {"@01RE001E0466\r", "@01RE0996000010\r"},
      {"@01W4001E000016\r", "@01W462\r"},  // 4030 := 0, sent as 0000
      {"@01RE001E0466\r", "@01RE0000000016\r"},
  };
  for (const Exchange& e : exchanges) EXPECT_EQ(Ask(e.Frame), e.Reply) << e.Frame;
  double value = -1;
  ASSERT_TRUE(bank.ParameterValue(1, 2020, &value));
  EXPECT_EQ(value, -300);
  // The other device's parameter at the same address is untouched.
  ASSERT_TRUE(bank.ParameterValue(2, 2020, &value));
  EXPECT_EQ(value, 50);
}

TEST_F(StaticBankTest, WriteToAValueChannelChangesTheValueBlock) {
  EXPECT_EQ(Ask("@03RD15\r"), "@03RD00D204000000000067\r");
  EXPECT_EQ(Ask("@03W200067F0147\r"), "");  // bad checksum: nothing stored
  // 2006 := 383 (7F01 in wire order); device 3 has no parameter at address 6.
  const std::string body = "03W200067F01";
  EXPECT_EQ(Ask("@" + body + sim::Checksum(body) + "\r"), "@03W266\r");
  EXPECT_EQ(Ask("@03RD15\r", 100), "@03RD007F01000000000065\r");
  double value = 0;
  ASSERT_TRUE(bank.ChannelValue(3, 2006, 100, &value));
  EXPECT_EQ(value, 383);
}

TEST_F(StaticBankTest, GivesNoAnswerToWhatItDoesNotHave) {
  const char* const frames[] = {
      "@09RD1F\r",        // no device 9
      "@01RD18\r",        // bad checksum
      "@01RE00050112\r",  // device 1 has no parameter at address 5
      "@03RE00140213\r",  // device 3 has no parameters
      "@01W1000599\r",    // malformed write
      "@01RE00060111\r",  // a value channel is not a parameter
      "@01RE000A0463\r",  // fine: answered below, as a control
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Ask(frames[i]), "") << frames[i];
  EXPECT_NE(Ask(frames[6]), "");
  // A write to an address with neither a parameter nor a value channel start.
  const std::string body = "01W20009FF7F";
  EXPECT_EQ(Ask("@" + body + sim::Checksum(body) + "\r"), "");
}

// A host that scans a line asks every device number in turn; only the bank's own devices
// answer, and an absent one stays silent to every command, also while replies are made
// faulty (a fault spoils a reply, it never makes one up).
TEST(InstrumentBankTest, OnlyItsOwnDevicesAnswerAScan) {
  struct Case {
    const char* Config;  // empty: the built-in instruments
    std::vector<int> Devices;
  };
  const Case cases[] = {
      {"", {1, 2, 3}},
      {"device 0 last 5\ndevice 17 last 9\ndevice 255 last 40\nparam 255 2020 7\n", {0, 17, 255}},
  };
  for (const Case& c : cases) {
    for (bool faulty : {false, true}) {
      InstrumentBank bank;
      std::string error;
      if (*c.Config != '\0') {
        ASSERT_TRUE(bank.LoadConfigText(c.Config, "scan.conf", &error)) << error;
      }
      if (faulty) {
        FaultRates rates;
        rates.Garbage = 0.5;
        rates.Checksum = 0.5;
        bank.SetFaults(rates, 11);
      }
      EXPECT_EQ(bank.DeviceNumbers(), c.Devices);
      std::vector<int> answered;
      for (int device = 0; device <= 255; ++device) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", device);
        auto ask = [&bank, &hex](const std::string& command) {
          const std::string body = hex + command;
          return bank.Answer("@" + body + sim::Checksum(body) + "\r", 0).Bytes;
        };
        if (!ask("RD").empty()) answered.push_back(device);
        const bool present = std::count(c.Devices.begin(), c.Devices.end(), device) != 0;
        if (present) continue;
        EXPECT_EQ(ask("RE00140211"), "") << device;
        EXPECT_EQ(ask("W20014FF00"), "") << device;
      }
      EXPECT_EQ(answered, c.Devices) << (faulty ? "with faults" : "without faults");
    }
  }
}

// What ChannelValue reports is what a host decodes from the RD reply, at index 2A - 5 of
// the reply for address A, also while the values move.
TEST(InstrumentBankTest, ChannelValueMatchesTheReplyAtTheHostsIndex) {
  InstrumentBank bank;
  struct Channel {
    int Device, Number;
    const char* Frame;
  };
  const Channel channels[] = {{1, 1005, "@01RD17\r"}, {1, 2006, "@01RD17\r"},
                              {1, 4010, "@01RD17\r"}, {2, 1005, "@02RD14\r"},
                              {2, 2007, "@02RD14\r"}, {2, 4012, "@02RD14\r"},
                              {3, 2006, "@03RD15\r"}};
  bool moved = false;
  for (double seconds : {0.0, 1.3, 2.9, 7.25, 12.0, 61.7}) {
    for (const Channel& c : channels) {
      const std::string reply = bank.Answer(c.Frame, seconds).Bytes;
      ASSERT_TRUE(sim::ReplyPassesCheck(reply)) << reply;
      const int width = c.Number / 1000, address = c.Number % 1000;
      const auto fromReply = sim::DecodeWidth(
          width,
          reply.substr(static_cast<size_t>(2 * address - 5), static_cast<size_t>(2 * width)));
      double value = 0;
      ASSERT_TRUE(bank.ChannelValue(c.Device, c.Number, seconds, &value));
      ASSERT_TRUE(fromReply);
      EXPECT_EQ(value, *fromReply) << c.Device << "/" << c.Number << " at " << seconds;
      double still = 0;
      bank.ChannelValue(c.Device, c.Number, 0, &still);
      moved = moved || value != still;
    }
  }
  EXPECT_TRUE(moved) << "without --static the values move";
  double value;
  EXPECT_TRUE(bank.ChannelValue(1, 1006, 0, &value));   // any address inside the block
  EXPECT_FALSE(bank.ChannelValue(1, 1004, 0, &value));  // before the block
  EXPECT_FALSE(bank.ChannelValue(1, 4038, 0, &value));  // runs past address 40
  EXPECT_FALSE(bank.ChannelValue(1, 3005, 0, &value));  // no width 3
  EXPECT_FALSE(bank.ChannelValue(4, 1005, 0, &value));  // no device 4
}

TEST(InstrumentBankTest, MovingValuesStayInTheirRange) {
  InstrumentBank bank;
  for (double seconds = 0; seconds < 120; seconds += 0.37) {
    double ramp, wave, negative;
    ASSERT_TRUE(bank.ChannelValue(1, 1005, seconds, &ramp));
    ASSERT_TRUE(bank.ChannelValue(1, 2006, seconds, &wave));
    ASSERT_TRUE(bank.ChannelValue(2, 2007, seconds, &negative));
    EXPECT_GE(ramp, 0);
    EXPECT_LE(ramp, 250);
    EXPECT_GE(wave, 250);
    EXPECT_LE(wave, 350);
    EXPECT_GE(negative, -150);
    EXPECT_LE(negative, -90);
  }
}

TEST(InstrumentBankTest, ParameterValueIsWhatAnReadOfThatChannelDecodesTo) {
  InstrumentBank bank;
  double value = 0;
  ASSERT_TRUE(bank.ParameterValue(1, 4030, &value));
  EXPECT_EQ(value, 12.5);
  ASSERT_TRUE(bank.ParameterValue(1, 1020, &value));  // 300 read as a byte is held at 255
  EXPECT_EQ(value, 255);
  EXPECT_FALSE(bank.ParameterValue(1, 2021, &value));
  EXPECT_FALSE(bank.ParameterValue(1, 3020, &value));
  EXPECT_FALSE(bank.ParameterValue(7, 2020, &value));
}

TEST(InstrumentBankTest, ConfigReplacesTheInstrumentsOnlyWhenItParses) {
  InstrumentBank bank;
  bank.SetStatic(true);
  std::string error;
  EXPECT_FALSE(bank.LoadConfigText("device 7 last 9\nvalue 7 2006 fixed x\n", "t.conf", &error));
  EXPECT_EQ(error, "t.conf:2: \"x\" is not a number");
  EXPECT_NE(bank.Answer("@01RD17\r", 0).Bytes, "");

  ASSERT_TRUE(bank.LoadConfigText("device 7 last 9\nvalue 7 2006 fixed -2\nparam 7 1001 9\n",
                                  "t.conf", &error))
      << error;
  EXPECT_EQ(bank.Answer("@01RD17\r", 0).Bytes, "");
  EXPECT_EQ(bank.Answer("@07RD11\r", 0).Bytes, "@07RD00028000001B\r");
  double value;
  ASSERT_TRUE(bank.ParameterValue(7, 1001, &value));
  EXPECT_EQ(value, 9);
}

TEST(InstrumentBankTest, LoadConfigNamesAFileItCannotOpen) {
  InstrumentBank bank;
  std::string error;
  EXPECT_FALSE(bank.LoadConfig("/nonexistent/sim.conf", &error));
  EXPECT_EQ(error, "/nonexistent/sim.conf: cannot open: No such file or directory");
}

// Several host threads may share one bank (one per port); every reply stays whole.
TEST(InstrumentBankTest, AnswersFromSeveralThreadsAtOnce) {
  InstrumentBank bank;
  FaultRates rates;
  rates.Checksum = 0.2;
  bank.SetFaults(rates, 3);
  std::vector<std::thread> threads;
  std::vector<int> wellFormed(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&bank, &wellFormed, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string reply = bank.Answer(t % 2 ? "@01RD17\r" : "@01W200142C0111\r", i).Bytes;
        if (reply.size() == (t % 2 ? 80u : 8u)) ++wellFormed[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : wellFormed) EXPECT_EQ(count, 500);
}

}  // namespace
