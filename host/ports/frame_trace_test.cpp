#include "host/ports/frame_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <deque>

namespace {

using testing::ElementsAre;

// Answers each read with the next of its replies, as a line would; records writes.
class ScriptedPort : public PortBackend {
 public:
  explicit ScriptedPort(std::deque<std::string> replies) : replies_(std::move(replies)) {}
  void Write(const std::string&, int) override {}
  PortRead ReadUntil(char terminator, int) override {
    std::string reply = replies_.front();
    replies_.pop_front();
    return PortRead::Of(std::move(reply), terminator);
  }
  void Prepare() override {}
  std::string Describe() const override { return "scripted"; }

 private:
  std::deque<std::string> replies_;
};

// "2026-11-01 12:00:00.250+00:00 " at the start of `line` (9 stands for any digit). By
// hand: GoogleTest's regular expressions on Windows know no brackets or counts.
bool StartsWithUtcTimeStamp(const std::string& line) {
  const std::string shape = "9999-99-99 99:99:99.999+00:00 ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool matches = shape[i] == '9' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                         : line[i] == shape[i];
    if (!matches) return false;
  }
  return true;
}

// The lines of one exchange per reply, without their time stamps (checked apart).
std::vector<std::string> Traced(TraceForm form, std::deque<std::string> replies) {
  std::vector<std::string> lines;
  const std::size_t count = replies.size();
  FrameTrace trace(
      std::make_unique<ScriptedPort>(std::move(replies)), 3,
      [&lines](const std::string& line) { lines.push_back(line); }, form, ShownZone::Utc);
  for (std::size_t i = 0; i < count; ++i) {
    trace.Write("@01RD17\r", 250);
    trace.ReadUntil('\r', 250).Bytes;
  }
  for (std::string& line : lines) {
    EXPECT_TRUE(StartsWithUtcTimeStamp(line)) << line;
    line = line.substr(line.find(" port "));
  }
  return lines;
}

TEST(FrameTraceTest, ShowsBothDirectionsAndAReadThatEndedAtItsTimeOut) {
  EXPECT_THAT(
      Traced(TraceForm::Text, {"@01RD2C01F4\r", "", "@01R"}),
      ElementsAre(" port 3 > @01RD17\\r", " port 3 < @01RD2C01F4\\r",  //
                  " port 3 > @01RD17\\r", " port 3 < time-out after 250 ms, 0 bytes",
                  " port 3 > @01RD17\\r", " port 3 < time-out after 250 ms, 4 bytes: @01R"));
}

TEST(FrameTraceTest, TheHexFormShowsEveryByteAndTheAsciiBesideIt) {
  EXPECT_THAT(
      Traced(TraceForm::Hex, {"@0\r", "\xB7"}),
      ElementsAre(" port 3 > 40 30 31 52 44 31 37 0D  |@01RD17.|", " port 3 < 40 30 0D  |@0.|",
                  " port 3 > 40 30 31 52 44 31 37 0D  |@01RD17.|",
                  " port 3 < time-out after 250 ms, 1 byte: B7  |.|"));
}

// Printable is the space to the tilde; every other byte, controls, DEL and the upper
// half (GBK), is a dot, so that the column stays one character per byte.
TEST(FrameTraceTest, TheAsciiColumnHasOneCharacterPerByte) {
  EXPECT_EQ(HexFrame(std::string("\x1F \x7E\x7F\x80\xFF\0", 7)), "1F 20 7E 7F 80 FF 00  |. ~....|");
  EXPECT_EQ(HexFrame(""), "");
}

}  // namespace
