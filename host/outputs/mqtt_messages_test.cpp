/*
 * Compares topics and JSON payloads character for character with the expected text, calling the
 * message functions directly, so no broker is needed.
 */
#include "host/outputs/mqtt_messages.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Negative ports and keys keep their sign, a slash in the prefix adds a topic level, and a failure
// without a key drops that level instead of leaving it empty.
TEST(MqttMessagesTest, TopicsNamePortKeyAndFailures) {
  EXPECT_EQ(MqttValueTopic("asciidrv", 7, 42), "asciidrv/7/42");
  EXPECT_EQ(MqttValueTopic("hall/2", -3, -5), "hall/2/-3/-5");
  EXPECT_EQ(MqttFailureTopic("asciidrv", 7, 42), "asciidrv/7/42/error");
  EXPECT_EQ(MqttFailureTopic("asciidrv", 7, std::nullopt), "asciidrv/7/error");
}

TEST(MqttMessagesTest, PayloadsHaveExactlyTheDocumentedShapes) {
  EXPECT_EQ(MqttValuePayload(1797500000.25, "T1", DeliveredValue{1, 500, 2006, 300}),
            "{\"time\":1797500000.25,\"name\":\"T1\",\"device\":1,\"code\":500,"
            "\"channel\":2006,\"value\":300}");
  // Quotes and the newline are escaped while the Chinese text stays as UTF-8, and -1.5e-7 comes
  // out with a two-digit exponent.
  EXPECT_EQ(MqttValuePayload(0.1, u8"1号表 \"温度\"\n", DeliveredValue{255, 300, 4030, -1.5e-7}),
            u8"{\"time\":0.1,\"name\":\"1号表 \\\"温度\\\"\\n\",\"device\":255,\"code\":300,"
            u8"\"channel\":4030,\"value\":-1.5e-07}");
  EXPECT_EQ(MqttFailurePayload(1797500000.5, u8"设备号超界。通道名 = T1"),
            u8"{\"time\":1797500000.5,\"text\":\"设备号超界。通道名 = T1\"}");
}

// The value as the JSON lines show it: shortest round-trip form, null for what JSON
// cannot spell.
TEST(MqttMessagesTest, ValuesAreExactAsInTheJsonLines) {
  struct Case {
    double Value;
    const char* Text;
  };
  // Minus zero keeps its sign, and the smallest subnormal double needs only the digit 5 to read
  // back as itself.
  for (Case c : {Case{21.503332138061523, "21.503332138061523"}, Case{-0.0, "-0"},
                 Case{4.9406564584124654e-324, "5e-324"},
                 Case{std::numeric_limits<double>::quiet_NaN(), "null"}}) {
    std::string payload = MqttValuePayload(1, "", DeliveredValue{1, 500, 4010, c.Value});
    EXPECT_EQ(payload, std::string("{\"time\":1,\"name\":\"\",\"device\":1,\"code\":500,"
                                   "\"channel\":4010,\"value\":") +
                           c.Text + "}");
  }
}

}  // namespace
