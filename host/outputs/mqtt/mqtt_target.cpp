#include "host/outputs/mqtt/mqtt_target.h"

#include <cctype>
#include <cstdlib>

#include "host/base/environment_secret.h"
#include "host/base/host_failure.h"
#include "host/base/text_encoding.h"
#include "host/outputs/mqtt/url_host.h"

namespace {

const char UrlForm[] = "mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...";
constexpr std::size_t LongestHostName = 253;

// Every message names the option and what is wrong, never a part of the URL: a password
// typed into it unescaped could land in any part.
[[noreturn]] void Refuse(const std::string& reason) {
  throw HostFailure::BadUse("--mqtt: " + reason);
}

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The user name with its %XX escapes decoded.
std::string DecodeUser(const std::string& text) {
  std::string user;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      user += text[i];
      continue;
    }
    bool complete = i + 2 < text.size();
    int high = complete ? HexDigit(text[i + 1]) : -1;
    int low = complete ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0)
      Refuse("the user name has a '%' that is not followed by two hex digits");
    user += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (user.empty()) Refuse("the user name before '@' is empty");
  for (unsigned char c : user) {
    if (c < 0x20 || c == 0x7F) Refuse("the user name holds a control character");
  }
  if (!IsUtf8(user)) Refuse("the user name is not UTF-8");
  return user;
}

int ParsePort(const std::string& text) {
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  int port = digits ? std::atoi(text.c_str()) : 0;
  if (port < 1 || port > 65535) Refuse("the port is not a number from 1 to 65535");
  return port;
}

// HOST[:PORT] or [IPV6][:PORT] into the target.
void ParseHostAndPort(const std::string& text, MqttTarget* target) {
  std::string host = text;
  std::string::size_type portStart = std::string::npos;
  bool bracketed = !text.empty() && text[0] == '[';
  if (bracketed) {
    std::string::size_type close = text.find(']');
    if (close == std::string::npos) Refuse("the IPv6 address has no closing ']'");
    host = text.substr(0, close + 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') Refuse("expected ':' and a port after ']'");
      portStart = close + 2;
    }
  } else {
    std::string::size_type colon = text.find(':');
    if (colon != std::string::npos) {
      if (text.find(':', colon + 1) != std::string::npos)
        Refuse("an IPv6 address goes in brackets: mqtt://[::1]:1883");
      host = text.substr(0, colon);
      portStart = colon + 1;
    }
  }
  if (host.empty()) Refuse(std::string("no host; expected ") + UrlForm);
  // A DNS name holds at most 253 characters (an IPv6 address far fewer): anything longer
  // is no host, and would otherwise be repeated whole by every message that names it.
  if (host.size() > LongestHostName) Refuse("the host is longer than 253 characters");
  std::string fault;
  const std::optional<UrlHost> checked = ParseUrlHost(host, &fault);
  if (!checked) Refuse(fault);
  target->Host = checked->Text;
  if (portStart != std::string::npos) target->Port = ParsePort(text.substr(portStart));
}

void CheckPrefix(const std::string& prefix) {
  if (prefix.empty()) Refuse("the topic prefix after '/' is empty");
  if (prefix[0] == '$') Refuse("a topic prefix may not start with '$' (the broker's own topics)");
  std::string::size_type levelStart = 0;
  while (true) {
    std::string::size_type end = prefix.find('/', levelStart);
    if ((end == std::string::npos ? prefix.size() : end) == levelStart)
      Refuse("the topic prefix has an empty level");
    if (end == std::string::npos) break;
    levelStart = end + 1;
  }
  for (unsigned char c : prefix) {
    if (c == '+' || c == '#') Refuse("the topic prefix may not hold the wildcards + and #");
    // What follows '/' and holds '@' is a password typed into the URL, more likely than a
    // topic: "mqtt://poller:34405/S3cret@broker" would otherwise publish to
    // broker "poller", port 34405.
    if (c == '@') {
      Refuse(std::string("the topic prefix may not hold '@'; the user goes before the host "
                         "(mqtt://USER@HOST/PREFIX), the password into ") +
             MqttPasswordVariable);
    }
    if (c < 0x20 || c == 0x7F) Refuse("the topic prefix holds a control character");
  }
  if (!IsUtf8(prefix)) Refuse("the topic prefix is not UTF-8");
}

}  // namespace

