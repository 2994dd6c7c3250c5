// Fuzz target of the MQTT URL: the input is the text of one --mqtt value, read by
// ParseMqttUrl.
//
// What is checked (mqtt_target.h states the rules):
// - a refusal is bad use, starts with "--mqtt: ", and its message is short and safe for
//   a terminal (it names what is wrong, never a part of the URL);
// - a URL taken has a port from 1 to 65535, a host of the characters a host name or a
//   bracketed IPv6 address may hold, a user without control characters, in UTF-8, and a
//   topic prefix without an empty level, a wildcard or a leading '$'; written back (the
//   user %XX-escaped, the host bracketed where it must be) and read again, every field
//   reads back exactly.
// A failed check stops the run with a trap; the sanitizers report the rest.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/terminal_text.h"
#include "host/base/host_failure.h"
#include "host/base/text_encoding.h"
#include "host/outputs/mqtt/mqtt_target.h"

namespace {

constexpr std::size_t LongestMessage = 512;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// An IPv6 address with its zone (url_host.h): hex digits, ':', '.', and after '%' an
// interface name of letters, digits, '.', '_', '~' and '-'.
bool IsAddressCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%' ||
         c == '_' || c == '~' || c == '-';
}

bool HasControl(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string Escaped(const std::string& user) {
  std::string escaped;
  for (unsigned char c : user) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    escaped += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return escaped;
}

std::string UrlOf(const MqttTarget& target) {
  bool plainName = true;
  for (char c : target.Host) plainName = plainName && IsNameCharacter(c);
  const std::string host = plainName ? target.Host : "[" + target.Host + "]";
  return std::string(target.Tls ? "mqtts" : "mqtt") + "://" +
         (target.User.empty() ? "" : Escaped(target.User) + "@") + host + ":" +
         std::to_string(target.Port) + "/" + target.Prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  MqttTarget target;
  try {
    target = ParseMqttUrl(url);
  } catch (const HostFailure& failure) {
    const std::string message = failure.what();
    Check(failure.Status() == ExitStatus::BadUse);
    Check(message.rfind("--mqtt: ", 0) == 0);
    Check(message.size() <= LongestMessage);
    Check(IsTerminalSafe(message));
    return 0;
  }
  Check(target.Port >= 1 && target.Port <= 65535);
  Check(!target.Host.empty());
  bool name = true;
  bool address = true;
  for (char c : target.Host) {
    name = name && IsNameCharacter(c);
    address = address && IsAddressCharacter(c);
  }
  Check(name || address);
  Check(!HasControl(target.User) && IsUtf8(target.User));
  const std::string& prefix = target.Prefix;
  Check(!prefix.empty() && prefix[0] != '$' && prefix.front() != '/' && prefix.back() != '/');
  Check(prefix.find("//") == std::string::npos);
  Check(prefix.find_first_of("+#") == std::string::npos);
  Check(!HasControl(prefix) && IsUtf8(prefix));
  const MqttTarget again = ParseMqttUrl(UrlOf(target));
  Check(again.Tls == target.Tls && again.Host == target.Host && again.Port == target.Port &&
        again.User == target.User && again.Prefix == target.Prefix);
  return 0;
}
