/*
 * Forwards port calls to a line that can be dropped and opened again. Write, ReadUntil and Prepare
 * run through Guarded, which takes the line from Line and resets it on LineLost, until Reopen
 * fills it anew.
 */
#include "host/ports/reopenable_line.h"

#include <utility>

ReopenableLine::ReopenableLine(Opener open, std::string target)
    : open_(std::move(open)), target_(std::move(target)), line_(open_()) {}

PortBackend& ReopenableLine::Line() {
  if (line_ == nullptr) throw LineLost(target_ + ": offline");
  return *line_;
}

template <class Call>
auto ReopenableLine::Guarded(Call call) -> decltype(call(std::declval<PortBackend&>())) {
  PortBackend& line = Line();
  try {
    return call(line);
  } catch (const LineLost&) {
    // The call that failed passes on the line's own LineLost; later calls get the offline one from
    // Line.
    line_.reset();
    throw;
  }
}

void ReopenableLine::Write(const std::string& frame, int timeoutMilliseconds) {
  Guarded([&](PortBackend& line) { line.Write(frame, timeoutMilliseconds); });
}

PortRead ReopenableLine::ReadUntil(char terminator, int timeoutMilliseconds) {
  return Guarded(
      [&](PortBackend& line) { return line.ReadUntil(terminator, timeoutMilliseconds); });
}

void ReopenableLine::Prepare() {
  Guarded([](PortBackend& line) { line.Prepare(); });
}

bool ReopenableLine::Reopen(std::string* reason) {
  try {
    // If open_ throws, nothing is assigned and line_ stays null.
    line_ = open_();
    return true;
  } catch (const HostFailure& failure) {
    *reason = failure.what();
    return false;
  }
}