MqttTarget ParseMqttUrl(const std::string& url) {
  std::string::size_type schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) Refuse(std::string("expected ") + UrlForm);
  std::string rest = url.substr(schemeEnd + 3);
  std::string::size_type slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string::size_type at = authority.rfind('@');
  std::string userText = at == std::string::npos ? "" : authority.substr(0, at);
  // Checked before anything else, so that no later message can show it.
  if (userText.find(':') != std::string::npos) {
    Refuse(std::string("a password is not taken on the command line; give the user alone "
                       "(mqtt://USER@HOST) and the password in the environment variable ") +
           MqttPasswordVariable);
  }
  // Not repeated: what stands before "://" may be "USER:PASSWORD@mqtt".
  std::string scheme = Lowercase(url.substr(0, schemeEnd));
  if (scheme != "mqtt" && scheme != "mqtts") Refuse("the URL must start with mqtt:// or mqtts://");

  MqttTarget target;
  target.Tls = scheme == "mqtts";
  if (target.Tls) target.Port = DefaultMqttTlsPort;
  if (at != std::string::npos) target.User = DecodeUser(userText);
  ParseHostAndPort(at == std::string::npos ? authority : authority.substr(at + 1), &target);
  if (slash != std::string::npos) {
    target.Prefix = rest.substr(slash + 1);
    CheckPrefix(target.Prefix);
  }
  return target;
}

std::string MqttBrokerText(const MqttTarget& target) {
  std::string host =
      target.Host.find(':') == std::string::npos ? target.Host : "[" + target.Host + "]";
  return host + ":" + std::to_string(target.Port);
}

bool MqttPasswordTravelsInTheClear(const MqttTarget& target) {
  if (target.Tls) return false;
  const std::string bracketed =
      target.Host.find(':') == std::string::npos ? target.Host : "[" + target.Host + "]";
  std::string fault;
  const std::optional<UrlHost> host = ParseUrlHost(bracketed, &fault);
  return !host || !IsLoopbackHost(*host);
}

std::string WithoutUrlUserinfo(const std::string& text) {
  const std::string::size_type schemeEnd = text.find("://");
  if (schemeEnd == std::string::npos) return text;
  const std::string::size_type authority = schemeEnd + 3;
  const std::string::size_type authorityEnd = text.find('/', authority);
  const std::string::size_type at = text.substr(authority, authorityEnd - authority).rfind('@');
  if (at == std::string::npos) return text;
  return text.substr(0, authority) + text.substr(authority + at + 1);
}

std::optional<std::string> TakeMqttPassword(const MqttSettings& settings) {
  const char* value = std::getenv(MqttPasswordVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  const MqttTarget& target = settings.Target;
  if (target.User.empty()) {
    throw HostFailure::BadUse(std::string(MqttPasswordVariable) +
                              " is set, but the --mqtt URL names no user to go with the "
                              "password (mqtt://USER@HOST)");
  }
  if (MqttPasswordTravelsInTheClear(target) && !settings.AllowPlainPassword) {
    throw HostFailure::BadUse("--mqtt: the password would go to " + MqttBrokerText(target) +
                              " unencrypted; use mqtts://, or --mqtt-allow-plain-password "
                              "if the network on the way is trusted");
  }
  return TakeSecretFromEnvironment(MqttPasswordVariable);
}

std::string MqttLoginText(const MqttTarget& target, bool passwordSet) {
  // The user is not named: no message repeats a part of the URL.
  const std::string variable = MqttPasswordVariable;
  if (target.User.empty()) return "without a user (none in the URL), " + variable + " not set";
  if (passwordSet) return "with the URL's user and the password from " + variable;
  return "with the URL's user and no password: " + variable + " not set";
}
