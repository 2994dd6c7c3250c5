/*
 * Checks the parsing of listen addresses, the recognition of loopback hosts, the comparison of
 * secrets and the reading of tokens and cookies. Most tests run a list of inputs through one
 * function, among them near misses that a looser check would accept. The functions keep no state,
 * so the tests do not depend on their order.
 */
#include "host/outputs/web/web_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/base/host_failure.h"

namespace {

TEST(WebAccess, ListenAddressesAsGiven) {
  struct Case {
    const char* Text;
    const char* Host;
    int Port;
  };
  for (const Case& c : {Case{"8088", "127.0.0.1", 8088}, Case{"127.0.0.1:0", "127.0.0.1", 0},
                        Case{"0.0.0.0:80", "0.0.0.0", 80}, Case{"[::1]:8088", "::1", 8088},
                        Case{"localhost:65535", "localhost", 65535},
                        Case{"gateway.plant:9000", "gateway.plant", 9000}}) {
    // Names the text in a failure message, since the cases share the same lines.
    SCOPED_TRACE(c.Text);
    const HttpListen listen = ParseHttpListen(c.Text);
    EXPECT_EQ(listen.Host, c.Host);
    EXPECT_EQ(listen.Port, c.Port);
  }
}

TEST(WebAccess, BadListenAddressesAreBadUseSayingWhy) {
  for (const char* text : {"", ":80", "65536", "80x", "host:", "::1:80", "[::1]", "[::1]80",
                           "[1.2.3.4]:80", "123456"}) {
    SCOPED_TRACE(text);
    try {
      ParseHttpListen(text);
      // Reached only when the text was accepted, which must fail the test.
      ADD_FAILURE() << "taken";
    } catch (const HostFailure& failure) {
      EXPECT_EQ(failure.Status(), ExitStatus::BadUse);
      EXPECT_THAT(failure.what(), testing::StartsWith("--http "));
    }
  }
}

TEST(WebAccess, LoopbackIsTheLoopbackNetworkAndItsNames) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  for (const char* host : {"0.0.0.0", "128.0.0.1", "10.0.0.1", "::", "localhost.evil.example",
                           "127.0.0.1.evil.example", ""})
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  EXPECT_EQ(HostOfHostHeader("127.0.0.1:8088"), "127.0.0.1");
  EXPECT_EQ(HostOfHostHeader("[::1]:8088"), "::1");
  EXPECT_EQ(HostOfHostHeader("localhost"), "localhost");
}

TEST(WebAccess, SecretsMatchOnlyWhole) {
  EXPECT_TRUE(SameSecret("token", "token"));
  EXPECT_FALSE(SameSecret("token", "tokem"));
  EXPECT_FALSE(SameSecret("toke", "token"));
  // The length of 7 keeps the null byte and the x in the string; a comparison that ended at the
  // null would find the two equal.
  EXPECT_FALSE(SameSecret(std::string("token\0x", 7), "token"));
  EXPECT_FALSE(SameSecret("", "token"));
  EXPECT_FALSE(SameSecret("tokenX", "token"));
}

TEST(WebAccess, BearerTokensAndCookiesAreFoundWhereTheyAre) {
  EXPECT_EQ(BearerToken("Bearer abc"), "abc");
  EXPECT_EQ(BearerToken("bearer abc"), "abc");
  EXPECT_EQ(BearerToken("Basic abc"), std::nullopt);
  // The space after the scheme is there but no token follows, which counts as none.
  EXPECT_EQ(BearerToken("Bearer "), std::nullopt);
  EXPECT_EQ(BearerToken(""), std::nullopt);
  EXPECT_EQ(CookieValue("a=1; asciidrv_session=xyz; b=2", "asciidrv_session"), "xyz");
  EXPECT_EQ(CookieValue("asciidrv_session=xyz", "asciidrv_session"), "xyz");
  // The name must match from its beginning, not just at its end.
  EXPECT_EQ(CookieValue("my_asciidrv_session=xyz", "asciidrv_session"), std::nullopt);
  EXPECT_EQ(CookieValue("", "asciidrv_session"), std::nullopt);
  const std::string first = NewSessionValue();
  // 32 bytes at two hex digits each.
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, NewSessionValue());
}

}  // namespace
