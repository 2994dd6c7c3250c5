// Serves an instrument bank on a line: reads command frames, sends the bank's replies.
#pragma once

#include <string>
#include <vector>

#include "sim/instrument_bank.h"

namespace sim {

// Cuts a byte stream into command frames. A frame runs from "@" up to and including the
// next CR; bytes before an "@" are skipped, an "@" inside a frame starts the frame anew
// (what came before it was a broken frame), and a frame that grows past 256 bytes without
// a CR is dropped.
class FrameAssembler {
 public:
  void Feed(const char* bytes, size_t count, std::vector<std::string>* frames);

 private:
  std::string partial_;
  bool inFrame_ = false;
};

struct ServeFds {
  int Line = -1;   // non-blocking, read and written
  int Stop = -1;   // readable: stop serving (the signal handlers write to it)
  int Input = -1;  // readable and at its end: stop serving; -1: not watched
};

// Serves until a stop is asked for or the watched input ends (true), or the line fails
// (false with the reason). A late reply is sent after its delay, before later frames are
// read, as a slow instrument would; frames sent meanwhile wait on the line. The bank's
// time is the time since serving began.
bool ServeLine(const ServeFds& fds, const std::string& lineName, InstrumentBank* bank,
               std::string* error);

}  // namespace sim
