/*
 * Feeds wire bytes to TelnetStream and compares what comes out: Decode's data and queued events on
 * the way in, the exact bytes of Encode and Subnegotiation on the way out. Decoding uses a fresh
 * stream per case, because a stream keeps its place in a half-read command from one call to the
 * next. The binary flags are set by hand here, as nothing in these tests negotiates them.
 */
#include "host/ports/telnet_stream.h"

#include <gtest/gtest.h>

namespace {

using namespace telnet;

// Takes ints so that 0 and 255 can be listed as numbers; a zero byte stays in the string, where a
// C literal would end at it.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

TEST(TelnetStreamTest, DataPassesWithIacUnescapedAndCommandsTakenOut) {
  struct Case {
    const char* Name;
    bool Binary;
    std::string Received;
    std::string Data;
  };
  const Case cases[] = {
      {"plain frame", true, "@01RD17\r", "@01RD17\r"},
      {"IAC IAC is one data byte", true, Bytes({'a', Iac, Iac, 'b'}), Bytes({'a', Iac, 'b'})},
      {"a negotiation in the middle", true, Bytes({'a', Iac, Will, 1, 'b'}), "ab"},
      {"a subnegotiation with IAC IAC inside", true,
       Bytes({'a', Iac, Sb, 44, 106, Iac, Iac, Iac, Se, 'b'}), "ab"},
      {"NVT: the NUL after CR is dropped", false, Bytes({'@', '\r', 0, 'x'}), "@\rx"},
      {"NVT: CR LF stays", false, "a\r\nb", "a\r\nb"},
      {"binary: NUL after CR is data", true, Bytes({'\r', 0}), Bytes({'\r', 0})},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.Name);
    TelnetStream stream;
    stream.BinaryIn = one.Binary;
    std::string data;
    stream.Decode(one.Received, &data);
    EXPECT_EQ(data, one.Data);
    // The same bytes a byte at a time: commands split across reads.
    TelnetStream split;
    split.BinaryIn = one.Binary;
    std::string pieces;
    // The pieces add up because Decode appends. In a, IAC, WILL, 1, b the 1 arrives alone and must
    // still be read as the option, not as data.
    for (char c : one.Received) split.Decode(std::string(1, c), &pieces);
    EXPECT_EQ(pieces, one.Data);
  }
}

TEST(TelnetStreamTest, NegotiationsAndSubnegotiationsAreQueued) {
  TelnetStream stream;
  std::string data;
  stream.Decode(Bytes({Iac, Do, 44, Iac, Sb, 44, 101, 0, 0, 0x4B, 0, Iac, Se, Iac, Dont, 3}),
                &data);
  EXPECT_TRUE(data.empty());
  std::vector<TelnetEvent> events = stream.TakeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Command, Do);
  EXPECT_EQ(events[0].Option, 44);
  EXPECT_EQ(events[1].Command, Sb);
  EXPECT_EQ(events[1].Parameters, Bytes({101, 0, 0, 0x4B, 0}));
  EXPECT_EQ(events[2].Command, Dont);
  EXPECT_EQ(events[2].Option, 3);
  EXPECT_TRUE(stream.TakeEvents().empty());
}

TEST(TelnetStreamTest, EncodingDoublesIacAndPadsCrOutsideBinary) {
  TelnetStream stream;
  EXPECT_EQ(stream.Encode(Bytes({'@', Iac, '\r'})), Bytes({'@', Iac, Iac, '\r', 0}));
  stream.BinaryOut = true;
  EXPECT_EQ(stream.Encode(Bytes({'@', Iac, '\r'})), Bytes({'@', Iac, Iac, '\r'}));
  // A baud rate of 255 in a subnegotiation: its IAC byte doubled.
  EXPECT_EQ(TelnetStream::Subnegotiation(44, Bytes({1, 0, 0, 0, 255})),
            Bytes({Iac, Sb, 44, 1, 0, 0, 0, Iac, Iac, Iac, Se}));
}

}  // namespace
