/*
 * Drives a serial line behind a network device server: it connects over TCP, agrees on telnet
 * options, sends the line settings and hands the port out only once each setting is confirmed with
 * the value asked. Received bytes go through Unwrap, which decodes them and passes telnet events
 * to Answer; Answer records agreement, refusal and confirmed values in members that Negotiate
 * waits on through ReceiveUntil. Unwrap and Wrap share telnet_, whose binary flags Answer
 * switches.
 */
#include "host/ports/rfc2217_port.h"

#include <chrono>

#include "common/deadline.h"
#include "host/base/host_failure.h"
#include "host/ports/port_argument.h"

using namespace telnet;

namespace {

std::string Byte(std::uint8_t value) { return std::string(1, static_cast<char>(value)); }

// The values RFC 2217 gives the settings (0 asks for the current value, not used here).
std::uint8_t ParityValue(char parity) { return parity == 'O' ? 2 : parity == 'E' ? 3 : 1; }
std::uint8_t FlowValue(FlowControl flow) {
  return flow == FlowControl::XonXoff ? 2 : flow == FlowControl::RtsCts ? 3 : 1;
}

// Four bytes, most significant first: 9600 is 0x2580 and gives 00 00 25 80. The braces build the
// string from single characters, so its zero bytes are kept.
std::string BaudBytes(std::uint32_t baud) {
  return {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
          static_cast<char>(baud >> 8), static_cast<char>(baud)};
}

std::uint32_t BaudOf(const std::string& bytes) {
  std::uint32_t baud = 0;
  // The cast keeps a byte such as 0x80 from being sign-extended where char is signed, which would
  // set all the higher bits of the rate.
  for (char c : bytes) baud = baud << 8 | static_cast<std::uint8_t>(c);
  return baud;
}

// A value as a person reads it, for the messages.
std::string ValueText(std::uint8_t command, const std::string& value) {
  // A confirmation may carry no value; returning here keeps value[0] below from being read for it.
  if (value.empty()) return "nothing";
  const auto first = static_cast<std::uint8_t>(value[0]);
  switch (command) {
    case Rfc2217Port::SetBaudRate:
      return std::to_string(BaudOf(value)) + " baud";
    case Rfc2217Port::SetDataSize:
      return std::to_string(first) + " data bits";
    case Rfc2217Port::SetParity: {
      const char* names[] = {"?", "no", "odd", "even", "mark", "space"};
      // The value comes from the server, so it is checked against the table before it is used as
      // an index.
      return std::string(first <= 5 ? names[first] : "unknown") + " parity";
    }
    case Rfc2217Port::SetStopSize:
      return first == 3 ? "1.5 stop bits" : std::to_string(first) + " stop bits";
    case Rfc2217Port::SetControl: {
      const char* names[] = {"?", "no", "XON/XOFF", "hardware"};
      return std::string(first <= 3 ? names[first] : "other") + " flow control";
    }
    default:
      return "?";
  }
}

const char* CommandName(std::uint8_t command) {
  switch (command) {
    case Rfc2217Port::SetBaudRate:
      return "the baud rate";
    case Rfc2217Port::SetDataSize:
      return "the data bits";
    case Rfc2217Port::SetParity:
      return "the parity";
    case Rfc2217Port::SetStopSize:
      return "the stop bits";
    default:
      return "the flow control";
  }
}

}  // namespace

// The port is owned before Negotiate runs, so a failure there destroys it on the way out. The
// time-out is handed whole to the connection and to each step of the negotiation, so Open can take
// longer than one time-out.
std::unique_ptr<Rfc2217Port> Rfc2217Port::Open(const std::string& host, int port,
                                               const SerialLineSettings& line,
                                               int timeoutMilliseconds, int stopDescriptor) {
  std::unique_ptr<Rfc2217Port> opened(new Rfc2217Port(TcpConnection::Connect(
      host, port, timeoutMilliseconds, stopDescriptor, NetworkAddressText("rfc2217", host, port))));
  opened->Negotiate(line, timeoutMilliseconds);
  return opened;
}

// Receives until `done` holds; false when the run is stopped or the time-out passes first. `done`
// is tested before any waiting and after each receive, because it looks at members that Answer
// changes while bytes are unwrapped.
template <class Done>
bool Rfc2217Port::ReceiveUntil(Done done, int timeoutMilliseconds) {
  const DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  while (!done()) {
    if (Connection().Stopped()) return false;
    const int left = MillisecondsLeft(deadline);
    if (Connection().WaitFor(false, left)) {
      ReceiveAvailable();  // the line's bytes before the settings are in force are noise
      continue;
    }
    // Tested only after the wait, so bytes already there are still taken when no time is left. A
    // wait that ends early without data goes round again.
    if (left == 0) return false;
  }
  return true;
}

