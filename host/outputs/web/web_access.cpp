/*
 * Parses the address to listen on and picks apart what a request carries: its Host header, bearer
 * token and cookies. A bad listen address ends in a thrown HostFailure, while the functions for
 * requests report a mismatch through their result. HostOfHostHeader removes port and brackets,
 * which gives the bare form that IsLoopbackHost compares. No function keeps state between calls.
 */
#include "host/outputs/web/web_access.h"

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <random>

#include "common/quoted_input.h"
#include "host/base/host_failure.h"

namespace {

// Never returns, so the checks in ParseHttpListen can go on below a call without an else.
[[noreturn]] void BadListen(const std::string& text, const std::string& why) {
  throw HostFailure::BadUse("--http " + InputName(text) + ": " + why);
}

}  // namespace

HttpListen ParseHttpListen(const std::string& text) {
  HttpListen listen;
  // A text without a colon is the port alone, and Host keeps its default.
  std::string port = text;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      BadListen(text, "expected [ADDRESS]:PORT");
    // In "[::1]:8088" the bracket closes at 4, so the host is the 3 characters from 1 and the port
    // starts at 6.
    listen.Host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    // Filled by inet_pton but not used further; the call is there to check the address.
    in6_addr address;
    if (inet_pton(AF_INET6, listen.Host.c_str(), &address) != 1)
      BadListen(text, "not an IPv6 address in brackets");
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    listen.Host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // "::1:80" splits at its last colon into "::1" and "80". The colon left in the host shows an
    // IPv6 address without brackets, where the port cannot be told apart. Host names are not
    // resolved here.
    if (listen.Host.empty() || listen.Host.find(':') != std::string::npos)
      BadListen(text, "expected [HOST:]PORT (an IPv6 address in brackets)");
  }
  // At most five digits reach std::stoi, so it cannot overflow; the range is checked after it.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    BadListen(text, "expected a port number from 0 to 65535");
  listen.Port = std::stoi(port);
  if (listen.Port > 65535) BadListen(text, "expected a port number from 0 to 65535");
  return listen;
}

// Names are compared as text and never resolved, so "127.0.0.1.evil.example" is no loopback host.
bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr address;
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

std::string HostOfHostHeader(const std::string& header) {
  if (!header.empty() && header[0] == '[') {
    // Without a closing bracket the header is returned whole, which then matches no loopback host.
    const std::size_t close = header.find(']');
    return close == std::string::npos ? header : header.substr(1, close - 1);
  }
  return header.substr(0, header.find(':'));
}

bool SameSecret(const std::string& given, const std::string& expected) {
  // Every byte of the longer text is looked at, whatever differs first.
  const std::size_t length = given.size() > expected.size() ? given.size() : expected.size();
  // Bytes past the end of a text are read as 0 below, so without this a text with null bytes added
  // at its end would match.
  unsigned difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

std::optional<std::string> BearerToken(const std::string& authorization) {
  const std::string scheme = "Bearer ";
  // A header with the scheme but nothing after it has no token.
  if (authorization.size() <= scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    // The scheme matches in upper or lower case; the token itself is returned as it came.
    if (std::tolower(static_cast<unsigned char>(authorization[i])) !=
        std::tolower(static_cast<unsigned char>(scheme[i])))
      return std::nullopt;
  }
  return authorization.substr(scheme.size());
}

std::optional<std::string> CookieValue(const std::string& header, const std::string& name) {
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::size_t first = header.find_first_not_of(' ', start);
    // Also false when nothing but spaces is left, where first is npos or stands on the semicolon.
    if (first < end) {
      const std::string pair = header.substr(first, end - first);
      // Splits at the first equals sign, so a value may contain more of them, and the whole name
      // must match.
      const std::size_t equals = pair.find('=');
      if (equals != std::string::npos && pair.substr(0, equals) == name)
        return pair.substr(equals + 1);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string NewSessionValue() {
  std::random_device system;  // the system's random source (/dev/urandom)
  const char digits[] = "0123456789abcdef";
  std::string value;
  for (int i = 0; i < 32; ++i) {
    // Uses the low 8 bits of each draw and writes them as two digits, so 32 draws give 64
    // characters.
    const unsigned byte = system() & 0xff;
    value += digits[byte >> 4];
    value += digits[byte & 0xf];
  }
  return value;
}
