/*
 * Turns the text of a URL host into a UrlHost of one of three kinds, or refuses it. ParseUrlHost
 * chooses by the first character: '[' leads to BracketedAddress, which splits off the zone and
 * hands the rest to Ipv6AddressBytes; other text must pass IsName, and its last label then decides
 * between a name and an IPv4 address. The byte functions both check and convert, so IsLoopbackHost
 * can run them again on accepted text and look at the bytes. A refusal travels up as nullopt and
 * gets its words only in ParseUrlHost.
 */
#include "host/outputs/mqtt/url_host.h"

#include <cctype>
#include <vector>

namespace {

constexpr std::size_t LongestName = 253;
constexpr std::size_t LongestLabel = 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The cast keeps bytes from 0x80 up non-negative, as the <cctype> functions require.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsLetterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type end = text.find(separator, start);
    // Without a further separator the length is huge and substr cuts it at the end of the text.
    // Empty parts are kept ("a..b" gives "a", "", "b"), so callers can refuse them.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Whether a label reads as a number to a resolver: digits alone, or 0x and hex digits.
bool IsNumericLabel(const std::string& label) {
  if (label.empty()) return false;
  std::string::size_type start = 0;
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) start = 2;
  for (std::string::size_type i = start; i < label.size(); ++i) {
    if (start == 2 ? !IsHexDigit(label[i]) : !IsDigit(label[i])) return false;
  }
  // A bare "0x" gets here without a loop step and counts as a number.
  return true;
}

bool IsName(const std::string& text) {
  std::string name = text;
  // The final '.' goes before the checks, so it neither counts towards the length nor leaves an
  // empty last label; "." alone becomes empty and is refused.
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name.size() > LongestName) return false;
  for (const std::string& label : Split(name, '.')) {
    if (label.empty() || label.size() > LongestLabel) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsLetterOrDigit(c) && c != '-' && c != '_') return false;
    }
  }
  return true;
}

bool IsZoneCharacter(char c) {
  return IsLetterOrDigit(c) || c == '.' || c == '_' || c == '~' || c == '-';
}

// h16: one to four hex digits.
std::optional<unsigned int> Group(const std::string& text) {
  // Four digits at most keep the value within 0xFFFF, the two bytes a group fills. Refusing an
  // empty part catches a stray ':' as in ":1:2".
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned int value = 0;
  for (char c : text) {
    if (!IsHexDigit(c)) return std::nullopt;
    value = value * 16 + static_cast<unsigned int>(HexValue(c));
  }
  return value;
}

// The groups of one side of "::" (or of an address without it) as 16-bit values; the
// last may be an IPv4 address, which gives two.
std::optional<std::vector<unsigned int>> Groups(const std::string& text, bool ipv4Allowed) {
  std::vector<unsigned int> values;
  // An empty side of "::" is no groups rather than a failure: "::1" has an empty head and a tail
  // of one.
  if (text.empty()) return values;
  const std::vector<std::string> parts = Split(text, ':');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (ipv4Allowed && i + 1 == parts.size() && parts[i].find('.') != std::string::npos) {
      const auto ipv4 = Ipv4AddressBytes(parts[i]);
      if (!ipv4) return std::nullopt;
      values.push_back((*ipv4)[0] * 256u + (*ipv4)[1]);
      values.push_back((*ipv4)[2] * 256u + (*ipv4)[3]);
      continue;
    }
    const auto group = Group(parts[i]);
    if (!group) return std::nullopt;
    values.push_back(*group);
  }
  return values;
}

// An IPv6 address in brackets, with its zone: the host's text, or nullopt.
std::optional<std::string> BracketedAddress(const std::string& inside) {
  std::string address = inside;
  std::string zone;
  const std::string::size_type percent = inside.find('%');
  if (percent != std::string::npos) {
    address = inside.substr(0, percent);
    // "fe80::1%25eth0" gives "25eth0" here and "eth0" below; a zone of just "25" stays as it is. A
    // second '%' stays in the zone and fails the character check.
    zone = inside.substr(percent + 1);
    // RFC 6874 writes the '%' itself escaped, as "%25".
    if (zone.size() > 2 && zone.compare(0, 2, "25") == 0) zone = zone.substr(2);
    if (zone.empty()) return std::nullopt;
    for (char c : zone) {
      if (!IsZoneCharacter(c)) return std::nullopt;
    }
  }
  if (!Ipv6AddressBytes(address)) return std::nullopt;
  return zone.empty() ? address : address + "%" + zone;
}

}  // namespace

