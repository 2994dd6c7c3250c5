/*
 * Checks the host parser through its public functions with tables of texts: accepted hosts with
 * their kind and resulting text, refused hosts with the exact message, and loopback or not. The
 * last test compares address bytes directly, without ParseUrlHost. Each table row is independent,
 * and the row's text is printed on a failure, so a new case needs only a new row.
 */
#include "host/outputs/mqtt/url_host.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlHostTest, TakesNamesAndAddressesInTheirStandardForms) {
  // Host is the text expected back, which differs from the input where brackets are dropped or
  // "%25" becomes '%'. "1e100.net" is a name although it begins with a digit, because only the
  // last label is tested for being a number.
  const struct {
    const char* Text;
    UrlHost::Kind What;
    const char* Host;
  } cases[] = {
      {"broker", UrlHost::Kind::Name, "broker"},
      {"plant-3.example.org", UrlHost::Kind::Name, "plant-3.example.org"},
      {"plant-3.example.org.", UrlHost::Kind::Name, "plant-3.example.org."},
      {"mqtt_broker.lan", UrlHost::Kind::Name, "mqtt_broker.lan"},
      {"1e100.net", UrlHost::Kind::Name, "1e100.net"},
      {"10.0.0.7", UrlHost::Kind::Ipv4, "10.0.0.7"},
      {"255.255.255.255", UrlHost::Kind::Ipv4, "255.255.255.255"},
      {"[::1]", UrlHost::Kind::Ipv6, "::1"},
      {"[::]", UrlHost::Kind::Ipv6, "::"},
      {"[2001:db8::8:800:200c:417a]", UrlHost::Kind::Ipv6, "2001:db8::8:800:200c:417a"},
      {"[1:2:3:4:5:6:7:8]", UrlHost::Kind::Ipv6, "1:2:3:4:5:6:7:8"},
      {"[::ffff:127.0.0.1]", UrlHost::Kind::Ipv6, "::ffff:127.0.0.1"},
      {"[fe80::1%eth0]", UrlHost::Kind::Ipv6, "fe80::1%eth0"},
      {"[fe80::1%25eth0]", UrlHost::Kind::Ipv6, "fe80::1%eth0"},
  };
  for (const auto& c : cases) {
    std::string fault;
    const auto host = ParseUrlHost(c.Text, &fault);
    // ASSERT rather than EXPECT, because the next lines dereference the host; a refused row ends
    // this test.
    ASSERT_TRUE(host) << c.Text << ": " << fault;
    EXPECT_EQ(host->What, c.What) << c.Text;
    EXPECT_EQ(host->Text, c.Host) << c.Text;
  }
}

TEST(UrlHostTest, RefusesWhatTheUrlRulesDoNotAllow) {
  // These three texts repeat the messages in url_host.cpp word for word, so a change of wording
  // there has to be made here too.
  const char NotAName[] = "the host is not a host name or address";
  const char NotIpv4[] =
      "the host is not an IPv4 address (four numbers from 0 to 255, as 10.0.0.7)";
  const char NotIpv6[] = "the address in brackets is not an IPv6 address";
  const std::pair<const char*, const char*> cases[] = {
      {"h st", NotAName},
      {"-broker", NotAName},
      {"broker-.lan", NotAName},
      {"a..b", NotAName},
      {".", NotAName},
      {"bro/ker", NotAName},
      {"br\xC3\xB6ker", NotAName},
      // a label of 64 characters
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.lan", NotAName},
      // numbers a resolver reads in an old form, or not at all
      {"127.1", NotIpv4},
      {"0x7f.1", NotIpv4},
      {"2130706433", NotIpv4},
      {"1.2.3.256", NotIpv4},
      {"010.0.0.1", NotIpv4},
      {"1.2.3.4.5", NotIpv4},
      {"host.0x10", NotIpv4},
      {"[e]", NotIpv6},
      {"[]", NotIpv6},
      {"[::1::]", NotIpv6},
      {"[1:2:3:4:5:6:7]", NotIpv6},
      {"[1:2:3:4:5:6:7:8:9]", NotIpv6},
      {"[1::2:3:4:5:6:7:8]", NotIpv6},
      {"[12345::]", NotIpv6},
      {"[::g]", NotIpv6},
      {"[:1:2:3:4:5:6:7]", NotIpv6},
      {"[::1.2.3.4:5]", NotIpv6},
      {"[::256.0.0.1]", NotIpv6},
      {"[127.0.0.1]", NotIpv6},
      {"[v1.x]", NotIpv6},
      {"[fe80::1%]", NotIpv6},
      {"[fe80::1%et h]", NotIpv6},
      {"[::1", NotIpv6},
  };
  for (const auto& [text, reason] : cases) {
    // A fresh string for each row, so a message left from the row before cannot satisfy the
    // comparison.
    std::string fault;
    EXPECT_FALSE(ParseUrlHost(text, &fault)) << text;
    EXPECT_EQ(fault, reason) << text;
  }
}

// Only what is this machine by its form counts: localhost, 127/8, ::1 and 127/8 mapped
// into IPv6, however they are spelled.
TEST(UrlHostTest, LoopbackIsTheLoopbackNameOrAddressInAnySpelling) {
  const std::pair<const char*, bool> cases[] = {{"localhost", true},
                                                {"LocalHost.", true},
                                                {"127.0.0.1", true},
                                                {"127.1.2.3", true},
                                                {"[::1]", true},
                                                {"[0:0:0:0:0:0:0:1]", true},
                                                {"[::0:1]", true},
                                                {"[::1%lo]", true},
                                                {"[::ffff:127.0.0.1]", true},
                                                {"[::FFFF:7f00:1]", true},
                                                {"[::ffff:127.9.9.9]", true},
                                                {"broker", false},
                                                {"127.example.org", false},
                                                {"localhost.example.org", false},
                                                {"10.0.0.7", false},
                                                {"128.0.0.1", false},
                                                {"[::]", false},
                                                {"[::2]", false},
                                                {"[fe80::1]", false},
                                                {"[::127.0.0.1]", false},
                                                {"[::ffff:10.0.0.7]", false},
                                                {"[1::1]", false},
                                                {"[::fffe:127.0.0.1]", false}};
  for (const auto& [text, loopback] : cases) {
    std::string fault;
    // The host comes from the parser because IsLoopbackHost expects text that ParseUrlHost has
    // accepted.
    const auto host = ParseUrlHost(text, &fault);
    ASSERT_TRUE(host) << text << ": " << fault;
    EXPECT_EQ(IsLoopbackHost(*host), loopback) << text;
  }
}

TEST(UrlHostTest, AddressBytesAreThoseTheTextNames) {
  // An empty optional never equals an array, so a refused address fails these comparisons as well.
  EXPECT_EQ(Ipv4AddressBytes("192.168.0.255"), (std::array<unsigned char, 4>{192, 168, 0, 255}));
  // Two groups before "::" and three after it leave groups 2 to 4, bytes 4 to 9, zero.
  EXPECT_EQ(Ipv6AddressBytes("2001:db8::ff00:42:8329"),
            (std::array<unsigned char, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0xff, 0x00,
                                           0x00, 0x42, 0x83, 0x29}));
  // With nothing after "::" the tail is empty, and only the head fills bytes.
  EXPECT_EQ(Ipv6AddressBytes("1::"),
            (std::array<unsigned char, 16>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The dotted part counts as two groups, 0x0102 and 0x0304, and lands in the last four bytes.
  EXPECT_EQ(Ipv6AddressBytes("::1.2.3.4"),
            (std::array<unsigned char, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
}

}  // namespace
