// Fuzz target of the port argument: the input is the text of one --port value, read by
// ParsePortArgument.
//
// What is checked (port_argument.h states the rules):
// - a refusal is bad use, starts with "--port ", and its message is safe for a terminal
//   and bounded (the argument shown as a name, the parts quoted at most 60 characters);
// - an argument taken has the ID written before its first '=' (read here apart from the
//   host's reader), "sim" alone for a simulated port, a network port's host that is not
//   empty and its TCP port 1 to 65535, or a device that is not empty; a supported baud
//   rate; written back (ID=DEVICE@BAUD,FRAMING, ID=tcp://HOST:PORT,
//   ID=rfc2217://HOST:PORT@BAUD,FRAMING) and read again, every field reads back exactly.
// A failed check stops the run with a trap; the sanitizers report the rest.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/baud_rates.h"
#include "common/quoted_input.h"
#include "common/terminal_text.h"
#include "host/base/host_failure.h"
#include "host/ports/port_argument.h"

namespace {

constexpr std::size_t LongestMessage = 12 * InputNameCharacters;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

bool SameFields(const PortArgument& a, const PortArgument& b) {
  return a.Id == b.Id && a.Kind == b.Kind && a.Device == b.Device && a.Host == b.Host &&
         a.NetworkPort == b.NetworkPort && a.Baud == b.Baud &&
         a.Framing.DataBits == b.Framing.DataBits && a.Framing.Parity == b.Framing.Parity &&
         a.Framing.StopBits == b.Framing.StopBits;
}

// The ID before the first '=', an optional sign and digits within 32 bits.
bool IdReads(const std::string& text, int id) {
  const std::string written = text.substr(0, text.find('='));
  std::size_t start = !written.empty() && written[0] == '+' ? 1 : 0;
  if (start == 1 && written.size() > 1 && written[1] == '-') return false;
  int value = 0;
  const char* last = written.data() + written.size();
  const auto [end, error] = std::from_chars(written.data() + start, last, value);
  return error == std::errc() && end == last && value == id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PortArgument port;
  try {
    port = ParsePortArgument(text);
  } catch (const HostFailure& failure) {
    const std::string message = failure.what();
    Check(failure.Status() == ExitStatus::BadUse);
    Check(message.rfind("--port ", 0) == 0);
    Check(message.size() <= LongestMessage);
    Check(IsTerminalSafe(message));
    return 0;
  }
  Check(port.Text == text);
  Check(IdReads(text, port.Id));
  if (port.Kind == PortKind::Sim) {
    Check(text.substr(text.find('=') + 1) == "sim");
    return 0;
  }
  if (port.Kind == PortKind::Serial) {
    Check(!port.Device.empty());
  } else {
    Check(!port.Host.empty());
    Check(port.NetworkPort >= 1 && port.NetworkPort <= 65535);
  }
  Check(IsSupportedBaudRate(port.Baud));
  Check(port.Framing.DataBits == 7 || port.Framing.DataBits == 8);
  Check(port.Framing.StopBits == 1 || port.Framing.StopBits == 2);
  Check(port.Framing.Parity == 'N' || port.Framing.Parity == 'E' || port.Framing.Parity == 'O');
  const PortArgument again =
      ParsePortArgument(std::to_string(port.Id) + "=" + PortTargetText(port));
  Check(SameFields(again, port));
  return 0;
}
