/*
 * Checks the escaping of label values by itself, then the text made from one hand-filled input.
 * That input has one port that is offline and two channels, of which the second never had a value.
 * The text is searched for single lines, so the order of the families and most of the help texts
 * can change without breaking the test.
 */
#include "host/outputs/web/metrics_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

TEST(MetricsText, LabelValuesHaveTheirBackslashesQuotesAndLineFeedsEscaped) {
  EXPECT_EQ(MetricsLabelValue("plain"), "plain");
  // The backslash, the quote and the line feed each become two characters, the line feed a
  // backslash and an n.
  EXPECT_EQ(MetricsLabelValue("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
}

TEST(MetricsText, PinnedFamiliesOfOnePortAndOneChannel) {
  MetricsInput input;
  // All times are measured from here: the outage since 100 has lasted 10 and the value from 109.5
  // is 0.5 old.
  input.Live.Now = 110;
  PortLiveState port;
  port.Port = 3;
  port.Offline = true;
  port.OfflineSince = 100;
  port.OfflineSecondsBefore = 2.5;
  port.Cycles = 7;
  // The quotes in the text show that failure texts go through the escaping too.
  port.FailuresByText = {{"no \"reply\"", 4}};
  input.Live.Ports = {port};
  ChannelLiveState channel;
  channel.Row = {3, 12, "tank \\ level", 1, 500, 2006};
  channel.Value = 0.1;
  channel.ValueTime = 109.5;
  channel.Failures = 4;
  // Its Value stays unset, which is what keeps it out of the value family.
  ChannelLiveState never;
  never.Row = {3, 13, "never", 1, 500, 2007};
  input.Live.Channels = {channel, never};
  // In order: port, exchanges, time-outs and discarded frames.
  input.Ports = {{3, 40, 4, 1}};
  input.Waits = {2, 0.25};
  input.Queues = {{"database", 120, 0}, {"mqtt", 3, 17}};
  input.Streams = 1;
  const std::string text = MetricsText(input);
  // One string over two lines also proves that the series follows its TYPE line directly.
  EXPECT_THAT(text, HasSubstr("# TYPE asciidrv_port_exchanges_total counter\n"
                              "asciidrv_port_exchanges_total{port=\"3\"} 40\n"));
  EXPECT_THAT(text,
              HasSubstr("asciidrv_port_failures_total{port=\"3\",text=\"no \\\"reply\\\"\"} 4\n"));
  // The outage that goes on counts up to now.
  EXPECT_THAT(text, HasSubstr("asciidrv_port_offline_seconds_total{port=\"3\"} 12.5\n"));
  EXPECT_THAT(text, HasSubstr("asciidrv_port_online{port=\"3\"} 0\n"));
  EXPECT_THAT(
      text,
      HasSubstr("asciidrv_channel_value{port=\"3\",key=\"12\",name=\"tank \\\\ level\"} 0.1\n"));
  EXPECT_THAT(text, HasSubstr("asciidrv_channel_value_age_seconds{port=\"3\",key=\"12\",name="
                              "\"tank \\\\ level\"} 0.5\n"));
  // A channel without a value has no value series, but its failures count.
  EXPECT_THAT(text, testing::Not(HasSubstr("asciidrv_channel_value{port=\"3\",key=\"13\"")));
  EXPECT_THAT(
      text, HasSubstr("asciidrv_channel_failures_total{port=\"3\",key=\"13\",name=\"never\"} 0\n"));
  EXPECT_THAT(text, HasSubstr("asciidrv_output_waits_total 2\n"));
  EXPECT_THAT(text, HasSubstr("asciidrv_sink_queued{sink=\"database\"} 120\n"));
  EXPECT_THAT(text, HasSubstr("asciidrv_sink_dropped_total{sink=\"mqtt\"} 17\n"));
  EXPECT_THAT(text, HasSubstr("asciidrv_web_streams 1\n"));
}

}  // namespace
