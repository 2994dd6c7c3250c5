#include "host/outputs/mqtt/mqtt_target.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/testing/failure_of.h"

namespace {

using testing::HasSubstr;
using testing::Not;

struct GoodUrl {
  bool Tls;
  const char* Url;
  const char* Host;
  int Port;
  const char* User;
  const char* Prefix;
};

class GoodUrlTest : public testing::TestWithParam<GoodUrl> {};

TEST_P(GoodUrlTest, NamesItsBrokerUserAndPrefix) {
  MqttTarget target;
  ASSERT_EQ(FailureOf([&] { target = ParseMqttUrl(GetParam().Url); }), NoFailure);
  EXPECT_EQ(target.Tls, GetParam().Tls);
  EXPECT_EQ(target.Host, GetParam().Host);
  EXPECT_EQ(target.Port, GetParam().Port);
  EXPECT_EQ(target.User, GetParam().User);
  EXPECT_EQ(target.Prefix, GetParam().Prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, GoodUrlTest,
    testing::Values(
        GoodUrl{false, "mqtt://broker", "broker", 1883, "", "asciidrv"},
        GoodUrl{false, "mqtt://10.0.0.7:1884", "10.0.0.7", 1884, "", "asciidrv"},
        GoodUrl{false, "MQTT://plant-3.example.org/hall/2", "plant-3.example.org", 1883, "",
                "hall/2"},
        GoodUrl{false, "mqtt://poller@127.0.0.1:65535/a", "127.0.0.1", 65535, "poller", "a"},
        // An '@' or ':' in a user name travels escaped; the last '@' ends it.
        GoodUrl{false, "mqtt://ops%40plant%3Ax@h", "h", 1883, "ops@plant:x", "asciidrv"},
        GoodUrl{false, "mqtt://[::1]:1", "::1", 1, "", "asciidrv"},
        GoodUrl{false, "mqtt://u@[fe80::1%eth0]/x", "fe80::1%eth0", 1883, "u", "x"},
        GoodUrl{false, "mqtt://[::ffff:127.0.0.1]:1884", "::ffff:127.0.0.1", 1884, "", "asciidrv"},
        GoodUrl{false, u8"mqtt://h/车间/温度", "h", 1883, "", u8"车间/温度"},
        GoodUrl{true, "mqtts://broker", "broker", 8883, "", "asciidrv"},
        GoodUrl{true, "MQTTS://u@broker:1884/p", "broker", 1884, "u", "p"}));

struct BadUrl {
  const char* Url;
  const char* Message;
};

const std::string LongHostUrl = "mqtt://" + std::string(254, 'h');

class BadUrlTest : public testing::TestWithParam<BadUrl> {};

TEST_P(BadUrlTest, IsBadUseWithItsReason) {
  ExitStatus status = ExitStatus::Success;
  EXPECT_EQ(FailureOf([] { ParseMqttUrl(GetParam().Url); }, &status),
            std::string("--mqtt: ") + GetParam().Message);
  EXPECT_EQ(status, ExitStatus::BadUse);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, BadUrlTest,
    testing::Values(
        BadUrl{"broker:1883", "expected mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://..."},
        // The scheme is not shown: a URL is never quoted, a password may be anywhere in it.
        BadUrl{"http://broker", "the URL must start with mqtt:// or mqtts://"},
        BadUrl{"mqtt://", "no host; expected mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://..."},
        BadUrl{"mqtt://:1883/x",
               "no host; expected mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://..."},
        BadUrl{"mqtt://u@", "no host; expected mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://..."},
        BadUrl{"mqtt://@h", "the user name before '@' is empty"},
        BadUrl{"mqtt://u%4@h", "the user name has a '%' that is not followed by two hex digits"},
        BadUrl{"mqtt://u%0a@h", "the user name holds a control character"},
        // A host past the longest DNS name (253 characters) is refused, not repeated.
        BadUrl{LongHostUrl.c_str(), "the host is longer than 253 characters"},
        BadUrl{"mqtt://h:0", "the port is not a number from 1 to 65535"},
        BadUrl{"mqtt://h:65536", "the port is not a number from 1 to 65535"},
        BadUrl{"mqtt://h:", "the port is not a number from 1 to 65535"},
        BadUrl{"mqtt://h:+80", "the port is not a number from 1 to 65535"},
        BadUrl{"mqtt://::1", "an IPv6 address goes in brackets: mqtt://[::1]:1883"},
        BadUrl{"mqtt://[::1", "the IPv6 address has no closing ']'"},
        BadUrl{"mqtt://[::1]x", "expected ':' and a port after ']'"},
        BadUrl{"mqtt://h st", "the host is not a host name or address"},
        BadUrl{"mqtt://-h", "the host is not a host name or address"},
        BadUrl{"mqtt://127.1",
               "the host is not an IPv4 address (four numbers from 0 to 255, as "
               "10.0.0.7)"},
        BadUrl{"mqtt://[e]", "the address in brackets is not an IPv6 address"},
        BadUrl{"mqtt://[::1::2]:1883", "the address in brackets is not an IPv6 address"},
        BadUrl{"mqtt://h/a@b",
               "the topic prefix may not hold '@'; the user goes before the host "
               "(mqtt://USER@HOST/PREFIX), the password into "
               "ASCIIDRV_MQTT_PASSWORD"},
        BadUrl{"mqtt://h/", "the topic prefix after '/' is empty"},
        BadUrl{"mqtt://h/a//b", "the topic prefix has an empty level"},
        BadUrl{"mqtt://h/a/", "the topic prefix has an empty level"},
        BadUrl{"mqtt://h/a/+/b", "the topic prefix may not hold the wildcards + and #"},
        BadUrl{"mqtt://h/#", "the topic prefix may not hold the wildcards + and #"},
        BadUrl{"mqtt://h/$SYS", "a topic prefix may not start with '$' (the broker's own topics)"},
        BadUrl{"mqtt://h/a\tb", "the topic prefix holds a control character"},
        BadUrl{"mqtt://h/\xC3", "the topic prefix is not UTF-8"}));

// The command line is readable by every user of the machine (ps), so a password there
// is refused, and the refusal does not repeat it, whatever else is wrong with the URL.
TEST(MqttUrlTest, APasswordIsRefusedWithoutBeingShown) {
  for (const char* url :
       {"mqtt://poller:s3cret-pw@broker", "mqtt://poller:s3cret-pw@:0/#",
        "mqtts://poller:s3cret-pw@broker", "mqtt://:s3cret-pw@broker/x",
        // typed unescaped, a '/' in it ends the host part early
        "mqtt://poller:s3cr/et-pw@broker", "mqtt://poller:s3cret-pw/a//b@broker",
        // a password of digits first reads as a port, the rest as the topic prefix
        "mqtt://poller:34405/s3cret-pw@127.0.0.1",
        // in front of the scheme, it reads as the scheme
        "poller:s3cret-pw@mqtt://broker.example", "mqtt:s3cret-pw@mqtt://broker.example"}) {
    ExitStatus status = ExitStatus::Success;
    std::string message = FailureOf([url] { ParseMqttUrl(url); }, &status);
    EXPECT_EQ(status, ExitStatus::BadUse) << url;
    EXPECT_THAT(message, Not(HasSubstr("s3cr"))) << url;
    EXPECT_THAT(message, Not(HasSubstr("et-pw"))) << url;
  }
  EXPECT_THAT(FailureOf([] { ParseMqttUrl("mqtt://poller:pw@broker"); }),
              HasSubstr("a password is not taken on the command line; give the user alone "
                        "(mqtt://USER@HOST) and the password in the environment variable "
                        "ASCIIDRV_MQTT_PASSWORD"));
}

TEST(MqttUrlTest, BrokerTextPutsIpv6InBrackets) {
  EXPECT_EQ(MqttBrokerText(ParseMqttUrl("mqtt://u@broker/x")), "broker:1883");
  EXPECT_EQ(MqttBrokerText(ParseMqttUrl("mqtt://[::1]:8883")), "[::1]:8883");
}

TEST(MqttUrlTest, TheRecordedCommandLineKeepsNoUser) {
  const std::pair<const char*, const char*> cases[] = {
      {"mqtt://poller@plant/x", "mqtt://plant/x"},
      {"--mqtt=mqtts://ops%40plant@[::1]:8883", "--mqtt=mqtts://[::1]:8883"},
      {"mqtt://a@b@plant", "mqtt://plant"},
      {"mqtt://plant/hall", "mqtt://plant/hall"},
      {"run@plant.csv", "run@plant.csv"},
      {"file:///tmp/a@b", "file:///tmp/a@b"}};
  for (const auto& [argument, recorded] : cases) {
    EXPECT_EQ(WithoutUrlUserinfo(argument), recorded) << argument;
  }
}

// Over TLS, or to this machine itself, nobody on the way can read the password.
TEST(MqttPasswordTest, TravelsInTheClearOnlyOverPlainMqttToAnotherMachine) {
  const std::pair<const char*, bool> cases[] = {{"mqtt://u@broker", true},
                                                {"mqtt://u@10.0.0.7", true},
                                                {"mqtt://u@[fe80::1]", true},
                                                {"mqtts://u@broker", false},
                                                {"mqtt://u@localhost", false},
                                                {"mqtt://u@LocalHost", false},
                                                {"mqtt://u@127.0.0.1", false},
                                                {"mqtt://u@127.1.2.3:1884", false},
                                                {"mqtt://u@[::1]", false},
                                                {"mqtt://u@127.example.org", true},
                                                {"mqtt://u@[::ffff:127.0.0.1]", false},
                                                {"mqtt://u@[::ffff:10.0.0.1]", true}};
  for (const auto& [url, clear] : cases) {
    EXPECT_EQ(MqttPasswordTravelsInTheClear(ParseMqttUrl(url)), clear) << url;
  }
}

// Sets the variable for one test and restores it.
class PasswordVariable {
 public:
  explicit PasswordVariable(const char* value) {
    const char* before = std::getenv(MqttPasswordVariable);
    if (before != nullptr) before_ = before;
    if (value == nullptr) {
      unsetenv(MqttPasswordVariable);
    } else {
      setenv(MqttPasswordVariable, value, 1);
    }
  }
  ~PasswordVariable() {
    if (before_.empty()) {
      unsetenv(MqttPasswordVariable);
    } else {
      setenv(MqttPasswordVariable, before_.c_str(), 1);
    }
  }

 private:
  std::string before_;
};

MqttSettings SettingsFor(const std::string& url, bool allowPlain = false) {
  MqttSettings settings;
  settings.Target = ParseMqttUrl(url);
  settings.AllowPlainPassword = allowPlain;
  return settings;
}

TEST(MqttPasswordTest, ComesFromTheEnvironmentWithTheUrlsUserOnce) {
  {
    PasswordVariable set("pa:ss@word");
    EXPECT_EQ(TakeMqttPassword(SettingsFor("mqtt://poller@127.0.0.1")), "pa:ss@word");
    // Taken: gone from the environment.
    EXPECT_EQ(std::getenv(MqttPasswordVariable), nullptr);
    EXPECT_EQ(TakeMqttPassword(SettingsFor("mqtt://poller@127.0.0.1")), std::nullopt);
  }
  {
    PasswordVariable set("pa:ss@word");
    ExitStatus status = ExitStatus::Success;
    std::string message =
        FailureOf([&] { TakeMqttPassword(SettingsFor("mqtt://broker")); }, &status);
    EXPECT_EQ(status, ExitStatus::BadUse);
    EXPECT_EQ(message,
              "ASCIIDRV_MQTT_PASSWORD is set, but the --mqtt URL names no user to go with the "
              "password (mqtt://USER@HOST)");
  }
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    PasswordVariable unset(none);
    EXPECT_EQ(TakeMqttPassword(SettingsFor("mqtt://poller@broker")), std::nullopt);
    EXPECT_EQ(TakeMqttPassword(SettingsFor("mqtt://broker")), std::nullopt);
  }
}

// Refused before it is taken: the variable stays, for a run started again as it should.
TEST(MqttPasswordTest, GoesUnencryptedToAnotherMachineOnlyWhenAllowed) {
  for (const char* url : {"mqtt://poller@broker.example:1884", "mqtt://poller@[::ffff:10.0.0.1]"}) {
    PasswordVariable set("s3cret-pw");
    ExitStatus status = ExitStatus::Success;
    const std::string message = FailureOf([&] { TakeMqttPassword(SettingsFor(url)); }, &status);
    EXPECT_EQ(status, ExitStatus::BadUse) << url;
    EXPECT_THAT(message, HasSubstr(" unencrypted; use mqtts://, or --mqtt-allow-plain-password "
                                   "if the network on the way is trusted"));
    EXPECT_THAT(message, Not(HasSubstr("s3cret")));
    EXPECT_EQ(TakeMqttPassword(SettingsFor(url, true)), "s3cret-pw") << url;
  }
  EXPECT_EQ(FailureOf([] {
              PasswordVariable set("s3cret-pw");
              TakeMqttPassword(SettingsFor("mqtt://poller@broker"));
            }),
            "--mqtt: the password would go to broker:1883 unencrypted; use mqtts://, or "
            "--mqtt-allow-plain-password if the network on the way is trusted");
  for (const char* url : {"mqtts://poller@broker", "mqtt://poller@[::ffff:127.0.0.1]"}) {
    PasswordVariable set("s3cret-pw");
    EXPECT_EQ(TakeMqttPassword(SettingsFor(url)), "s3cret-pw") << url;
  }
}

// A refused login says whether the password variable was set, and never the user.
TEST(MqttPasswordTest, TheLoginTextSaysWhetherThePasswordWasSet) {
  MqttTarget anonymous = ParseMqttUrl("mqtt://127.0.0.1");
  MqttTarget withUser = ParseMqttUrl("mqtt://poller@127.0.0.1");
  EXPECT_EQ(MqttLoginText(anonymous, false),
            "without a user (none in the URL), ASCIIDRV_MQTT_PASSWORD not set");
  EXPECT_EQ(MqttLoginText(withUser, true),
            "with the URL's user and the password from ASCIIDRV_MQTT_PASSWORD");
  EXPECT_EQ(MqttLoginText(withUser, false),
            "with the URL's user and no password: ASCIIDRV_MQTT_PASSWORD not set");
  EXPECT_EQ(MqttLoginText(withUser, true).find("poller"), std::string::npos);
}

}  // namespace
