// The bound on a reply, as both serial backends apply it: these tests run on Linux and,
// in the Windows build, under wine, so that the two platforms cannot drift apart.
#include "host/ports/reply_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a backend's read does: the bytes come in pieces, each piece framed as it comes;
// when the pieces are all there and no terminator was among them, the deadline ends the
// read. What stays pending is the next read's.
struct FramedRead {
  PortRead Read;
  std::string Pending;
};

FramedRead ReadPieces(const std::vector<std::string>& pieces) {
  FramedRead framed;
  ReplyFraming framing;
  for (const std::string& piece : pieces) {
    framed.Pending += piece;
    if (framing.Take(framed.Pending, '\r', &framed.Read)) return framed;
  }
  framed.Read = framing.AtDeadline(framed.Pending);
  return framed;
}

TEST(ReplyFramingTest, AReadHandsOverOneReplyOrWhatCameByTheDeadline) {
  const std::string big(LongestReply, 'x');
  const std::string longest = std::string(LongestReply - 1, 'z') + "\r";
  struct Case {
    const char* What;
    std::vector<std::string> Pieces;
    std::string Bytes;
    bool AtTerminator;
    std::string Pending;
  };
  const Case cases[] = {
      {"a reply, and the start of the next", {"@01RD", "1E\r@0"}, "@01RD1E\r", true, "@0"},
      {"no terminator by the deadline", {"@01", "RD"}, "@01RD", false, ""},
      {"silence", {}, "", false, ""},
      {"exactly at the bound the reply is whole", {longest}, longest, true, ""},
      {"past the bound, the terminator at last", {"y", big, big, "\r@02\r"}, "y", false, "@02\r"},
      // The same flood without a terminator: its first byte as well, not what came last.
      {"past the bound, ended by the deadline", {"y", big, big, "tail"}, "y", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const FramedRead framed = ReadPieces(c.Pieces);
    EXPECT_EQ(framed.Read.Bytes, c.Bytes);
    EXPECT_EQ(framed.Read.AtTerminator, c.AtTerminator);
    EXPECT_EQ(framed.Pending, c.Pending);
  }
}

}  // namespace
