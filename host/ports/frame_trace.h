// The frame trace (--trace, --trace-file): a backend wrapper that writes every frame sent
// and received, one line each:
//     2026-11-01 13:00:00.250+01:00 port 1 > @01RD17\r
//     2026-11-01 13:00:00.262+01:00 port 1 < @01RD1E2C01...5A\r
//     2026-11-01 13:00:01.263+01:00 port 1 < time-out after 1000 ms, 0 bytes
// The time is local with the zone's offset, or UTC (--utc); ">" is sent, "<" received. A
// read that ended at its time-out says so, with what came before it. In the text form
// (--trace text, the default) bytes that are not printable ASCII are escaped: \r, \n, \t,
// \\ and \xNN; in the hex form (--trace hex) every byte is two hex digits, separated by
// blanks, and beside them, as hex dumps show it, the bytes as ASCII with a dot for each
// that is not printable: 40 30 31 52 44 31 37 0D  |@01RD17.|
// What the wrappers inside the trace put aside gets lines of its own, made by TraceLine:
//     2026-11-01 13:00:00.262+01:00 port 1 discarded @03RD1E...5A\r   another frame's reply
//     2026-11-01 13:00:00.410+01:00 port 1 drained @01RE2C0167\r      came while the line settled
//
// Where the lines go is the caller's choice (standard error under the lock that keeps
// lines from interleaving, or a trace file); the trace only makes them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/base/time_text.h"
#include "host/ports/port_backend.h"

enum class TraceForm { Text, Hex };

std::string EscapeFrame(const std::string& bytes);
// "40 30 31 0D  |@01.|": the hex digits, then the printable ASCII between bars.
std::string HexFrame(const std::string& bytes);

// `bytes` as the trace shows them in `form`.
std::string ShownBytes(const std::string& bytes, TraceForm form);
// One line of the trace, now: the time, the port, `mark` (">", "<", "discarded",
// "drained") and `what` (shown bytes, or what happened).
std::string TraceLine(int port, const std::string& mark, const std::string& what, ShownZone zone);

// Takes one finished line, without its newline.
using TraceLineWriter = std::function<void(const std::string& line)>;

class FrameTrace : public PortBackendWrapper {
 public:
  FrameTrace(std::unique_ptr<PortBackend> wrapped, int port, TraceLineWriter writeLine,
             TraceForm form = TraceForm::Text, ShownZone zone = ShownZone::Local)
      : PortBackendWrapper(std::move(wrapped)),
        port_(port),
        writeLine_(std::move(writeLine)),
        form_(form),
        zone_(zone) {}
  // A frame is traced before it is written, so that a write that fails shows what it
  // tried; a reply after it is read.
  void Write(const std::string& frame, int timeoutMilliseconds) override;
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;

 private:
  void Trace(const char* mark, const std::string& what);
  int port_;
  TraceLineWriter writeLine_;
  TraceForm form_;
  ShownZone zone_;
};