std::optional<std::array<unsigned char, 4>> Ipv4AddressBytes(const std::string& text) {
  const std::vector<std::string> parts = Split(text, '.');
  if (parts.size() != 4) return std::nullopt;
  std::array<unsigned char, 4> bytes{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& part = parts[i];
    // At most three digits keep the sum below 1000, so it cannot overflow. "0" passes but "010"
    // does not, since some resolvers read a leading zero as octal.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    unsigned int value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned int>(c - '0');
    }
    if (value > 255) return std::nullopt;
    bytes[i] = static_cast<unsigned char>(value);
  }
  return bytes;
}

std::optional<std::array<unsigned char, 16>> Ipv6AddressBytes(const std::string& text) {
  const std::string::size_type gap = text.find("::");
  std::optional<std::vector<unsigned int>> head;
  std::optional<std::vector<unsigned int>> tail;
  if (gap == std::string::npos) {
    head = Groups(text, true);
    if (!head || head->size() != 8) return std::nullopt;
  } else {
    // Searching from gap + 1, not gap + 2, also finds the overlapping pair in ":::".
    if (text.find("::", gap + 1) != std::string::npos) return std::nullopt;
    // An IPv4 part may only end the whole address, so the head may not hold one.
    head = Groups(text.substr(0, gap), false);
    tail = Groups(text.substr(gap + 2), true);
    // At most seven written groups leave at least one for "::" to stand for.
    if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
  }
  std::array<unsigned char, 16> bytes{};
  auto put = [&bytes](std::size_t group, unsigned int value) {
    bytes[2 * group] = static_cast<unsigned char>(value >> 8);
    bytes[2 * group + 1] = static_cast<unsigned char>(value & 0xFF);
  };
  for (std::size_t i = 0; i < head->size(); ++i) put(i, (*head)[i]);
  if (tail) {
    // The tail is set against the end, and the groups between stay zero from the initialization.
    // "2001:db8::ff00:42:8329" has a tail of three, so it starts at group 5, byte 10.
    const std::size_t first = 8 - tail->size();
    for (std::size_t i = 0; i < tail->size(); ++i) put(first + i, (*tail)[i]);
  }
  return bytes;
}

// `fault` must point to a string; it is written only on a refusal.
std::optional<UrlHost> ParseUrlHost(const std::string& text, std::string* fault) {
  if (!text.empty() && text.front() == '[') {
    // '[' in front and ']' at the back means at least two characters, so size() - 2 cannot wrap.
    const auto address =
        text.back() == ']' ? BracketedAddress(text.substr(1, text.size() - 2)) : std::nullopt;
    if (!address) {
      *fault = "the address in brackets is not an IPv6 address";
      return std::nullopt;
    }
    return UrlHost{UrlHost::Kind::Ipv6, *address};
  }
  if (!IsName(text)) {
    *fault = "the host is not a host name or address";
    return std::nullopt;
  }
  std::string name = text;
  if (name.back() == '.') name.pop_back();
  // Without a '.', rfind gives npos and npos + 1 is 0, so the whole name is the last label.
  if (IsNumericLabel(name.substr(name.rfind('.') + 1))) {
    if (!Ipv4AddressBytes(name)) {
      *fault = "the host is not an IPv4 address (four numbers from 0 to 255, as 10.0.0.7)";
      return std::nullopt;
    }
    // The text goes out without a final '.', in the form Ipv4AddressBytes takes again in
    // IsLoopbackHost; a name below keeps its '.'.
    return UrlHost{UrlHost::Kind::Ipv4, name};
  }
  return UrlHost{UrlHost::Kind::Name, text};
}

// The address cases dereference the parsed bytes directly, which relies on Text being what
// ParseUrlHost accepted for that kind.
bool IsLoopbackHost(const UrlHost& host) {
  switch (host.What) {
    case UrlHost::Kind::Name: {
      std::string name = host.Text;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return name == "localhost" || name == "localhost.";
    }
    case UrlHost::Kind::Ipv4:
      return (*Ipv4AddressBytes(host.Text))[0] == 127;
    case UrlHost::Kind::Ipv6: {
      const std::array<unsigned char, 16> bytes =
          *Ipv6AddressBytes(host.Text.substr(0, host.Text.find('%')));
      bool zeros = true;
      for (int i = 0; i < 10; ++i) zeros = zeros && bytes[i] == 0;
      // ::ffff:a.b.c.d has ten zero bytes, two of 0xFF, then the IPv4 address, whose first number
      // is byte 12.
      const bool mapped = zeros && bytes[10] == 0xFF && bytes[11] == 0xFF;
      if (mapped) return bytes[12] == 127;
      // `zeros` still holds the result for bytes 0 to 9, so ::1 needs bytes 0 to 14 zero and the
      // last one 1.
      for (int i = 10; i < 15; ++i) zeros = zeros && bytes[i] == 0;
      return zeros && bytes[15] == 1;
    }
  }
  return false;
}
