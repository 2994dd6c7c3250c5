// TelnetStream: the telnet layer of an RFC 2217 connection, as bytes go in and out. Pure
// byte handling, no socket: rfc2217_port.h drives it.
//
// Telnet (RFC 854) mixes commands into the data: IAC (255) starts one; IAC IAC is a data
// byte 255; IAC WILL/WONT/DO/DONT OPTION negotiates an option; IAC SB OPTION ... IAC SE
// carries a subnegotiation (inside it, IAC IAC is 255 again). Without the binary option
// (RFC 856) a CR must be followed by LF or NUL, and a receiver drops the NUL after a CR;
// in binary mode bytes pass as they are. The binary option is negotiated for each
// direction on its own, so each direction keeps its own flag here.
//
// Decode takes what arrived and appends the line's bytes to `data`; the negotiations and
// subnegotiations it met are queued for the port (TakeEvents). Encode makes the bytes
// that carry the line's bytes `data`: IAC doubled, CR followed by NUL unless the server
// takes binary data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telnet {
constexpr std::uint8_t Iac = 255;
constexpr std::uint8_t Dont = 254;
constexpr std::uint8_t Do = 253;
constexpr std::uint8_t Wont = 252;
constexpr std::uint8_t Will = 251;
constexpr std::uint8_t Sb = 250;
constexpr std::uint8_t Se = 240;
constexpr std::uint8_t BinaryOption = 0;
}  // namespace telnet

struct TelnetEvent {
  std::uint8_t Command = 0;  // Will, Wont, Do, Dont, or Sb for a subnegotiation
  std::uint8_t Option = 0;
  std::string Parameters;  // Sb: the bytes after the option, unescaped
};

class TelnetStream {
 public:
  void Decode(const std::string& received, std::string* data);
  std::string Encode(const std::string& data) const;
  // IAC SB OPTION PARAMETERS IAC SE, IAC doubled inside.
  static std::string Subnegotiation(std::uint8_t option, const std::string& parameters);
  static std::string Negotiation(std::uint8_t command, std::uint8_t option);

  std::vector<TelnetEvent> TakeEvents();
  // The binary option agreed for data we receive / we send.
  bool BinaryIn = false;
  bool BinaryOut = false;

 private:
  enum class State { Data, Iac, Option, SubOption, Sub, SubIac, AfterCr };
  State state_ = State::Data;
  std::uint8_t command_ = 0;
  TelnetEvent sub_;
  std::vector<TelnetEvent> events_;
};
