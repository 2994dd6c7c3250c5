/*
 * Compares whole topics and payloads as text, so a change in member order, number format or
 * escaping fails a test. Request and Data build the inputs: the request carries port, key and
 * name, and the braced numbers that follow are device, code, channel and value. The expected
 * strings are what subscribers parse, so changing one means changing the published format.
 */
#include "host/outputs/mqtt/mqtt_messages.h"

#include <gtest/gtest.h>

#include <limits>

#include "host/testing/output_events.h"

namespace {

EventRequest Request(int port, int key, const std::string& name) {
  return KnownRequest(port, key, 1, 500, 2006, name);
}

// MqttValueMessage takes the value as its own argument and reads just the key and time from the
// data, so no values need listing in it.
DeliveredData Data(int key, double time) { return DataAt(key, time, {}); }

TEST(MqttMessagesTest, HaveExactlyTheDocumentedTopicsAndPayloads) {
  const EventRequest t1 = Request(7, 42, "T1");
  // No separate raw number is given here, so the payload repeats 300 as both value and raw.
  MqttMessage value =
      MqttValueMessage("asciidrv", t1, Data(42, 1797500000.25), {1, 500, 2006, 300}, true);
  EXPECT_EQ(value.Topic, "asciidrv/7/42");
  EXPECT_EQ(value.Payload,
            "{\"time\":1797500000.25,\"name\":\"T1\",\"device\":1,\"code\":500,"
            "\"channel\":2006,\"value\":300,\"raw\":300}");
  EXPECT_TRUE(value.Retain);

  // A channel in engineering units: the value converted, the module's beside it, the unit.
  EventRequest scaled = t1;
  scaled.Scale = 0.1;
  scaled.Unit = u8"°C";
  // The fourth number is the converted value and the fifth the raw one. The payload must keep
  // 30.000000000000004 in full: rounding it to 30 would read back as another double.
  MqttMessage converted = MqttValueMessage("asciidrv", scaled, Data(42, 1797500000.25),
                                           {1, 500, 2006, 30.000000000000004, 300}, false);
  EXPECT_EQ(converted.Payload,
            u8"{\"time\":1797500000.25,\"name\":\"T1\",\"device\":1,\"code\":500,"
            u8"\"channel\":2006,\"value\":30.000000000000004,\"raw\":300,\"unit\":\"°C\"}");

  // The prefix is used as it stands, so the slash in hall/2 simply adds a topic level ahead of
  // port 7 and key 42.
  MqttMessage failure = MqttFailureMessage("hall/2", t1, 1797500000.5, u8"设备号超界。通道名 = T1",
                                           "the device number is outside 0 to 255");
  EXPECT_EQ(failure.Topic, "hall/2/7/42/error");
  EXPECT_EQ(failure.Payload,
            u8"{\"time\":1797500000.5,\"name\":\"T1\",\"device\":1,\"code\":500,"
            u8"\"channel\":2006,\"text\":\"设备号超界。通道名 = T1\","
            u8"\"meaning\":\"the device number is outside 0 to 255\"}");
  EXPECT_FALSE(failure.Retain);

  // An unserved request shares the failure's topic but has no meaning member, and the whole number
  // of seconds prints as 2, without a decimal point.
  MqttMessage unserved =
      MqttUnservedMessage("asciidrv", t1, 2, "the module raised CMemoryException");
  EXPECT_EQ(unserved.Topic, "asciidrv/7/42/error");
  EXPECT_EQ(unserved.Payload,
            "{\"time\":2,\"name\":\"T1\",\"device\":1,\"code\":500,\"channel\":2006,"
            "\"reason\":\"the module raised CMemoryException\"}");
}

TEST(MqttMessagesTest, APortsStatusIsRetainedOnItsOwnTopic) {
  // Status messages take no retain argument: the flag is set whatever the output's own retain
  // setting.
  MqttMessage offline = MqttPortStatusMessage("plant/a", 3, false);
  EXPECT_EQ(offline.Topic, "plant/a/3/status");
  EXPECT_EQ(offline.Payload, "offline");
  EXPECT_TRUE(offline.Retain);
  EXPECT_EQ(MqttPortStatusMessage("plant/a", 3, true).Payload, "online");
}

// A report the host could not place names its port alone; a value keeps its object's key.
TEST(MqttMessagesTest, AnUnplacedReportGoesToItsPortsErrorTopic) {
  // A default request counts as unknown, so name, device, code and channel must be left out of the
  // failure's payload.
  EventRequest unplaced;
  unplaced.Port = -3;
  MqttMessage failure = MqttFailureMessage("asciidrv", unplaced, 0.5, "x", "");
  EXPECT_EQ(failure.Topic, "asciidrv/-3/error");
  EXPECT_EQ(failure.Payload, "{\"time\":0.5,\"text\":\"x\",\"meaning\":\"\"}");
  // The topic's key comes from the data, here -5, and the device, code and channel from the value,
  // so neither depends on the request being known.
  MqttMessage value = MqttValueMessage("asciidrv", unplaced, Data(-5, 1), {2, 300, 1005, 7}, false);
  EXPECT_EQ(value.Topic, "asciidrv/-3/-5");
  EXPECT_EQ(value.Payload,
            "{\"time\":1,\"device\":2,\"code\":300,\"channel\":1005,\"value\":7,\"raw\":7}");
}

// Names and values exactly as the JSON lines have them: escapes, shortest round-trip
// doubles, null for what JSON cannot spell.
TEST(MqttMessagesTest, NamesAndValuesAreExactAsInTheJsonLines) {
  struct Case {
    double Value;
    const char* Text;
  };
  // These sit at the edges of number formatting: the first needs 17 digits, -0.0 must keep its
  // sign, and the smallest positive double shortens to 5e-324.
  for (Case c : {Case{21.503332138061523, "21.503332138061523"}, Case{-1.5e-7, "-1.5e-07"},
                 Case{-0.0, "-0"}, Case{4.9406564584124654e-324, "5e-324"},
                 Case{std::numeric_limits<double>::quiet_NaN(), "null"}}) {
    MqttMessage value = MqttValueMessage("a", Request(1, 2, u8"1号表 \"温度\"\n"), Data(2, 0.1),
                                         {1, 500, 4010, c.Value}, false);
    EXPECT_EQ(value.Payload, std::string(u8"{\"time\":0.1,\"name\":\"1号表 \\\"温度\\\"\\n\","
                                         u8"\"device\":1,\"code\":500,\"channel\":4010,"
                                         u8"\"value\":") +
                                 c.Text + ",\"raw\":" + c.Text + "}");
  }
}

}  // namespace