void Rfc2217Port::Negotiate(const SerialLineSettings& line, int timeoutMilliseconds) {
  const std::string& name = Connection().Name();
  // Binary is asked for in both directions because plain telnet gives CR a special meaning, and
  // settings go out only after the COM port option is agreed.
  SendAll(TelnetStream::Negotiation(Will, BinaryOption) +
              TelnetStream::Negotiation(Do, BinaryOption) +
              TelnetStream::Negotiation(Will, ComPortOption),
          timeoutMilliseconds);
  // A refusal ends the wait as well, so it is reported at once and apart from a server that stays
  // silent.
  if (!ReceiveUntil([this] { return comPortAgreed_ || comPortRefused_; }, timeoutMilliseconds)) {
    throw HostFailure::HostFault(name +
                                 ": the device server did not take up the COM port control "
                                 "option (RFC 2217) within " +
                                 std::to_string(timeoutMilliseconds) + " ms");
  }
  if (comPortRefused_) {
    throw HostFailure::HostFault(name +
                                 ": the device server refuses the COM port control option "
                                 "(RFC 2217): it cannot set the line; use tcp:// for a raw port");
  }
  // Keyed by command code and holding the bytes as sent, so that each entry can be compared
  // directly with the one in confirmed_.
  const std::map<std::uint8_t, std::string> asked = {
      {SetBaudRate, BaudBytes(static_cast<std::uint32_t>(line.Baud))},
      {SetDataSize, Byte(static_cast<std::uint8_t>(line.Framing.DataBits))},
      {SetParity, Byte(ParityValue(line.Framing.Parity))},
      {SetStopSize, Byte(static_cast<std::uint8_t>(line.Framing.StopBits))},
      {SetControl, Byte(FlowValue(line.Flow))}};
  std::string settings;
  for (const auto& [command, value] : asked) {
    settings += TelnetStream::Subnegotiation(ComPortOption, Byte(command) + value);
  }
  SendAll(settings, timeoutMilliseconds);
  // The result is not needed: the loop below finds what is missing. confirmed_ has one entry per
  // command, so a repeated confirmation does not count twice towards the five.
  ReceiveUntil([this] { return confirmed_.size() >= 5; }, timeoutMilliseconds);
  std::string unconfirmed;
  for (const auto& [command, value] : asked) {
    auto got = confirmed_.find(command);
    if (got == confirmed_.end()) {
      unconfirmed += std::string(unconfirmed.empty() ? "" : ", ") + CommandName(command);
    } else if (got->second != value) {
      // A different value fails at once, for example "set 9600 baud where 19200 baud was asked",
      // while missing ones are gathered so that one message names them all.
      throw HostFailure::HostFault(name + ": the device server set " +
                                   ValueText(command, got->second) + " where " +
                                   ValueText(command, value) + " was asked (RFC 2217)");
    }
  }
  if (!unconfirmed.empty()) {
    throw HostFailure::HostFault(name + ": the device server did not confirm " + unconfirmed +
                                 " within " + std::to_string(timeoutMilliseconds) +
                                 " ms (RFC 2217)");
  }
  // Reached only when all five values matched, so the text can be built from what was asked.
  confirmedText_ = std::to_string(line.Baud) + " baud, " + FramingText(line.Framing) + ", flow " +
                   FlowControlName(line.Flow);
}

// Agreement to the options Negotiate asked for gets no reply, and neither does Wont or Dont, so
// the two sides cannot go on answering each other. Offers and requests for other options are
// declined through answers_, which Unwrap sends.
void Rfc2217Port::Answer(const TelnetEvent& event) {
  switch (event.Command) {
    case Will:  // the server offers to send with an option
      if (event.Option == BinaryOption) {
        telnet_.BinaryIn = true;
      } else {
        answers_ += TelnetStream::Negotiation(Dont, event.Option);
      }
      break;
    case Wont:
      if (event.Option == BinaryOption) telnet_.BinaryIn = false;
      break;
    case Do:  // the server asks us to use an option
      if (event.Option == BinaryOption) {
        telnet_.BinaryOut = true;
      } else if (event.Option == ComPortOption) {
        comPortAgreed_ = true;
      } else {
        answers_ += TelnetStream::Negotiation(Wont, event.Option);
      }
      break;
    case Dont:
      if (event.Option == BinaryOption) telnet_.BinaryOut = false;
      if (event.Option == ComPortOption) comPortRefused_ = true;
      break;
    case Sb:
      // The server's answers to the settings; its notifications (line state, modem
      // state, flow suspended or resumed) and purge acknowledgements change nothing here.
      if (event.Option == ComPortOption && !event.Parameters.empty()) {
        const auto code = static_cast<std::uint8_t>(event.Parameters[0]);
        // Subtracting ServerOffset turns the server's code back into the command that was sent.
        // What follows the code is the value, four bytes for a baud rate; a later confirmation
        // replaces an earlier one.
        if (code >= ServerOffset + SetBaudRate && code <= ServerOffset + SetControl) {
          confirmed_[static_cast<std::uint8_t>(code - ServerOffset)] = event.Parameters.substr(1);
        }
      }
      break;
  }
}

void Rfc2217Port::Unwrap(const std::string& received, std::string* line) {
  telnet_.Decode(received, line);
  for (const TelnetEvent& event : telnet_.TakeEvents()) Answer(event);
  if (!answers_.empty()) {
    std::string answers;
    // Emptied before sending, so that answers are not sent a second time if Send throws.
    answers.swap(answers_);
    Connection().Send(answers.data(), answers.size());  // a few bytes: the socket takes them
  }
}

std::string Rfc2217Port::Wrap(const std::string& frame) { return telnet_.Encode(frame); }

// Asks the server to drop what it has received from the line (1 is the receive buffer in RFC 2217)
// before the base class prepares its side. It does not wait for the acknowledgement.
void Rfc2217Port::Prepare() {
  const std::string purge = TelnetStream::Subnegotiation(ComPortOption, Byte(PurgeData) + Byte(1));
  Connection().Send(purge.data(), purge.size());
  TcpPort::Prepare();
}
