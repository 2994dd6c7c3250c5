// Who may reach the web page, and where it listens.
//
// The server listens on loopback unless told otherwise (--http [HOST:]PORT, default
// 127.0.0.1:8088). Any other address needs the token of ASCIIDRV_HTTP_TOKEN, and, unless
// --http-allow-plain-token, TLS (--http-cert, --http-key), so that the token never
// crosses the network in clear. With a token every request but the login form's must
// carry it: as "Authorization: Bearer TOKEN", or through the cookie the login form sets
// (a session value drawn at start, never the token itself; HttpOnly, SameSite=Strict,
// Secure over TLS). Tokens are compared in constant time. Without a token (loopback
// only) a request must name a loopback host in its Host header, so that a page of
// another site that has its name resolve to 127.0.0.1 still cannot read it.
#pragma once

#include <optional>
#include <string>

struct HttpListen {
  std::string Host = "127.0.0.1";  // an IPv6 address without its brackets
  int Port = 8088;                 // 0: a free port, said at start
};

constexpr const char* DefaultHttpListen = "127.0.0.1:8088";

// "8088", "127.0.0.1:8088", "[::1]:8088", "0.0.0.0:80", "localhost:0".
// HostFailure (BadUse) "--http ...: ..." for anything else.
HttpListen ParseHttpListen(const std::string& text);

// 127.0.0.0/8, ::1 and localhost.
bool IsLoopbackHost(const std::string& host);

// The host part of a Host header ("127.0.0.1:8088" -> "127.0.0.1", "[::1]:80" -> "::1").
std::string HostOfHostHeader(const std::string& header);

// Equal texts, in a time that depends on their lengths alone.
bool SameSecret(const std::string& given, const std::string& expected);

// The bearer token of an Authorization header; nullopt when it is not one.
std::optional<std::string> BearerToken(const std::string& authorization);

// The value of cookie `name` in a Cookie header; nullopt when it has none.
std::optional<std::string> CookieValue(const std::string& header, const std::string& name);

// A fresh session value: 32 random bytes from the system, in hex.
std::string NewSessionValue();
