// The frame trace (--trace): every frame sent and received, one line each on standard
// error:
//     12:00:00.250 port 1 > @01RD17\r
//     12:00:00.262 port 1 < @01RD1E2C01...5A\r
// The time is UTC with milliseconds; ">" is sent, "<" received ("<" with nothing after
// it: no reply). Bytes that are not printable ASCII are escaped: \r, \n, \t, \\ and \xNN.
#pragma once

#include <ostream>
#include <string>

std::string EscapeFrame(const std::string& bytes);

class FrameTrace {
 public:
  explicit FrameTrace(std::ostream& out) : out_(out) {}
  void Sent(int port, const std::string& frame) { Write(port, '>', frame); }
  void Received(int port, const std::string& reply) { Write(port, '<', reply); }

 private:
  void Write(int port, char direction, const std::string& bytes);
  std::ostream& out_;
};
