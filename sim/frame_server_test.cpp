#include "sim/frame_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace sim {
namespace {

struct Stream {
  std::vector<std::string> Pieces;
  std::vector<std::string> Frames;
};

TEST(FrameAssemblerTest, CutsTheStreamIntoFrames) {
  const std::string overlong = "@" + std::string(300, '0') + "\r";
  const Stream cases[] = {
      {{"@01RD17\r"}, {"@01RD17\r"}},
      {{"\x01\xFFnoise@01RD17\r"}, {"@01RD17\r"}},
      {{"@01R", "D1", "7\r@02RD14\r@0"}, {"@01RD17\r", "@02RD14\r"}},
      {{"@01RE0@01RD17\r"}, {"@01RD17\r"}},  // a broken frame, then a whole one
      {{"\r\r01RD17\r"}, {}},                // CR without "@"
      {{overlong, "@03RD15\r"}, {"@03RD15\r"}},
  };
  for (const Stream& c : cases) {
    FrameAssembler assembler;
    std::vector<std::string> frames;
    for (const std::string& piece : c.Pieces) assembler.Feed(piece.data(), piece.size(), &frames);
    EXPECT_EQ(frames, c.Frames) << c.Pieces[0];
  }
}

// Reads from `fd` up to a CR, waiting at most `milliseconds` for each part.
std::string ReadReply(int fd, int milliseconds) {
  std::string reply;
  for (;;) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return reply;
    char byte;
    if (read(fd, &byte, 1) != 1) return reply;
    reply += byte;
    if (byte == '\r') return reply;
  }
}

// The server on one end of a socket pair, the test as the host on the other.
class ServeLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(input), 0);
    fcntl(line[0], F_SETFL, fcntl(line[0], F_GETFL) | O_NONBLOCK);
    bank.SetStatic(true);
  }
  void TearDown() override {
    for (int fd : {line[0], line[1], stop[0], stop[1], input[0], input[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  void Start() {
    server = std::thread([this] {
      ServeFds fds;
      fds.Line = line[0];
      fds.Stop = stop[0];
      fds.Input = input[0];
      served = ServeLine(fds, "test line", &bank, &error);
    });
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(line[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int line[2] = {-1, -1}, stop[2] = {-1, -1}, input[2] = {-1, -1};
  InstrumentBank bank;
  std::thread server;
  bool served = false;
  std::string error;
};

TEST_F(ServeLineTest, AnswersFramesAndStopsWhenAsked) {
  Start();
  Send("xx@01R");
  Send("D17\r");
  EXPECT_EQ(ReadReply(line[1], 5000).substr(0, 5), "@01RD");
  Send("@01RD18\r@03RD15\r");  // the bad frame gets no answer, the next one does
  EXPECT_EQ(ReadReply(line[1], 5000), "@03RD00D204000000000067\r");
  ASSERT_EQ(write(stop[1], "", 1), 1);
  server.join();
  EXPECT_TRUE(served) << error;
}

TEST_F(ServeLineTest, StopsWhenTheInputEnds) {
  Start();
  Send("@03RD15\r");
  EXPECT_EQ(ReadReply(line[1], 5000), "@03RD00D204000000000067\r");
  close(input[1]);
  input[1] = -1;
  server.join();
  EXPECT_TRUE(served) << error;
}

// A late reply goes out after its delay, and the frame sent meanwhile is answered after
// it, in order: the late reply is what a host reads for its next request.
TEST_F(ServeLineTest, ALateReplyComesBeforeTheNextOne) {
  FaultRates rates;
  rates.LateMilliseconds = 1000;
  rates.Late = 1;
  bank.SetFaults(rates, 1);
  Start();
  Send("@01RE00140211\r");
  EXPECT_EQ(ReadReply(line[1], 100), "");  // not yet: the host has given up
  Send("@03RD15\r");
  EXPECT_EQ(ReadReply(line[1], 5000), "@01RE2C0166\r");
  EXPECT_EQ(ReadReply(line[1], 5000), "@03RD00D204000000000067\r");
  ASSERT_EQ(write(stop[1], "", 1), 1);
  server.join();
  EXPECT_TRUE(served) << error;
}

TEST_F(ServeLineTest, ALineThatHangsUpIsAFailure) {
  Start();
  close(line[1]);
  line[1] = -1;
  server.join();
  EXPECT_FALSE(served);
  EXPECT_EQ(error.rfind("test line: read failed: ", 0), 0u) << error;
}

}  // namespace
}  // namespace sim
