// The host of a URL (what stands between "//" or the user's '@' and the port), checked as
// RFC 3986 has it, and whether it is this machine's loopback.
//
//   name           a DNS name: labels of letters, digits, '-' and '_' (1 to 63 characters,
//                  no '-' at either end) separated by '.', at most 253 characters, one
//                  '.' allowed at the end. A name whose last label is a number (digits
//                  alone, or 0x and hex digits) is read by resolvers as an IPv4 address in
//                  one of the old forms ("127.1", "0x7f.1"), so it must be one, in the
//                  standard form.
//   IPv4 address   four numbers from 0 to 255 without leading zeros, separated by '.'.
//   IPv6 address   in brackets, in the text forms of RFC 4291: eight groups of one to four
//                  hex digits, "::" once for a run of zero groups, the last two groups
//                  possibly as an IPv4 address; then possibly a zone: '%' (or RFC 6874's
//                  "%25") and an interface name of letters, digits, '.', '_', '~', '-'.
//
// Loopback: the name localhost, 127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6
// (::ffff:127.0.0.1). Nothing else counts, however it resolves: a name other than
// localhost may lead anywhere.
#pragma once

#include <array>
#include <optional>
#include <string>

// The host as a connection uses it: brackets removed, a "%25" zone as '%'.
struct UrlHost {
  enum class Kind { Name, Ipv4, Ipv6 };
  Kind What = Kind::Name;
  std::string Text;
};

// `text` as a URL host (with its brackets, if any); nullopt with `*fault` saying what is
// wrong, in words that do not repeat the text.
std::optional<UrlHost> ParseUrlHost(const std::string& text, std::string* fault);

// The four or sixteen bytes of an address in the standard text forms above, if it is one
// (an IPv6 address here without brackets and zone).
std::optional<std::array<unsigned char, 4>> Ipv4AddressBytes(const std::string& text);
std::optional<std::array<unsigned char, 16>> Ipv6AddressBytes(const std::string& text);

// Whether a host that ParseUrlHost gave is this machine's loopback.
bool IsLoopbackHost(const UrlHost& host);
