/*
 * Splits a telnet stream into line data and commands, and builds the bytes for the other
 * direction. Decode works byte by byte and keeps its state between calls, so a sequence cut in two
 * by separate receives is still understood. Data goes to the caller's string, while options and
 * subnegotiations queue up until TakeEvents.
 */
#include "host/ports/telnet_stream.h"

using namespace telnet;

void TelnetStream::Decode(const std::string& received, std::string* data) {
  for (char c : received) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::AfterCr:
        // Set first, so that any byte but NUL falls through as ordinary input, an IAC included.
        state_ = State::Data;
        if (byte == 0) break;  // CR NUL is CR alone
        [[fallthrough]];
      case State::Data:
        if (byte == Iac) {
          state_ = State::Iac;
        } else {
          data->push_back(c);
          // The CR is passed on at once and only a NUL after it is dropped later, so a reply
          // ending in CR need not wait for another byte.
          if (c == '\r' && !BinaryIn) state_ = State::AfterCr;
        }
        break;
      case State::Iac:
        if (byte == Iac) {
          // A doubled IAC stands for one data byte of that value.
          data->push_back(c);
          state_ = State::Data;
        } else if (byte == Will || byte == Wont || byte == Do || byte == Dont) {
          command_ = byte;
          state_ = State::Option;
        } else if (byte == Sb) {
          state_ = State::SubOption;
        } else {
          state_ = State::Data;  // NOP, GA and the other two-byte commands carry nothing here
        }
        break;
      case State::Option:
        events_.push_back(TelnetEvent{command_, byte, ""});
        state_ = State::Data;
        break;
      case State::SubOption:
        sub_ = TelnetEvent{Sb, byte, ""};
        state_ = State::Sub;
        break;
      case State::Sub:
        if (byte == Iac) {
          state_ = State::SubIac;
        } else {
          sub_.Parameters.push_back(c);
        }
        break;
      case State::SubIac:
        if (byte == Iac) {
          sub_.Parameters.push_back(c);
          state_ = State::Sub;
        } else {
          // IAC SE ends it; any other command after IAC ends it too (a broken peer).
          events_.push_back(sub_);
          // The byte that ended it is dropped, not taken as data.
          state_ = State::Data;
        }
        break;
    }
  }
}

std::string TelnetStream::Encode(const std::string& data) const {
  std::string out;
  out.reserve(data.size() + 4);
  for (char c : data) {
    out.push_back(c);
    // Without BinaryOut, the bytes 41 FF 0D go out as 41 FF FF 0D 00.
    if (static_cast<std::uint8_t>(c) == Iac) out.push_back(c);
    if (c == '\r' && !BinaryOut) out.push_back('\0');
  }
  return out;
}

std::string TelnetStream::Subnegotiation(std::uint8_t option, const std::string& parameters) {
  std::string out = {static_cast<char>(Iac), static_cast<char>(Sb), static_cast<char>(option)};
  for (char c : parameters) {
    out.push_back(c);
    // Doubled so that the far end does not take it for the end; a CR gets no NUL here.
    if (static_cast<std::uint8_t>(c) == Iac) out.push_back(c);
  }
  out.push_back(static_cast<char>(Iac));
  out.push_back(static_cast<char>(Se));
  return out;
}

std::string TelnetStream::Negotiation(std::uint8_t command, std::uint8_t option) {
  return {static_cast<char>(Iac), static_cast<char>(command), static_cast<char>(option)};
}

std::vector<TelnetEvent> TelnetStream::TakeEvents() {
  std::vector<TelnetEvent> taken;
  // The swap leaves the queue empty, so each event is handed out once, in order of arrival.
  taken.swap(events_);
  return taken;
}
