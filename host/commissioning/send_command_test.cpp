/*
 * Pins the texts and verdicts of an exchange without opening a port, by formatting records built
 * by hand. One readable form and two JSON objects with replies are compared whole, while a table
 * of cases checks the success verdict together with the one piece of text that matters for each.
 * The frames carry real checksums, so changing a character of one means working out its checksum
 * again.
 */
#include "host/commissioning/send_command.h"

#include <gtest/gtest.h>

namespace {

// The elapsed time and the time-out are fixed, so the expected texts can say "12 ms" and "1000 ms"
// exactly.
SentExchange Exchange(const std::string& sent, const std::string& reply, bool terminated) {
  SentExchange exchange;
  exchange.Port = 1;
  exchange.Sent = sent;
  exchange.Reply = reply;
  exchange.Terminated = terminated;
  exchange.Seconds = 0.012;
  exchange.TimeoutMilliseconds = 1000;
  return exchange;
}

// One readable form pinned whole: what a person at the line reads.
TEST(SendCommandTest, AnRdReplyIsShownAsTextHexChecksumAndValueBlock) {
  // Of the 24 bytes, 8 are framing and 16 are hex characters, which leaves a block of 8 bytes. D2
  // has its top bit set and so also covers the unsigned printing.
  const SentExchange exchange = Exchange("@03RD15\r", "@03RD00D204000000000067\r", true);
  EXPECT_TRUE(ExchangeSucceeded(exchange));
  EXPECT_EQ(ReadableExchange(exchange),
            "port 1 > @03RD15\\r\n"
            "port 1 < @03RD00D204000000000067\\r  (24 bytes in 12 ms)\n"
            "  0000  40 30 33 52 44 30 30 44  32 30 34 30 30 30 30 30  |@03RD00D20400000|\n"
            "  0010  30 30 30 30 30 36 37 0D                           |0000067.|\n"
            "checksum 67, correct\n"
            "RD reply of device 03: 8 bytes, addresses 5-12\n"
            "      5: 00 D2 04 00 00 00 00 00\n");
}

TEST(SendCommandTest, WhatWentWrongIsSaid) {
  // The checksums here are the XOR of the characters between "@" and the checksum: 01RE0C gives
  // 65, so the 66 in the second case is wrong.
  const struct {
    const char* What;
    SentExchange Exchange;
    bool Succeeded;
    const char* Shown;
  } cases[] = {
      {"no reply", Exchange("@07RD11\r", "", false), false, "port 1 < nothing within 1000 ms\n"},
      {"a wrong checksum", Exchange("@01RD17\r", "@01RE0C66\r", true), false,
       "checksum 66, wrong: its body's is 65\n"},
      {"a reply cut short", Exchange("@01RD17\r", "@01RD00", false), false,
       "(7 bytes in 12 ms; no CR: the time-out ended the read)\n"},
      {"a parameter", Exchange("@01RE00060212\r", "@01RE2C0166\r", true), true,
       "RE reply of device 01: value 300 (a signed word, 2C01)\n"},
      {"a write", Exchange("@01W1000AC86D\r", "@01W167\r", true), true, "checksum 67, correct\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExchangeSucceeded(c.Exchange), c.Succeeded) << c.What;
    // Only a part of the text is looked for, so other lines may change without breaking these
    // cases.
    const std::string shown = ReadableExchange(c.Exchange);
    EXPECT_NE(shown.find(c.Shown), std::string::npos) << c.What << ":\n" << shown;
  }
}

TEST(SendCommandTest, JsonCarriesTheSameAsOneObject) {
  // The backslash is escaped twice: the frame text spells CR as \r, JSON doubles that backslash,
  // and the C++ literal doubles both again.
  EXPECT_EQ(JsonExchange(Exchange("@03RD15\r", "@03RD00D204000000000067\r", true)),
            "{\"event\":\"reply\",\"port\":1,\"sent\":\"@03RD15\\\\r\","
            "\"reply\":\"@03RD00D204000000000067\\\\r\","
            "\"hex\":\"40 30 33 52 44 30 30 44 32 30 34 30 30 30 30 30 30 30 30 30 30 36 37 0D\","
            "\"bytes\":24,\"terminated\":true,\"elapsed\":0.012,\"checksum\":\"67\","
            "\"computed\":\"67\",\"correct\":true,\"device\":\"03\",\"command\":\"RD\","
            "\"block\":[0,210,4,0,0,0,0,0]}");
  // 2C01 is a word with its low byte first, 0x012C, hence 300. A value reply has "width" and
  // "value" in place of "block".
  EXPECT_EQ(JsonExchange(Exchange("@01RE00060212\r", "@01RE2C0166\r", true)),
            "{\"event\":\"reply\",\"port\":1,\"sent\":\"@01RE00060212\\\\r\","
            "\"reply\":\"@01RE2C0166\\\\r\",\"hex\":\"40 30 31 52 45 32 43 30 31 36 36 0D\","
            "\"bytes\":12,\"terminated\":true,\"elapsed\":0.012,\"checksum\":\"66\","
            "\"computed\":\"66\",\"correct\":true,\"device\":\"01\",\"command\":\"RE\","
            "\"width\":2,\"value\":300}");
  // No reply: nothing to judge.
  EXPECT_EQ(JsonExchange(Exchange("@07RD11\r", "", false)),
            "{\"event\":\"reply\",\"port\":1,\"sent\":\"@07RD11\\\\r\",\"reply\":\"\","
            "\"hex\":\"\",\"bytes\":0,\"terminated\":false,\"elapsed\":0.012}");
}

}  // namespace
